// KeyIndex: the join's index of the right relation's rows by the text of their key cell, one
// flat open-addressing table, and what the join shares with it: the hashing of key cells in
// blocks with read-ahead, and the bytes of rows. Used by Join.cpp alone.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Hashing.h"
#include "Prefetch.h"
#include "Relation.h"
#include "SizeEstimate.h"

constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Pairs that are tested one by one to count the selected ones, when all of them would not fit.
constexpr long double kMostPairsCounted = 1u << 31;

// The bytes of every row's encoding.
inline std::size_t totalBytes(const Relation& relation) {
    if (relation.isCompact()) return relation.rowsRef().encodedBytes();
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < relation.rowCount(); ++row) bytes += encodedRowBytes(relation, row);
    return bytes;
}

// Key cells are hashed in blocks that stay in the cache, and the slots and rows that their
// lookups read are read a little ahead of the row at hand, so that memory is read in parallel.
constexpr std::size_t kHashBlock = 4096;
constexpr std::size_t kSlotLookahead = 16;
constexpr std::size_t kCellLookahead = 8;

// What one block of rows and their hashes takes.
constexpr long double kHashBlockBytes = kHashBlock * (sizeof(std::size_t) + sizeof(std::uint64_t));

// The rows begin .. end - 1 that `accept` takes, in order, into `rows`, and the hashes of
// their cells of `column` into `hashes`.
template <typename Accept>
void hashBlock(const Attribute& column, std::size_t begin, std::size_t end, Accept accept,
               std::vector<std::size_t>& rows, std::vector<std::uint64_t>& hashes) {
    rows.clear();
    hashes.clear();
    for (std::size_t row = begin; row < end; ++row) {
        if (!accept(row)) continue;
        rows.push_back(row);
        hashes.push_back(hashBytes(column.cellRef(row)));
    }
}

// The right relation's rows by the text of their key cell, in one flat open-addressing table
// with linear probing, kept at most two thirds full. A slot holds the lower half of a key's
// hash and where the key's rows are: the row itself when the key has one, else the key's entry
// in a list of keys of several rows (the first row, the count and the bytes of the rows'
// encodings); next[row] leads from each row of a key to the next one, in row order. Every
// hash match is settled by comparing the key texts, so the index never changes which rows
// are found. Only the rows that `indexed` accepts are taken in.
class KeyIndex {
public:
    // Row numbers and list entries share a slot's 32 bits: the top bit tells them apart.
    static constexpr std::size_t kMostRows = (std::size_t{1} << 31) - 1;

    // What the index of a relation of `rows` rows takes at most before its list of keys of
    // several rows is made: its slots, the links of rows of one key and a block of hashes.
    static long double tableBytes(std::size_t rows) {
        return static_cast<long double>(capacityFor(rows)) * sizeof(Slot) +
               static_cast<long double>(rows) * sizeof(std::uint32_t) + kHashBlockBytes;
    }
    // What the list of `keys` keys of several rows takes.
    static long double listBytes(std::size_t keys) { return static_cast<long double>(keys) * sizeof(Listed); }

    // Takes in the accepted rows of `right` keyed by column `key`; requires at most kMostRows
    // rows. Rows are found only once listKeys has made the list of keys of several rows.
    template <typename Accept>
    KeyIndex(const Relation& relation, std::size_t key, Accept indexed)
        : right(relation),
          keys(relation.attributesRef()[key]),
          slots(capacityFor(relation.rowCount()), Slot{0, 0}) {
        assert(right.rowCount() <= kMostRows);
        // The rows are taken last first, each in front of its key's earlier ones, so that every
        // key's rows are linked in row order.
        std::vector<std::size_t> rows;
        std::vector<std::uint64_t> hashes;
        rows.reserve(kHashBlock);
        hashes.reserve(kHashBlock);
        for (std::size_t end = right.rowCount(); end > 0;) {
            const std::size_t begin = end > kHashBlock ? end - kHashBlock : 0;
            hashBlock(keys, begin, end, indexed, rows, hashes);
            for (std::size_t i = rows.size(); i-- > 0;) {
                if (i >= kSlotLookahead) prefetchSlot(hashes[i - kSlotLookahead]);
                add(rows[i], hashes[i]);
            }
            end = begin;
        }
    }
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;

    // How many keys have several rows: the entries that listKeys makes.
    std::size_t keysOfSeveralRows() const { return several; }
    // Makes the list of keys of several rows, counting their rows and bytes.
    void listKeys() {
        if (several == 0) return;
        listed.reserve(several);
        for (Slot& slot : slots) {
            if (slot.where == 0 || next[slot.where - 1] == kNoLink) continue;
            Listed entry{slot.where - 1, 0, 0};
            for (std::size_t row = entry.first; row != kNoRow; row = after(row)) {
                ++entry.length;
                entry.bytes += encodedRowBytes(right, row);
            }
            slot.where = kListed | static_cast<std::uint32_t>(listed.size());
            listed.push_back(entry);
        }
    }
    // What the index takes.
    long double bytes() const {
        return static_cast<long double>(slots.size()) * sizeof(Slot) +
               static_cast<long double>(next.size()) * sizeof(std::uint32_t) + listBytes(listed.size()) +
               kHashBlockBytes;
    }

    // Where the rows of the key text `key`, whose hash is `hash`, are; 0 when it has none.
    std::uint32_t find(std::string_view key, std::uint64_t hash) const {
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t i = positionOf(hash); slots[i].where != 0; i = following(i)) {
            if (slots[i].tag == tag && keys.cellRef(firstRow(slots[i].where)) == key) return slots[i].where;
        }
        return 0;
    }
    // The first row of a key found, the count of its rows and the bytes of their encodings.
    std::size_t firstRow(std::uint32_t where) const {
        return where & kListed ? listed[where & ~kListed].first : where - 1;
    }
    std::size_t rowCount(std::uint32_t where) const {
        return where & kListed ? listed[where & ~kListed].length : 1;
    }
    std::size_t rowBytes(std::uint32_t where) const {
        return where & kListed ? listed[where & ~kListed].bytes : encodedRowBytes(right, where - 1);
    }
    // The row after `row` of the same key, or kNoRow.
    std::size_t after(std::size_t row) const {
        return next.empty() || next[row] == kNoLink ? kNoRow : next[row];
    }

    // Hints that `hash` is soon looked up, so that its slot is read ahead.
    void prefetchSlot(std::uint64_t hash) const { prefetch(&slots[positionOf(hash)]); }
    // Hints that `hash` is soon looked up, so that the first row, or list entry, of the first
    // key with a matching hash is read ahead; its slot should have been read ahead before.
    void prefetchCells(std::uint64_t hash) const {
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t i = positionOf(hash); slots[i].where != 0; i = following(i)) {
            if (slots[i].tag != tag) continue;
            const std::uint32_t where = slots[i].where;
            if (where & kListed) {
                prefetch(&listed[where & ~kListed]);
            } else if (right.isCompact()) {
                prefetch(right.rowsRef().rowStart(where - 1));
            }
            return;
        }
    }

private:
    // A slot's `where`: 0 for an empty slot, the key's one row plus one, or kListed with the
    // key's position in the list of keys of several rows.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t where;
    };
    struct Listed {
        std::uint32_t first;
        std::uint32_t length;
        std::uint64_t bytes;
    };
    static constexpr std::uint32_t kListed = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kNoLink = static_cast<std::uint32_t>(-1);

    static std::size_t capacityFor(std::size_t rows) {
        return std::max<std::size_t>(16, rows + rows / 2 + 1);
    }
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
    // The upper half of the hash scaled to the table's size, so that the table needs no power
    // of two slots.
    std::size_t positionOf(std::uint64_t hash) const { return ((hash >> 32) * slots.size()) >> 32; }
    std::size_t following(std::size_t i) const { return i + 1 == slots.size() ? 0 : i + 1; }

    void add(std::size_t row, std::uint64_t hash) {
        const std::uint32_t tag = tagOf(hash);
        const std::string_view key = keys.cellRef(row);
        std::size_t i = positionOf(hash);
        for (; slots[i].where != 0; i = following(i)) {
            Slot& slot = slots[i];
            if (slot.tag != tag || keys.cellRef(slot.where - 1) != key) continue;
            // Links are made when a key first has a second row.
            if (next.empty()) next.assign(right.rowCount(), kNoLink);
            if (next[slot.where - 1] == kNoLink) ++several;
            next[row] = slot.where - 1;
            slot.where = static_cast<std::uint32_t>(row + 1);
            return;
        }
        slots[i] = Slot{tag, static_cast<std::uint32_t>(row + 1)};
    }

    const Relation& right;
    const Attribute& keys;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> next;
    std::vector<Listed> listed;
    std::size_t several = 0;
};

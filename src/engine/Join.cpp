#include "Join.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <utility>

#include "Hashing.h"
#include "SizeEstimate.h"

namespace {

// The product's columns over a pair of rows, without the product.
class PairCells {
public:
    PairCells(const Relation& leftRelation, const Relation& rightRelation)
        : left(leftRelation.attributesRef()), right(rightRelation.attributesRef()) {}

    std::string_view cell(std::size_t column, std::size_t leftRow, std::size_t rightRow) const {
        return column < left.size() ? left[column].cellRef(leftRow)
                                    : right[column - left.size()].cellRef(rightRow);
    }
    bool holds(const ResolvedCondition& condition, std::size_t leftRow, std::size_t rightRow) const {
        const std::string_view value = condition.valueColumn ? cell(*condition.valueColumn, leftRow, rightRow)
                                                             : std::string_view(condition.constant);
        return ::holds(condition.comparison, cell(condition.column, leftRow, rightRow), value);
    }

private:
    const std::vector<Attribute>& left;
    const std::vector<Attribute>& right;
};

constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Pairs that are tested one by one to count the selected ones, when all of them would not fit.
constexpr long double kMostPairsCounted = 1u << 31;

// The bytes of every row's encoding.
std::size_t totalBytes(const Relation& relation) {
    if (relation.isCompact()) return relation.rowsRef().encodedBytes();
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < relation.rowCount(); ++row) bytes += encodedRowBytes(relation, row);
    return bytes;
}

// A read-ahead hint; it never changes what the program computes.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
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

// The pairs of a selection over a product: counted and measured first, then visited again
// to build the result. Conditions on the left relation's columns alone are tested once a left
// row, and conditions on the right's alone keep rows out of the index, before any pair.
class ProductSelection {
public:
    ProductSelection(const Relation& leftRelation, const Relation& rightRelation,
                     const std::vector<ResolvedCondition>& conditions)
        : left(leftRelation), right(rightRelation), cells(leftRelation, rightRelation) {
        const std::size_t leftColumns = left.attributesRef().size();
        for (const ResolvedCondition& condition : conditions) {
            const bool onLeft = condition.column < leftColumns;
            if (condition.valueColumn && (*condition.valueColumn < leftColumns) != onLeft) {
                pairConditions.push_back(&condition);
            } else {
                (onLeft ? leftConditions : rightConditions).push_back(&condition);
            }
        }
    }

    // Indexes the right rows by the column that the `=` condition `hashed` compares with a
    // column of the left; false when the index does not fit.
    bool useIndex(const ResolvedCondition& hashed) {
        const std::size_t leftColumns = left.attributesRef().size();
        const bool columnOnLeft = hashed.column < leftColumns;
        leftKey = columnOnLeft ? hashed.column : *hashed.valueColumn;
        const std::size_t rightKey = (columnOnLeft ? *hashed.valueColumn : hashed.column) - leftColumns;
        // A relation of more rows than the index numbers has its pairs tested one by one.
        if (right.rowCount() > KeyIndex::kMostRows) return true;
        pairConditions.erase(std::find(pairConditions.begin(), pairConditions.end(), &hashed));
        if (!workingSetFits(KeyIndex::tableBytes(right.rowCount()))) return false;
        index.emplace(right, rightKey, [&](std::size_t row) { return rightHolds(row); });
        if (!workingSetFits(KeyIndex::listBytes(index->keysOfSeveralRows()))) return false;
        index->listKeys();
        return true;
    }

    // What the index takes while the result is built: none without one.
    long double indexBytes() const { return index ? index->bytes() : 0; }

    // Counts the selected pairs and the bytes of their rows, or bounds them from above when
    // that bound fits in memory with the index. False when the pairs do not fit, or when the
    // pairs to test are too many to count in reasonable time and would not all fit.
    bool fits(long double& pairs) const {
        long double candidates = 0;
        long double candidateBytes = 0;
        if (index) {
            forEachKey([&](std::size_t i, std::uint32_t where) {
                const std::size_t length = index->rowCount(where);
                candidates += length;
                candidateBytes +=
                    static_cast<long double>(length) * encodedRowBytes(left, i) + index->rowBytes(where);
            });
        } else {
            long double leftRows = 0;
            long double leftBytes = 0;
            long double rightRows = 0;
            long double rightBytes = 0;
            measure(
                left, leftConditions.empty(), [&](std::size_t i) { return leftHolds(i); }, leftRows,
                leftBytes);
            if (leftRows > 0) {
                measure(
                    right, rightConditions.empty(), [&](std::size_t j) { return rightHolds(j); }, rightRows,
                    rightBytes);
            }
            candidates = leftRows * rightRows;
            candidateBytes = leftBytes * rightRows + rightBytes * leftRows;
        }
        // Every pair found is selected when no condition is left to test.
        pairs = candidates;
        if (encodedRowsFit(candidates, candidateBytes, indexBytes())) return true;
        if (pairConditions.empty()) return false;
        if (candidates > kMostPairsCounted && !encodedRowsFit(candidates, candidateBytes)) return false;
        pairs = 0;
        long double bytes = 0;
        visit([&](std::size_t i, std::size_t j) {
            ++pairs;
            bytes += static_cast<long double>(encodedRowBytes(left, i) + encodedRowBytes(right, j));
        });
        return encodedRowsFit(pairs, bytes, indexBytes());
    }

    // Calls take(i, j) for every selected pair, in the product's order.
    template <typename Take>
    void visit(Take take) const {
        if (!index) {
            for (std::size_t i = 0; i < left.rowCount(); ++i) {
                if (!leftHolds(i)) continue;
                for (std::size_t j = 0; j < right.rowCount(); ++j) {
                    if (rightHolds(j) && pairHolds(i, j)) take(i, j);
                }
            }
            return;
        }
        forEachKey([&](std::size_t i, std::uint32_t where) {
            for (std::size_t j = index->firstRow(where); j != kNoRow; j = index->after(j)) {
                if (pairHolds(i, j)) take(i, j);
            }
        });
    }

private:
    // The rows of `relation` that `holds` accepts (every one when `all`), and the bytes of
    // their encodings.
    template <typename Holds>
    static void measure(const Relation& relation, bool all, Holds holds, long double& rows,
                        long double& bytes) {
        if (all) {
            rows = static_cast<long double>(relation.rowCount());
            bytes = static_cast<long double>(totalBytes(relation));
            return;
        }
        rows = 0;
        bytes = 0;
        for (std::size_t row = 0; row < relation.rowCount(); ++row) {
            if (!holds(row)) continue;
            ++rows;
            bytes += encodedRowBytes(relation, row);
        }
    }

    // Calls found(i, where) for every left row i, in order, that satisfies the left's
    // conditions and whose key the index holds, `where` telling the key's right rows.
    template <typename Found>
    void forEachKey(Found found) const {
        const Attribute& keys = left.attributesRef()[leftKey];
        const std::size_t leftRows = left.rowCount();
        std::vector<std::size_t> rows;
        std::vector<std::uint64_t> hashes;
        rows.reserve(std::min(leftRows, kHashBlock));
        hashes.reserve(std::min(leftRows, kHashBlock));
        for (std::size_t begin = 0; begin < leftRows; begin += kHashBlock) {
            const std::size_t end = std::min(leftRows, begin + kHashBlock);
            hashBlock(
                keys, begin, end, [&](std::size_t i) { return leftHolds(i); }, rows, hashes);
            const std::size_t count = rows.size();
            for (std::size_t i = 0; i < count; ++i) {
                if (i + kSlotLookahead < count) index->prefetchSlot(hashes[i + kSlotLookahead]);
                if (i + kCellLookahead < count) index->prefetchCells(hashes[i + kCellLookahead]);
                const std::uint32_t where = index->find(keys.cellRef(rows[i]), hashes[i]);
                if (where != 0) found(rows[i], where);
            }
        }
    }

    bool leftHolds(std::size_t i) const {
        for (const ResolvedCondition* condition : leftConditions) {
            if (!cells.holds(*condition, i, 0)) return false;
        }
        return true;
    }
    bool rightHolds(std::size_t j) const {
        for (const ResolvedCondition* condition : rightConditions) {
            if (!cells.holds(*condition, 0, j)) return false;
        }
        return true;
    }
    bool pairHolds(std::size_t i, std::size_t j) const {
        for (const ResolvedCondition* condition : pairConditions) {
            if (!cells.holds(*condition, i, j)) return false;
        }
        return true;
    }

    const Relation& left;
    const Relation& right;
    const PairCells cells;
    // The conditions by the relations whose columns they read, in their order.
    std::vector<const ResolvedCondition*> leftConditions;
    std::vector<const ResolvedCondition*> rightConditions;
    std::vector<const ResolvedCondition*> pairConditions;
    std::optional<KeyIndex> index;
    std::size_t leftKey = 0;
};

}  // namespace

std::optional<std::size_t> joinCondition(const std::vector<ResolvedCondition>& conditions,
                                         std::size_t leftColumns) {
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const ResolvedCondition& condition = conditions[c];
        if (condition.comparison != Comparison::Equal || !condition.valueColumn) continue;
        if ((condition.column < leftColumns) != (*condition.valueColumn < leftColumns)) return c;
    }
    return std::nullopt;
}

std::optional<Relation> selectFromProduct(const Relation& left, const Relation& right,
                                          const std::vector<ResolvedCondition>& conditions) {
    ProductSelection selection(left, right, conditions);
    if (const std::optional<std::size_t> on = joinCondition(conditions, left.attributesRef().size())) {
        if (!selection.useIndex(conditions[*on])) return std::nullopt;
    }
    long double pairs = 0;
    if (!selection.fits(pairs)) return std::nullopt;

    std::vector<Attribute> columns;
    columns.reserve(left.attributesRef().size() + right.attributesRef().size());
    for (const Relation* input : {&left, &right}) {
        for (const Attribute& a : input->attributesRef()) {
            columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
        }
    }
    Relation result("TEMP", std::move(columns));
    if (pairs == 0) return result;
    if (left.isCompact() && right.isCompact()) {
        // Each selected pair is the left row's encoding followed by the right row's.
        selection.visit([&](std::size_t i, std::size_t j) {
            result.appendEncodedRow(left.rowsRef().row(i), right.rowsRef().row(j));
        });
        return result;
    }
    const PairCells cells(left, right);
    std::vector<std::string_view> row(result.attributesRef().size());
    selection.visit([&](std::size_t i, std::size_t j) {
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = cells.cell(c, i, j);
        result.insertRow(row);
    });
    return result;
}

#include "DerivedOperators.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Hashing.h"
#include "OperandForms.h"
#include "Prefetch.h"
#include "RowIndex.h"
#include "SizeEstimate.h"

namespace {

// Rows are hashed in blocks that stay in the cache, and the slots and rows that their lookups
// read are read a little ahead of the row at hand, so that memory is read in parallel.
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kSlotAhead = 16;
constexpr std::size_t kCellAhead = 8;
// What one block of row numbers, their hashes and their keys takes.
constexpr long double kBlockBytes =
    kBlock * (sizeof(std::uint32_t) + sizeof(std::uint64_t) + sizeof(std::string_view));
// A table up to this size stays in the cache: reading it ahead costs more than it saves.
constexpr long double kCachedTable = 256 * 1024;
// Row numbers, and the marks that stand for them in the tables, take 31 bits.
constexpr std::size_t kMostRows = (std::size_t{1} << 31) - 1;
constexpr std::uint32_t kNoLink = static_cast<std::uint32_t>(-1);

// Whether the row passes every condition (resolved against its relation's columns).
bool passes(const Relation& relation, const std::vector<ResolvedCondition>& conditions, std::size_t row) {
    for (const ResolvedCondition& condition : conditions) {
        const std::string_view value = condition.valueColumn ? relation.cell(row, *condition.valueColumn)
                                                             : std::string_view(condition.constant);
        if (!holds(condition.comparison, relation.cell(row, condition.column), value)) return false;
    }
    return true;
}

// The key of a row of a compact relation: the encodings of its cells of the key columns, one
// after the other, so that two keys are equal bytes exactly when their cells are equal texts.
// No key column: every row has the empty key.
class KeyReader {
public:
    KeyReader(const Relation& relation, std::vector<std::size_t> keyColumns)
        : rows(relation.rowsRef()), columns(std::move(keyColumns)) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            reach = std::max(reach, columns[i] + 1);
            if (i > 0 && columns[i] != columns[i - 1] + 1) adjacent = false;
        }
        starts.resize(reach + 1);
    }
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    // Whether every key lies in its row, valid while the relation keeps its rows; otherwise a
    // key is valid until the next call.
    bool lasting() const { return adjacent; }
    // The key of row `row`.
    std::string_view key(std::size_t row) {
        if (columns.empty()) return {};
        cellStarts(rows.rowStart(row), reach, starts.data());
        if (adjacent) {
            const char* begin = starts[columns.front()];
            return std::string_view(begin, static_cast<std::size_t>(starts[columns.back() + 1] - begin));
        }
        buffer.clear();
        for (const std::size_t c : columns) {
            buffer.append(starts[c], static_cast<std::size_t>(starts[c + 1] - starts[c]));
        }
        return buffer;
    }

private:
    const RowStore& rows;
    std::vector<std::size_t> columns;
    std::size_t reach = 0;
    bool adjacent = true;
    std::vector<const char*> starts;
    std::string buffer;
};

// A flat open-addressing table of keys with linear probing, at most two thirds of its slots
// used. A slot holds the lower half of its key's hash and a mark that its user gives (0: an
// empty slot), by which the user finds the key's text; every hash match is settled by comparing
// texts, so the table never changes which keys are found equal.
class KeyTable {
public:
    struct Slot {
        std::uint32_t tag;
        std::uint32_t mark;
    };

    // Room for `keys` keys.
    explicit KeyTable(std::size_t keys) : slots(capacityFor(keys), Slot{0, 0}), room(keys) {}
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    static long double bytesFor(std::size_t keys) {
        return static_cast<long double>(capacityFor(keys)) * sizeof(Slot);
    }
    // Whether the table holds as many keys as it has room for.
    bool full() const { return used >= room; }
    std::size_t keysRoom() const { return room; }
    // Makes room for `keys` keys, more than now, with `hashOf(mark)` the hash of a mark's key.
    template <typename HashOf>
    void grow(std::size_t keys, HashOf hashOf) {
        std::vector<Slot> old(capacityFor(keys), Slot{0, 0});
        old.swap(slots);
        room = keys;
        for (const Slot& slot : old) {
            if (slot.mark == 0) continue;
            std::size_t i = positionOf(hashOf(slot.mark));
            while (slots[i].mark != 0) i = following(i);
            slots[i] = slot;
        }
    }

    // The slot of the key of hash `hash` whose mark `same` accepts, or the empty slot where
    // that key goes, which the caller may fill with `fill`.
    template <typename Same>
    Slot& find(std::uint64_t hash, Same same) {
        const std::uint32_t tag = tagOf(hash);
        std::size_t i = positionOf(hash);
        for (; slots[i].mark != 0; i = following(i)) {
            if (slots[i].tag == tag && same(slots[i].mark)) break;
        }
        return slots[i];
    }
    // Requires a table that is not full.
    void fill(Slot& slot, std::uint64_t hash, std::uint32_t mark) {
        assert(mark != 0 && used < room);
        slot = Slot{tagOf(hash), mark};
        ++used;
    }
    std::vector<Slot>& all() { return slots; }
    // What the table takes.
    long double bytes() const { return static_cast<long double>(slots.size()) * sizeof(Slot); }

    // Hints that `hash` is soon looked up, so that its slot is read ahead.
    void prefetchSlot(std::uint64_t hash) const { prefetch(&slots[positionOf(hash)]); }
    // Hints that `hash` is soon looked up, so that the key (at `addressOf(mark)`) of the first
    // slot whose tag matches is read ahead; its slot should have been read ahead before.
    template <typename AddressOf>
    void prefetchKey(std::uint64_t hash, AddressOf addressOf) const {
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t i = positionOf(hash); slots[i].mark != 0; i = following(i)) {
            if (slots[i].tag != tag) continue;
            prefetch(addressOf(slots[i].mark));
            return;
        }
    }

private:
    static std::size_t capacityFor(std::size_t keys) {
        return std::max<std::size_t>(16, keys + keys / 2 + 1);
    }
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
    // The upper half of the hash scaled to the table's size, which need not be a power of two.
    std::size_t positionOf(std::uint64_t hash) const { return ((hash >> 32) * slots.size()) >> 32; }
    std::size_t following(std::size_t i) const { return i + 1 == slots.size() ? 0 : i + 1; }

    std::vector<Slot> slots;
    std::size_t room;
    std::size_t used = 0;
};

// Calls visit(row, hash, key) for every row 0 .. rows - 1 that `accept` takes, in order
// (`lastFirst`: from the last row to the first), `key` the row's key in `keys` (valid until the
// next call) and `hash` its hash. Where the table is larger than the cache, the slots and keys
// of rows a little ahead are read ahead first, `addressOf(mark)` telling where a mark's key is.
template <typename Accept, typename AddressOf, typename Visit>
void forEachKey(std::size_t rows, bool lastFirst, KeyReader& keys, const KeyTable& table, Accept accept,
                AddressOf addressOf, Visit visit) {
    std::vector<std::uint32_t> block;
    std::vector<std::uint64_t> hashes;
    std::vector<std::string_view> spans;
    block.reserve(std::min(rows, kBlock));
    hashes.reserve(std::min(rows, kBlock));
    if (keys.lasting()) spans.reserve(std::min(rows, kBlock));
    for (std::size_t done = 0; done < rows; done += kBlock) {
        const bool ahead = table.bytes() > kCachedTable;
        const std::size_t count = std::min(kBlock, rows - done);
        const std::size_t begin = lastFirst ? rows - done - count : done;
        block.clear();
        hashes.clear();
        spans.clear();
        for (std::size_t row = begin; row < begin + count; ++row) {
            if (!accept(row)) continue;
            const std::string_view key = keys.key(row);
            block.push_back(static_cast<std::uint32_t>(row));
            hashes.push_back(hashBytes(key));
            if (keys.lasting()) spans.push_back(key);
        }
        const std::size_t n = block.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = lastFirst ? n - 1 - k : k;
            if (ahead && k + kSlotAhead < n) {
                table.prefetchSlot(hashes[lastFirst ? i - kSlotAhead : i + kSlotAhead]);
            }
            if (ahead && k + kCellAhead < n) {
                table.prefetchKey(hashes[lastFirst ? i - kCellAhead : i + kCellAhead], addressOf);
            }
            visit(block[i], hashes[i], keys.lasting() ? spans[i] : keys.key(block[i]));
        }
    }
}

// The columns on each side that the natural join compares: for every name borne by a column
// of each, the first column of that name on each side, in the order of the left's columns.
struct CommonColumns {
    std::vector<std::size_t> left;
    std::vector<std::size_t> right;
};

CommonColumns commonColumns(const Relation& left, const Relation& right) {
    std::unordered_map<std::string_view, std::size_t> firstOnRight;
    const std::vector<Attribute>& rightColumns = right.attributesRef();
    for (std::size_t j = rightColumns.size(); j-- > 0;) firstOnRight[rightColumns[j].nameRef()] = j;
    CommonColumns common;
    std::unordered_set<std::string_view> seen;
    const std::vector<Attribute>& leftColumns = left.attributesRef();
    for (std::size_t i = 0; i < leftColumns.size(); ++i) {
        const std::string_view name = leftColumns[i].nameRef();
        if (!seen.insert(name).second) continue;
        const auto found = firstOnRight.find(name);
        if (found == firstOnRight.end()) continue;
        common.left.push_back(i);
        common.right.push_back(found->second);
    }
    return common;
}

// The result's columns: copies of the chosen ones, without cells.
Relation resultOf(const Relation& left, const Relation& right,
                  const std::vector<operators::JoinColumn>& chosen) {
    std::vector<Attribute> columns;
    columns.reserve(chosen.size());
    for (const operators::JoinColumn& c : chosen) {
        const Attribute& a = (c.right ? right : left).attributesRef()[c.column];
        columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
    }
    return Relation("TEMP", std::move(columns));
}

// How result rows are made of a compact row of each side: runs of adjacent cells of one side,
// each copied as one piece of its row's encoding.
class RowMaker {
public:
    explicit RowMaker(const std::vector<operators::JoinColumn>& chosen) {
        for (const operators::JoinColumn& c : chosen) {
            std::size_t& reach = c.right ? rightReach : leftReach;
            reach = std::max(reach, c.column + 1);
            if (!pieces.empty() && pieces.back().right == c.right && pieces.back().end == c.column) {
                ++pieces.back().end;
            } else {
                pieces.push_back(Piece{c.right, c.column, c.column + 1});
            }
        }
        leftStarts.resize(leftReach + 1);
        rightStarts.resize(rightReach + 1);
    }
    RowMaker(const RowMaker&) = delete;
    RowMaker& operator=(const RowMaker&) = delete;

    // Reads the cells of a row of either side, for the calls that follow.
    void readLeft(const RowStore& rows, std::size_t row) {
        if (leftReach > 0) cellStarts(rows.rowStart(row), leftReach, leftStarts.data());
    }
    void readRight(const RowStore& rows, std::size_t row) {
        if (rightReach > 0) cellStarts(rows.rowStart(row), rightReach, rightStarts.data());
    }
    // The bytes that the result row takes of the row read on either side.
    std::size_t leftBytes() const { return bytesOf(false); }
    std::size_t rightBytes() const { return bytesOf(true); }
    // Appends the result row of the rows read.
    void append(Relation& result) {
        if (pieces.size() <= 2) {
            result.appendEncodedRow(pieceAt(0), pieceAt(1));
            return;
        }
        buffer.clear();
        for (std::size_t p = 0; p < pieces.size(); ++p) buffer.append(pieceAt(p));
        result.appendEncodedRow(buffer);
    }

private:
    struct Piece {
        bool right;
        std::size_t begin;
        std::size_t end;
    };

    std::string_view pieceAt(std::size_t p) const {
        if (p >= pieces.size()) return {};
        const Piece& piece = pieces[p];
        const std::vector<const char*>& starts = piece.right ? rightStarts : leftStarts;
        return std::string_view(starts[piece.begin],
                                static_cast<std::size_t>(starts[piece.end] - starts[piece.begin]));
    }
    std::size_t bytesOf(bool right) const {
        std::size_t bytes = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (pieces[p].right == right) bytes += pieceAt(p).size();
        }
        return bytes;
    }

    std::vector<Piece> pieces;
    std::size_t leftReach = 0;
    std::size_t rightReach = 0;
    std::vector<const char*> leftStarts;
    std::vector<const char*> rightStarts;
    std::string buffer;
};

// The right relation's accepted rows by their key, for the natural join: a key of one row
// marks its slot with the row plus one, a key of several with kListed and its entry in a list
// of such keys (its first row, the count of its rows and the bytes they give result rows), and
// next[row] leads from each row of a key to the next one, in row order.
class PartnerIndex {
public:
    // What the index of `accepted` rows of a relation of `rows` rows takes at most before its
    // list of keys of several rows is made.
    static long double tableBytes(std::size_t accepted, std::size_t rows) {
        return KeyTable::bytesFor(accepted) + static_cast<long double>(rows) * sizeof(std::uint32_t) +
               kBlockBytes;
    }
    static long double listBytes(std::size_t keys) { return static_cast<long double>(keys) * sizeof(Listed); }

    template <typename Accept>
    PartnerIndex(const Relation& relation, std::vector<std::size_t> keyColumns, std::size_t accepted,
                 Accept accept)
        : right(relation), stored(relation, keyColumns), table(accepted) {
        KeyReader keys(relation, std::move(keyColumns));
        // The rows are taken last first, each in front of its key's later ones, so that every
        // key's rows are linked in row order.
        forEachKey(
            right.rowCount(), true, keys, table, accept,
            [this](std::uint32_t mark) { return keyAddress(mark); },
            [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                KeyTable::Slot& slot =
                    table.find(hash, [&](std::uint32_t mark) { return stored.key(mark - 1) == key; });
                if (slot.mark == 0) {
                    table.fill(slot, hash, static_cast<std::uint32_t>(row + 1));
                    return;
                }
                if (next.empty()) next.assign(right.rowCount(), kNoLink);
                if (next[slot.mark - 1] == kNoLink) ++several;
                next[row] = slot.mark - 1;
                slot.mark = static_cast<std::uint32_t>(row + 1);
            });
    }

    std::size_t keysOfSeveralRows() const { return several; }
    // Makes the list of keys of several rows, with `bytesOf(row)` the bytes a row gives.
    template <typename BytesOf>
    void listKeys(BytesOf bytesOf) {
        listed.reserve(several);
        for (KeyTable::Slot& slot : table.all()) {
            if (slot.mark == 0 || next.empty() || next[slot.mark - 1] == kNoLink) continue;
            Listed entry{slot.mark - 1, 0, 0};
            for (std::size_t row = entry.first; row != kNoRow; row = after(row)) {
                ++entry.length;
                entry.bytes += bytesOf(row);
            }
            slot.mark = kListed | static_cast<std::uint32_t>(listed.size());
            listed.push_back(entry);
        }
    }
    long double bytes() const {
        return table.bytes() + static_cast<long double>(next.size()) * sizeof(std::uint32_t) +
               listBytes(listed.size());
    }

    // The mark of the key `key`, whose hash is `hash`; 0 when no accepted row has it.
    std::uint32_t find(std::string_view key, std::uint64_t hash) {
        return table.find(hash, [&](std::uint32_t mark) { return stored.key(firstRow(mark)) == key; }).mark;
    }
    std::size_t firstRow(std::uint32_t mark) const {
        return mark & kListed ? listed[mark & ~kListed].first : mark - 1;
    }
    // The count of a key's rows and the bytes they give result rows; single rows are measured
    // by the caller.
    bool isListed(std::uint32_t mark) const { return (mark & kListed) != 0; }
    std::size_t length(std::uint32_t mark) const { return listed[mark & ~kListed].length; }
    std::uint64_t listedBytes(std::uint32_t mark) const { return listed[mark & ~kListed].bytes; }
    // The row after `row` of the same key, or kNoRow.
    std::size_t after(std::size_t row) const {
        return next.empty() || next[row] == kNoLink ? kNoRow : next[row];
    }

    const KeyTable& keyTable() const { return table; }
    // Where the key of a mark is read, for reading ahead.
    const void* keyAddress(std::uint32_t mark) const {
        if (mark & kListed) return &listed[mark & ~kListed];
        return right.rowsRef().rowStart(mark - 1);
    }

    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

private:
    struct Listed {
        std::uint32_t first;
        std::uint32_t length;
        std::uint64_t bytes;
    };
    static constexpr std::uint32_t kListed = std::uint32_t{1} << 31;

    const Relation& right;
    KeyReader stored;
    KeyTable table;
    std::vector<std::uint32_t> next;
    std::vector<Listed> listed;
    std::size_t several = 0;
};

// The distinct keys of a relation's rows, numbered from 1 in order of first occurrence, in a
// table that starts small and grows with them up to room for `most` keys. Each number's first
// row is kept, and its key too where keys lie in their rows, so that a match is settled without
// reading that row again.
class DistinctKeys {
public:
    DistinctKeys(const Relation& relation, std::vector<std::size_t> keyColumns, std::size_t most)
        : rows(relation.rowsRef()),
          stored(relation, std::move(keyColumns)),
          table(std::min(most, kBlock)),
          mostKeys(most) {}

    // What the keys of a relation of `most` rows take at most, the table's growth included.
    static long double bytesFor(std::size_t most) {
        return 1.5L * KeyTable::bytesFor(most) +
               static_cast<long double>(most) * (sizeof(std::uint32_t) + sizeof(std::string_view));
    }

    // The number of the key `key`, whose hash is `hash`: 0 when the key is new, unless `add`
    // gives it a new number, `key` being then the key of row `row` of the relation.
    std::uint32_t number(std::string_view key, std::uint64_t hash, bool add, std::size_t row) {
        KeyTable::Slot* slot = &table.find(hash, [&](std::uint32_t n) { return keyOf(n) == key; });
        if (slot->mark != 0 || !add) return slot->mark;
        if (table.full()) {
            table.grow(std::min(mostKeys, 2 * table.keysRoom()),
                       [&](std::uint32_t n) { return hashBytes(keyOf(n)); });
            slot = &table.find(hash, [&](std::uint32_t n) { return keyOf(n) == key; });
        }
        firstRows.push_back(static_cast<std::uint32_t>(row));
        if (stored.lasting()) keys.push_back(key);
        table.fill(*slot, hash, static_cast<std::uint32_t>(firstRows.size()));
        return slot->mark;
    }
    std::size_t count() const { return firstRows.size(); }
    std::uint32_t firstRow(std::uint32_t n) const { return firstRows[n - 1]; }
    const KeyTable& keyTable() const { return table; }
    // Where the key of a number is read, for reading ahead.
    const void* keyAddress(std::uint32_t n) const {
        return keys.empty() ? static_cast<const void*>(rows.rowStart(firstRows[n - 1])) : keys[n - 1].data();
    }

private:
    std::string_view keyOf(std::uint32_t n) {
        return keys.empty() ? stored.key(firstRows[n - 1]) : keys[n - 1];
    }

    const RowStore& rows;
    KeyReader stored;
    KeyTable table;
    std::size_t mostKeys;
    std::vector<std::uint32_t> firstRows;
    std::vector<std::string_view> keys;
};

// "TEMP" with the columns of `relation` and the listed rows of it, judged against the memory
// budget with `working` bytes in use; the relation's rows shared when every row is listed.
std::optional<Relation> listedRows(const Relation& relation, const std::vector<std::uint32_t>& rows,
                                   long double bytes, long double working) {
    if (rows.size() == relation.rowCount()) return sharedCopy(relation);
    if (!encodedRowsFit(static_cast<long double>(rows.size()), bytes, working)) return std::nullopt;
    Relation result = relation.withoutRows("TEMP");
    for (const std::uint32_t row : rows) result.appendEncodedRow(relation.rowsRef().row(row));
    return result;
}

}  // namespace

namespace operators {

std::vector<JoinColumn> naturalJoinColumns(const std::vector<std::string>& left,
                                           const std::vector<std::string>& right) {
    std::vector<JoinColumn> columns;
    columns.reserve(left.size() + right.size());
    for (std::size_t i = 0; i < left.size(); ++i) columns.push_back(JoinColumn{false, i});
    const std::unordered_set<std::string_view> onLeft(left.begin(), left.end());
    for (std::size_t j = 0; j < right.size(); ++j) {
        if (onLeft.count(right[j]) == 0) columns.push_back(JoinColumn{true, j});
    }
    return columns;
}

std::optional<Relation> naturalJoin(const Relation& first, const Relation& second,
                                    const NaturalJoinOptions& options) {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    const std::vector<JoinColumn> all = naturalJoinColumns(a.getAttributeNames(), b.getAttributeNames());
    std::vector<JoinColumn> chosen;
    if (options.keep) {
        chosen.reserve(options.keep->size());
        for (const std::size_t position : *options.keep) {
            assert(position < all.size());
            chosen.push_back(all[position]);
        }
    } else {
        chosen = all;
    }
    Relation result = resultOf(a, b, chosen);
    if (chosen.empty() || a.rowCount() == 0 || b.rowCount() == 0) return result;
    if (a.rowCount() > kMostRows || b.rowCount() > kMostRows) return std::nullopt;

    const auto leftPasses = [&](std::size_t row) { return passes(a, options.leftConditions, row); };
    const auto rightPasses = [&](std::size_t row) { return passes(b, options.rightConditions, row); };
    std::size_t accepted = b.rowCount();
    if (!options.rightConditions.empty()) {
        accepted = 0;
        for (std::size_t row = 0; row < b.rowCount(); ++row) accepted += rightPasses(row) ? 1 : 0;
    }
    if (accepted == 0) return result;
    // With no name in common every row has the empty key: every pair agrees.
    CommonColumns common = commonColumns(a, b);
    if (!workingSetFits(PartnerIndex::tableBytes(accepted, b.rowCount()))) return std::nullopt;
    PartnerIndex index(b, std::move(common.right), accepted, rightPasses);
    RowMaker maker(chosen);
    if (!workingSetFits(PartnerIndex::tableBytes(accepted, b.rowCount()) +
                        PartnerIndex::listBytes(index.keysOfSeveralRows()))) {
        return std::nullopt;
    }
    index.listKeys([&](std::size_t row) {
        maker.readRight(b.rowsRef(), row);
        return maker.rightBytes();
    });

    // Calls found(row, mark) for every left row in order that passes and has partners.
    KeyReader keys(a, std::move(common.left));
    const auto forEachPartnered = [&](auto found) {
        forEachKey(
            a.rowCount(), false, keys, index.keyTable(), leftPasses,
            [&](std::uint32_t mark) { return index.keyAddress(mark); },
            [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                const std::uint32_t mark = index.find(key, hash);
                if (mark != 0) found(row, mark);
            });
    };
    // The pairs and the bytes of their rows, counted before any is made.
    long double pairs = 0;
    long double bytes = 0;
    forEachPartnered([&](std::size_t row, std::uint32_t mark) {
        maker.readLeft(a.rowsRef(), row);
        if (index.isListed(mark)) {
            pairs += static_cast<long double>(index.length(mark));
            bytes +=
                static_cast<long double>(index.length(mark)) * static_cast<long double>(maker.leftBytes()) +
                static_cast<long double>(index.listedBytes(mark));
            return;
        }
        maker.readRight(b.rowsRef(), mark - 1);
        pairs += 1;
        bytes += static_cast<long double>(maker.leftBytes() + maker.rightBytes());
    });
    if (pairs == 0) return result;
    if (!encodedRowsFit(pairs, bytes, index.bytes() + kBlockBytes)) return std::nullopt;
    forEachPartnered([&](std::size_t row, std::uint32_t mark) {
        maker.readLeft(a.rowsRef(), row);
        for (std::size_t partner = index.firstRow(mark); partner != PartnerIndex::kNoRow;
             partner = index.after(partner)) {
            maker.readRight(b.rowsRef(), partner);
            maker.append(result);
        }
    });
    return result;
}

std::optional<Relation> intersect(const Relation& first, const Relation& second) {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    if (a.rowCount() == 0 || b.rowCount() == 0) return a.withoutRows("TEMP");
    if (a.rowCount() > kMostRows || b.rowCount() > kMostRows) return std::nullopt;
    // The index of the second's rows and the list of the first's kept rows, judged before they
    // are made; the kept rows themselves once they are known.
    const long double working = rowIndexBytes(b.rowCount()) +
                                static_cast<long double>(a.rowCount()) * sizeof(std::uint32_t) + kBlockBytes;
    if (!workingSetFits(working)) return std::nullopt;
    RowIndex rows(b, b.rowCount());
    std::vector<std::uint64_t> hashes;
    // Calls visit(row, hash) for every row of the relation in order, reading ahead in the index.
    const auto forEachRow = [&](const Relation& relation, bool looksUp, auto visit) {
        for (std::size_t begin = 0; begin < relation.rowCount(); begin += kBlock) {
            const std::size_t end = std::min(relation.rowCount(), begin + kBlock);
            RowIndex::hashRows(relation, begin, end, hashes);
            const std::size_t count = end - begin;
            for (std::size_t i = 0; i < count; ++i) {
                if (i + kSlotAhead < count) rows.prefetchSlot(hashes[i + kSlotAhead]);
                if (looksUp && i + kCellAhead < count) rows.prefetchCells(hashes[i + kCellAhead]);
                visit(begin + i, hashes[i]);
            }
        }
    };
    forEachRow(b, false, [&](std::size_t row, std::uint64_t hash) { rows.add(row, hash); });
    std::vector<std::uint32_t> kept;
    kept.reserve(a.rowCount());
    long double keptBytes = 0;
    forEachRow(a, true, [&](std::size_t row, std::uint64_t hash) {
        if (!rows.contains(a, row, hash)) return;
        kept.push_back(static_cast<std::uint32_t>(row));
        keptBytes += static_cast<long double>(a.rowsRef().row(row).size());
    });
    return listedRows(a, kept, keptBytes, working);
}

std::optional<Relation> semijoin(const Relation& first, const Relation& second, bool anti) {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    if (a.rowCount() == 0) return a.withoutRows("TEMP");
    if (a.rowCount() > kMostRows || b.rowCount() > kMostRows) return std::nullopt;
    // With no name in common every row has the empty key: a row has a partner when the second
    // has any row.
    CommonColumns common = commonColumns(a, b);
    const long double working = KeyTable::bytesFor(b.rowCount()) + kBlockBytes +
                                static_cast<long double>(a.rowCount()) * sizeof(std::uint32_t);
    if (!workingSetFits(working)) return std::nullopt;
    KeyTable table(b.rowCount());
    KeyReader stored(b, common.right);
    const auto addressOf = [&](std::uint32_t mark) -> const void* { return b.rowsRef().rowStart(mark - 1); };
    {
        KeyReader keys(b, std::move(common.right));
        forEachKey(
            b.rowCount(), false, keys, table, [](std::size_t) { return true; }, addressOf,
            [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                KeyTable::Slot& slot =
                    table.find(hash, [&](std::uint32_t mark) { return stored.key(mark - 1) == key; });
                if (slot.mark == 0) table.fill(slot, hash, static_cast<std::uint32_t>(row + 1));
            });
    }
    KeyReader keys(a, std::move(common.left));
    std::vector<std::uint32_t> kept;
    kept.reserve(a.rowCount());
    long double keptBytes = 0;
    forEachKey(
        a.rowCount(), false, keys, table, [](std::size_t) { return true; }, addressOf,
        [&](std::size_t row, std::uint64_t hash, std::string_view key) {
            const bool partnered =
                table.find(hash, [&](std::uint32_t mark) { return stored.key(mark - 1) == key; }).mark != 0;
            if (partnered == anti) return;
            kept.push_back(static_cast<std::uint32_t>(row));
            keptBytes += static_cast<long double>(a.rowsRef().row(row).size());
        });
    return listedRows(a, kept, keptBytes, working);
}

std::optional<Relation> divide(const Relation& first, const Relation& second) {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    // The quotient's columns, and the dividend's columns that match the divisor's, in its order.
    std::unordered_map<std::string_view, std::size_t> onRight;
    for (std::size_t j = 0; j < b.attributesRef().size(); ++j)
        onRight.emplace(b.attributesRef()[j].nameRef(), j);
    std::vector<std::size_t> quotientColumns;
    std::vector<std::size_t> matched(b.attributesRef().size(), 0);
    for (std::size_t i = 0; i < a.attributesRef().size(); ++i) {
        const auto found = onRight.find(a.attributesRef()[i].nameRef());
        if (found == onRight.end()) {
            quotientColumns.push_back(i);
        } else {
            matched[found->second] = i;
        }
    }
    assert(!quotientColumns.empty());
    std::vector<JoinColumn> chosen;
    chosen.reserve(quotientColumns.size());
    for (const std::size_t i : quotientColumns) chosen.push_back(JoinColumn{false, i});
    Relation result = resultOf(a, b, chosen);
    const std::size_t rows = a.rowCount();
    if (rows == 0) return result;
    if (rows > kMostRows || b.rowCount() > kMostRows) return std::nullopt;

    // The distinct rows of the divisor, numbered in order, and the distinct quotient rows of the
    // dividend (its groups), numbered in order of first occurrence, with the group of every
    // dividend row; then a count per group of the divisor's rows it meets.
    long double working = DistinctKeys::bytesFor(b.rowCount()) + DistinctKeys::bytesFor(rows) +
                          static_cast<long double>(2 * rows) * sizeof(std::uint32_t) + 2 * kBlockBytes;
    if (!workingSetFits(working)) return std::nullopt;
    const auto always = [](std::size_t) { return true; };
    std::vector<std::size_t> wholeRow(b.attributesRef().size());
    for (std::size_t j = 0; j < wholeRow.size(); ++j) wholeRow[j] = j;
    DistinctKeys divisorRows(b, wholeRow, b.rowCount());
    const auto divisorAddress = [&](std::uint32_t n) { return divisorRows.keyAddress(n); };
    {
        KeyReader keys(b, wholeRow);
        forEachKey(b.rowCount(), false, keys, divisorRows.keyTable(), always, divisorAddress,
                   [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                       divisorRows.number(key, hash, true, row);
                   });
    }
    const std::size_t divisorCount = divisorRows.count();

    DistinctKeys groups(a, quotientColumns, rows);
    std::vector<std::uint32_t> groupOf(rows);
    {
        KeyReader keys(a, quotientColumns);
        forEachKey(
            rows, false, keys, groups.keyTable(), always,
            [&](std::uint32_t n) { return groups.keyAddress(n); },
            [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                groupOf[row] = groups.number(key, hash, true, row) - 1;
            });
    }
    const std::size_t groupCount = groups.count();

    std::vector<std::uint32_t> met;
    if (divisorCount > 0) {
        // Each pair of a group and a divisor row is counted once: in a bitmap of every pair, or
        // in a table with room for a pair per dividend row, whichever is smaller.
        met.assign(groupCount, 0);
        const long double bitmapBytes =
            static_cast<long double>(groupCount) * divisorCount / 8 + sizeof(std::uint64_t);
        std::size_t pairSlots = 16;
        while (pairSlots < rows * 2) pairSlots *= 2;
        const long double pairBytes = static_cast<long double>(pairSlots) * sizeof(std::uint64_t);
        const bool bitmap = bitmapBytes <= pairBytes;
        working += bitmap ? bitmapBytes : pairBytes;
        if (!workingSetFits(working)) return std::nullopt;
        std::vector<std::uint64_t> seen(bitmap ? (groupCount * divisorCount + 63) / 64 : pairSlots, 0);
        // Whether the pair is met for the first time.
        const auto firstMeeting = [&](std::uint64_t group, std::uint64_t divisorRow) {
            const std::uint64_t pair = group * divisorCount + divisorRow;
            if (bitmap) {
                const std::uint64_t bit = std::uint64_t{1} << (pair % 64);
                if (seen[pair / 64] & bit) return false;
                seen[pair / 64] |= bit;
                return true;
            }
            const std::uint64_t mask = pairSlots - 1;
            for (std::uint64_t i =
                     hashBytes(std::string_view(reinterpret_cast<const char*>(&pair), sizeof pair)) & mask;
                 ; i = (i + 1) & mask) {
                if (seen[i] == pair + 1) return false;
                if (seen[i] == 0) {
                    seen[i] = pair + 1;
                    return true;
                }
            }
        };
        // The divisor row that each dividend row meets, if any.
        KeyReader meets(a, matched);
        forEachKey(rows, false, meets, divisorRows.keyTable(), always, divisorAddress,
                   [&](std::size_t row, std::uint64_t hash, std::string_view key) {
                       const std::uint32_t divisorRow = divisorRows.number(key, hash, false, row);
                       if (divisorRow != 0 && firstMeeting(groupOf[row], divisorRow - 1)) ++met[groupOf[row]];
                   });
    }

    RowMaker maker(chosen);
    std::vector<std::uint32_t> quotient;
    long double bytes = 0;
    for (std::size_t g = 0; g < groupCount; ++g) {
        if (divisorCount > 0 && met[g] != divisorCount) continue;
        const std::uint32_t row = groups.firstRow(static_cast<std::uint32_t>(g + 1));
        quotient.push_back(row);
        maker.readLeft(a.rowsRef(), row);
        bytes += static_cast<long double>(maker.leftBytes());
    }
    if (!encodedRowsFit(static_cast<long double>(quotient.size()), bytes,
                        working + static_cast<long double>(quotient.size()) * sizeof(std::uint32_t))) {
        return std::nullopt;
    }
    for (const std::uint32_t row : quotient) {
        maker.readLeft(a.rowsRef(), row);
        maker.append(result);
    }
    return result;
}

}  // namespace operators

#include "RowIndex.h"

#include <cassert>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Hashing.h"
#include "Prefetch.h"

namespace {

std::size_t capacityFor(std::size_t rows) {
    std::size_t capacity = 16;
    while (capacity < rows * 2) capacity *= 2;
    return capacity;
}

// The encoding of a row whose relation keeps its cells per attribute, as compact rows hold it.
std::string encodedRow(const Relation& relation, std::size_t row) {
    RowStore single(static_cast<std::size_t>(relation.getSize()));
    std::vector<std::string_view> cells;
    for (const Attribute& attribute : relation.attributesRef()) cells.push_back(attribute.cellRef(row));
    single.append(cells.data());
    return std::string(single.row(0));
}

// One hash over a row's whole encoding, so that equal rows of any relations hash alike.
inline std::uint64_t rowHash(const Relation& relation, std::size_t row) {
    if (relation.isCompact()) return hashBytes(relation.rowsRef().row(row));
    return hashBytes(encodedRow(relation, row));
}

const Relation& noRelation() {
    static const Relation none("");
    return none;
}

}  // namespace

RowIndex::RowIndex(const Relation& first, const Relation& second, std::size_t expectedRows)
    : front(first), back(second), frontRows(first.rowCount()), slots(capacityFor(expectedRows), Slot{0, 0}) {
    assert(second.getSize() == 0 || second.getSize() == first.getSize());
    mask = slots.size() - 1;
}

RowIndex::RowIndex(const Relation& relation, std::size_t expectedRows)
    : RowIndex(relation, noRelation(), expectedRows) {}

void RowIndex::hashRows(const Relation& relation, std::size_t begin, std::size_t end,
                        std::vector<std::uint64_t>& hashes) {
    hashes.resize(end - begin);
    for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = rowHash(relation, begin + i);
}

std::uint64_t RowIndex::hashRow(const Relation& relation, std::size_t row) { return rowHash(relation, row); }

std::size_t RowIndex::comparisons = 0;

bool RowIndex::rowEquals(std::size_t row, const Relation& other, std::size_t otherRow) const {
    ++comparisons;
    return relationOf(row).rowEquals(rowIn(row), other, otherRow);
}

bool RowIndex::add(std::size_t row, std::uint64_t hash) {
    // A relation held in memory has far fewer rows than a row number of 32 bits can count.
    assert(row < std::numeric_limits<std::uint32_t>::max());
    if ((used + 1) * 2 > slots.size()) grow();
    const std::uint32_t tag = tagOf(hash);
    const Relation& relation = relationOf(row);
    const std::size_t local = rowIn(row);
    // Equal rows share a hash and so one run of slots: indexing each of them would make every
    // later one walk past all the earlier ones.
    std::size_t i = hash & mask;
    for (; slots[i].rowPlusOne != 0; i = (i + 1) & mask) {
        if (slots[i].tag == tag && rowEquals(slots[i].rowPlusOne - 1, relation, local)) return false;
    }
    slots[i] = Slot{tag, static_cast<std::uint32_t>(row + 1)};
    ++used;
    return true;
}

bool RowIndex::contains(const Relation& other, std::size_t row, std::uint64_t hash) const {
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t i = hash & mask; slots[i].rowPlusOne != 0; i = (i + 1) & mask) {
        if (slots[i].tag == tag && rowEquals(slots[i].rowPlusOne - 1, other, row)) return true;
    }
    return false;
}

void RowIndex::prefetchSlot(std::uint64_t hash) const { prefetch(&slots[hash & mask]); }

void RowIndex::prefetchCells(std::uint64_t hash) const {
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t i = hash & mask; slots[i].rowPlusOne != 0; i = (i + 1) & mask) {
        if (slots[i].tag != tag) continue;
        const std::size_t row = slots[i].rowPlusOne - 1;
        const Relation& indexed = relationOf(row);
        if (indexed.isCompact()) prefetch(indexed.rowsRef().rowStart(rowIn(row)));
        return;
    }
}

void RowIndex::grow() {
    std::vector<Slot> old(slots.size() * 2, Slot{0, 0});
    old.swap(slots);
    mask = slots.size() - 1;
    // Slots keep only part of the hash, so each row's hash is computed again.
    for (const Slot& slot : old) {
        if (slot.rowPlusOne == 0) continue;
        const std::size_t row = slot.rowPlusOne - 1;
        const std::uint64_t hash = hashRow(relationOf(row), rowIn(row));
        std::size_t i = hash & mask;
        while (slots[i].rowPlusOne != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
}

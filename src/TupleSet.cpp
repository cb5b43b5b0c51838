/*
 * Finds equal rows by hash, probing linearly from the slot that the hash's low bits select.
 * Callers get the hash from hashRow and pass it to add and contains. At least half the slots stay
 * empty, so each probe ends.
 */
#include "TupleSet.h"

#include <functional>
#include <string_view>

namespace {

// A power of two, so that size - 1 works as a bit mask: 9 rows need 18 slots and get 32.
std::size_t capacityFor(std::size_t rows) {
    std::size_t capacity = 16;
    while (capacity < rows * 2) capacity *= 2;
    return capacity;
}

// Carries the high bits down into the low ones, the only ones the mask keeps.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

TupleSet::TupleSet(const Relation& relation, std::size_t expectedRows)
    : indexed(relation), slots(capacityFor(expectedRows), Slot{0, 0}) {
    mask = slots.size() - 1;
}

std::uint64_t TupleSet::hashRow(const Relation& relation, std::size_t row) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const Attribute& attribute : relation.attributeList()) {
        const std::string& cell = attribute.cell(row);
        h = (h ^ std::hash<std::string_view>{}(cell)) * 0x100000001b3ULL + cell.size();
    }
    return mix(h);
}

// Doesn't look for an equal row: callers wanting distinct rows ask contains first.
void TupleSet::add(std::size_t row, std::uint64_t hash) {
    if ((used + 1) * 2 > slots.size()) grow();
    std::size_t i = hash & mask;
    while (slots[i].rowPlusOne != 0) i = (i + 1) & mask;
    slots[i] = Slot{hash, static_cast<std::uint32_t>(row + 1)};
    ++used;
}

bool TupleSet::contains(const Relation& other, std::size_t row, std::uint64_t hash) const {
    // An empty slot ends the search, which holds because slots are never emptied.
    for (std::size_t i = hash & mask; slots[i].rowPlusOne != 0; i = (i + 1) & mask) {
        if (slots[i].hash == hash && indexed.rowEquals(slots[i].rowPlusOne - 1, other, row)) {
            return true;
        }
    }
    return false;
}

void TupleSet::grow() {
    std::vector<Slot> old(slots.size() * 2, Slot{0, 0});
    old.swap(slots);
    mask = slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.rowPlusOne == 0) continue;
        // The wider mask can move a row: hash 20 goes from slot 4 of 16 to slot 20 of 32.
        std::size_t i = slot.hash & mask;
        while (slots[i].rowPlusOne != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
}

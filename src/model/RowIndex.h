// RowIndex: a flat open-addressing hash index over the rows of one relation, or of two
// relations with the same number of columns taken one after the other. It stores a part of
// each row's hash and the row's number only; every hash match is settled by an exact
// comparison of the cells, so the index never changes which rows are found equal.
// The indexed relations must outlive the index and keep their rows while it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Relation.h"

class RowIndex {
public:
    // An index over the rows of `first` (numbers 0 .. first.rowCount() - 1) and then of
    // `second` (numbers first.rowCount() onwards), with room for `expectedRows` rows before it
    // grows.
    RowIndex(const Relation& first, const Relation& second, std::size_t expectedRows);
    RowIndex(const Relation& relation, std::size_t expectedRows);
    RowIndex(const RowIndex&) = delete;
    RowIndex& operator=(const RowIndex&) = delete;

    // The hashes of rows begin .. end - 1 into `hashes`, one pass over each row's encoding.
    // Equal rows of any two relations have equal hashes; the hash is seeded anew each run.
    static void hashRows(const Relation& relation, std::size_t begin, std::size_t end,
                         std::vector<std::uint64_t>& hashes);
    // The hash of one row, equal to its entry in hashRows; the index uses it when it grows,
    // and tests compare it with hashRows.
    static std::uint64_t hashRow(const Relation& relation, std::size_t row);

    // Indexes row number `row`, whose hash is `hash`, unless a row equal to it is indexed
    // already; whether it was indexed. Equal rows thus cost one comparison each, however many.
    bool add(std::size_t row, std::uint64_t hash);
    // Whether some indexed row equals row `row` of `other`, whose hash is `hash`.
    bool contains(const Relation& other, std::size_t row, std::uint64_t hash) const;
    // Hints that `hash` is soon added or looked up, so that its slot is read ahead.
    void prefetchSlot(std::uint64_t hash) const;
    // Hints that `hash` is soon looked up, so that the cells of the first indexed row with a
    // matching hash are read ahead; its slot should have been read ahead before.
    void prefetchCells(std::uint64_t hash) const;

    // For tests: how many row comparisons all indexes have made since the program began.
    static std::size_t rowComparisons() { return comparisons; }

private:
    // Slots hold the upper half of the hash and the row number plus one (0: empty slot).
    struct Slot {
        std::uint32_t tag;
        std::uint32_t rowPlusOne;
    };
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    bool rowEquals(std::size_t row, const Relation& other, std::size_t otherRow) const;
    // The relation and row that index row number `row` stands for.
    const Relation& relationOf(std::size_t row) const { return row < frontRows ? front : back; }
    std::size_t rowIn(std::size_t row) const { return row < frontRows ? row : row - frontRows; }
    void grow();

    const Relation& front;
    const Relation& back;
    std::size_t frontRows;
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::size_t mask = 0;
    static std::size_t comparisons;
};

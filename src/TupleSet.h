// TupleSet: a flat open-addressing hash index over the rows of relations.
// It stores row hashes and row numbers only; every hash match is settled by an exact
// comparison of the cells, so the index never changes which rows are found equal.
// The indexed relation must outlive the set and keep its rows while the set is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Relation.h"

class TupleSet {
public:
    // An index over `relation`, with room for `expectedRows` rows before it grows.
    TupleSet(const Relation& relation, std::size_t expectedRows);
    TupleSet(const TupleSet&) = delete;
    TupleSet& operator=(const TupleSet&) = delete;

    static std::uint64_t hashRow(const Relation& relation, std::size_t row);

    // Indexes row `row` of the indexed relation.
    void add(std::size_t row, std::uint64_t hash);
    // Whether some indexed row equals row `row` of `other`, whose hash is `hash`.
    bool contains(const Relation& other, std::size_t row, std::uint64_t hash) const;

private:
    struct Slot {
        std::uint64_t hash;
        std::uint32_t rowPlusOne;  // 0 marks an empty slot
    };
    void grow();

    const Relation& indexed;
    std::vector<Slot> slots;
    std::size_t used = 0;
    std::size_t mask = 0;
};

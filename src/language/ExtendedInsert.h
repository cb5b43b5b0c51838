// ExtendedInsert: INSERT as the extended grammar does it, holding each relation to its
// declaration. A value for an INTEGER column is a decimal integer written bare; one for a
// VARCHAR(n) column is at most n bytes; a row whose key columns equal those of a row already
// in the relation (or of another row inserted with it) is refused, naming the key. The rows go
// into every relation of the name, or, when any of them refuses one, into none; a refusal
// prints why and changes nothing. Each relation's keys are found through a hash index kept
// from one INSERT to the next, so that a million inserts stay linear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"

// Rows to insert: `cells` holds rowCount() rows of `width` cells back to back, views of the
// statement's words or of `held`; `quoted` says, per cell, whether it was written in quotes
// (empty: none was).
struct InsertRows {
    std::size_t width = 0;
    std::vector<std::string_view> cells;
    std::vector<std::string> held;
    std::vector<bool> quoted;
    std::size_t rowCount() const { return width == 0 ? 0 : cells.size() / width; }
};

// Why rows were refused: the message, with its line end, and the cell it is about (a position
// in InsertRows::cells), or kNoCell when it is about the rows as a whole.
struct InsertRefusal {
    static constexpr std::size_t kNoCell = ~std::size_t{0};
    std::string message;
    std::size_t cell = kNoCell;
};

// `fromRelation`: the rows are an expression's value (`VALUES FROM RELATION`), whose width is
// checked as a whole. True when the rows went in; false with `refusal` set when none did.
bool insertChecked(std::string_view name, const InsertRows& rows, bool fromRelation, DBEngine& engine,
                   InsertRefusal& refusal);

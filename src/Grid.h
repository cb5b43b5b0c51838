// Grid: a relation printed as rows. The relation's name stands on the first line, then the
// column names, the column types, a rule, one line per row and the row count:
//
//   Food
//   Breakfast   | Lunch           | Dinner
//   VARCHAR(20) | VARCHAR(20)     | VARCHAR(20)
//   ------------+-----------------+------------
//   Pancakes    | Turkey Sandwich | Steak
//   (3 rows)
//
// Columns are separated by " | " and padded to their widest text, counted in UTF-8 code
// points; the last column is not padded and no line ends in blanks. A byte below 0x20, 0x7F
// and a byte that is not part of valid UTF-8 are shown as \xhh, a backslash as \\. A text
// wider than 40 columns after this is cut to at most 37 and "...". A relation without
// columns prints its name and "(0 rows)". Everything goes to standard output unflushed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Relation;

// A cell, name or type as the grid shows it, and its width in columns.
struct GridText {
    std::string text;
    std::size_t width = 0;
};

constexpr std::size_t kGridMaxWidth = 40;

GridText gridText(std::string_view raw);

void printGrid(const Relation& relation);
// Prints the cross product of the two relations as printGrid would print it built, without
// building it; the column widths come from the operands' cells.
void printGridProduct(const Relation& first, const Relation& second);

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
// Columns are separated by " | " and padded to their widest text, counted in the columns a
// terminal gives each character (two for a wide one, none for a combining mark); the last
// column is not padded and no line ends in blanks. What textUnitAt escapes is shown as \xhh
// a byte, a backslash as \\. A text wider than 40 columns after this is cut to at most 37 and
// "...". A relation without columns prints its name and "(0 rows)". Everything goes to
// standard output unflushed. The grid's escaping is also the one other output that reaches a
// terminal uses (appendShownText, textUnitAt).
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

// The character that begins at byte `at` of `raw`, as escaping sees it: the `length` bytes
// it spans and, for a valid UTF-8 sequence, its code point. `escaped`: its bytes are shown
// as escapes, one a byte. That holds for a byte below 0x20, 0x7F, a byte that begins no
// valid UTF-8 sequence (a unit of its own), a C1 control (U+0080 to U+009F) and a
// bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
// Requires at < raw.size().
struct TextUnit {
    std::size_t length = 1;
    bool escaped = false;
    char32_t codePoint = 0;
};
TextUnit textUnitAt(std::string_view raw, std::size_t at);

// Whether appendShownText would append `raw` unchanged.
bool shownAsItIs(std::string_view raw);
// Appends `raw` as the grid shows it, uncut: escaped bytes as \xhh, a backslash as \\.
void appendShownText(std::string& out, std::string_view raw);

void printGrid(const Relation& relation);
// Prints the cross product of the two relations as printGrid would print it built, without
// building it; the column widths come from the operands' cells.
void printGridProduct(const Relation& first, const Relation& second);

// Condition: the selection tests of the engine. equality is the engine's selection by one
// column and a constant; a resolved condition compares the cell of one column with a constant
// or with the cell of another column, and selectRows filters rows with a list of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"

// The relation's rows whose cell in the first column named `column` equals `value` exactly,
// in order, with every column of the input: "TEMP". A column name that no column bears prints
// the attribute lookup's message and gives "TEMP" with all the input's columns and no rows.
Relation equality(const std::string& column, const std::string& value, const Relation& relation);

// The tests a condition can make. `=` and `!=` compare texts exactly; the others follow
// compareCells.
enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// Whether the text is a decimal integer: an optional sign, then one or more digits.
bool isDecimalInteger(std::string_view text);
// Negative, zero or positive as `a` orders before, with or after `b`: by integer value when
// both are decimal integers of any length, otherwise by unsigned bytes, a proper prefix first.
int compareCells(std::string_view a, std::string_view b);
// Whether `cell comparison value` holds; `=` is the test of equality.
bool holds(Comparison comparison, std::string_view cell, std::string_view value);

// A condition whose names stand for column positions of the relation it filters.
struct ResolvedCondition {
    std::size_t column;
    Comparison comparison;
    // The position of the column the value names, or no value: the constant `constant`.
    std::optional<std::size_t> valueColumn;
    std::string constant;
};

// The names of the relation's columns, in order.
std::vector<std::string_view> columnNamesOf(const Relation& relation);

// The rows of `relation` that satisfy every condition (resolved against its columns), in order.
std::vector<std::size_t> selectedRows(const Relation& relation,
                                      const std::vector<ResolvedCondition>& conditions);
// "TEMP" with the relation's columns and the rows that satisfy every condition, in order,
// duplicates kept; nothing when those rows do not fit in memory (judged before they are copied).
std::optional<Relation> selectRows(const Relation& relation,
                                   const std::vector<ResolvedCondition>& conditions);

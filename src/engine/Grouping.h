// Grouping: duplicate removal, sorting and grouping with aggregates. Each reads its operand by
// reference, never changes it, and returns a new relation named "TEMP", or nothing when the
// result or what building it needs would not fit in memory, judged before and while it is
// built. Rows and keys are compared as exact texts; sorting, min and max follow
// compareInOrder, in which equal values need not be equal texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"

namespace operators {

// The total order of sorting, min and max: decimal integers (an optional sign, then digits, any
// length) by value, before every other text; other texts by unsigned bytes. Negative, zero or
// positive as `a` orders before, with or after `b`; 7, 007 and +7 are equal in it.
int compareInOrder(std::string_view a, std::string_view b);

// Each distinct row once, at its first occurrence (cells compared as exact texts), with the
// relation's columns.
std::optional<Relation> distinctRows(const Relation& relation);

struct SortKey {
    std::size_t column;
    bool descending;
};

// The rows sorted by the keys in turn, each by compareInOrder, with the relation's columns.
// Stable: rows equal in every key keep their order.
std::optional<Relation> orderRows(const Relation& relation, const std::vector<SortKey>& keys);

enum class AggregateKind { Count, Sum, Min, Max, Avg };

struct Aggregate {
    AggregateKind kind = AggregateKind::Count;
    std::size_t column = 0;  // unused for Count
    std::string name;
};

// Where a sum or avg met a cell that is not a decimal integer.
struct NotAnInteger {
    std::size_t row;
    std::size_t column;
};

struct GroupResult {
    // Nothing when it does not fit, or when `notInteger` is set.
    std::optional<Relation> relation;
    // The first such cell in row order, then in the order of the aggregates.
    std::optional<NotAnInteger> notInteger;
};

// One row per distinct combination of the key columns' cells (exact texts), in order of first
// occurrence: the key cells, then one cell per aggregate. Key columns copy their name, type and
// VARCHAR length; count and sum are INTEGER, written canonically (no leading zeros or '+', zero
// as 0) and exact at any length; avg is the exact mean rounded half away from zero to two
// decimals, always written with two, in a VARCHAR column as long as its longest text; min and
// max give the first of the group's values that are least or greatest by compareInOrder, with
// their column's type and length. No result column is a key. Sum and avg require every cell of
// their column in the relation to be a decimal integer, checked before anything is built. No
// keys: exactly one row, also without rows, where count and sum give 0 and min, max and avg
// empty texts.
GroupResult groupRows(const Relation& relation, const std::vector<std::size_t>& keys,
                      const std::vector<Aggregate>& aggregates);

}  // namespace operators

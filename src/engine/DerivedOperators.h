// DerivedOperators: the operators that the primitive ones define, computed directly by hashing
// instead of through the products and differences that define them: the natural join (with
// selections of each side and a projection done with it), intersection, semijoin, antijoin and
// division. Each reads its operands by reference, never changes them, and returns a new
// relation named "TEMP", or nothing when the result or the indexes that build it would not fit
// in memory, judged before they are built. Result columns copy the name, type, key flag and
// VARCHAR length of the columns they come from. Cells are compared as exact texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Condition.h"
#include "Relation.h"

namespace operators {

// One column of a natural join's result: column `column` of the left operand or of the right.
struct JoinColumn {
    bool right;
    std::size_t column;
};

// The natural join's columns, given the names of its operands' columns: every column of the
// left, then every column of the right whose name no column of the left bears, each in order.
std::vector<JoinColumn> naturalJoinColumns(const std::vector<std::string>& left,
                                           const std::vector<std::string>& right);

struct NaturalJoinOptions {
    // Resolved against that side's own columns, each tested once a row before any pairing.
    std::vector<ResolvedCondition> leftConditions;
    std::vector<ResolvedCondition> rightConditions;
    // When set, only these columns of the join are built, in this order (positions into
    // naturalJoinColumns; one may repeat): the projection done with the join.
    std::optional<std::vector<std::size_t>> keep;
};

// The pairs of a row of `a` and a row of `b` that agree on every common name (a name that a
// column of each bears, compared through the first column of that name on each side), a's rows
// in order and each one's partners in b's order, duplicates kept; the cross product when no
// name is common. Rows that a side's conditions refuse take no part.
std::optional<Relation> naturalJoin(const Relation& a, const Relation& b, const NaturalJoinOptions& options);
// The rows of `a` that equal a row of `b`, in a's order, a's duplicates kept. Requires
// union-compatible operands.
std::optional<Relation> intersect(const Relation& a, const Relation& b);
// The rows of `a`, in order with duplicates, that have a partner in `b` under the natural
// join's agreement (`anti`: that have none). With no common name every row of `a` has every
// row of `b` as a partner. The columns are a's.
std::optional<Relation> semijoin(const Relation& a, const Relation& b, bool anti);
// The division of `a` by `b`: each distinct combination of a's columns whose names `b` lacks,
// in order of first occurrence, that stands in `a` with every row of `b` (columns matched by
// name); every distinct combination once when `b` has no rows. Requires b's names distinct,
// each borne by exactly one column of `a`, and a column of `a` whose name `b` lacks.
std::optional<Relation> divide(const Relation& a, const Relation& b);

}  // namespace operators

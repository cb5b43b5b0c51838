// Join: a selection over the cross product of two relations computed without building the
// product, when one of its conditions is an `=` between a column of each relation. The rows
// come out exactly as building the product and filtering it would give them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Condition.h"
#include "Relation.h"

// The position of the first condition (resolved against the product's columns, the left's
// `leftColumns` columns first) that compares a column of one relation with a column of the
// other by `=`, or none.
std::optional<std::size_t> joinCondition(const std::vector<ResolvedCondition>& conditions,
                                         std::size_t leftColumns);
// "TEMP" with the product's columns and the pairs of a left row and a right row, left rows in
// order and the right rows of each in order, that satisfy every condition, found through
// conditions[hashed] (a joinCondition). Nothing when those rows do not fit in memory (judged
// before they are copied).
std::optional<Relation> hashJoin(const Relation& left, const Relation& right,
                                 const std::vector<ResolvedCondition>& conditions, std::size_t hashed);

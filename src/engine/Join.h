// Join: a selection over the cross product of two relations computed without building the
// product. When one of its conditions is an `=` between a column of each relation, the pairs
// of rows are found through a flat hash index of the right relation's key cells; otherwise
// every pair is tested. Conditions on the columns of one relation alone are tested once a row.
// Either way the selected pairs are counted (or bounded from above, when the bound fits), and
// their rows judged against the memory budget, before any of them is copied, and no list of
// pairs is kept: the rows come out exactly as building the product and filtering it would give
// them.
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
// order and the right rows of each in order, that satisfy every condition (resolved against
// the product's columns). Nothing when those rows, or the index that finds them, do not fit in
// memory.
std::optional<Relation> selectFromProduct(const Relation& left, const Relation& right,
                                          const std::vector<ResolvedCondition>& conditions);

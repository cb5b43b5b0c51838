// SizeEstimate: whether a relation that an expression is about to build fits in memory,
// judged before any of it is built. The evaluator asks before it builds a product or copies
// selected rows, and SHOW asks before it prints a product without building it.
#pragma once

#include <cstddef>

#include "Relation.h"

// Whether a relation of `rows` rows, each made of a row of `left` and a row of `right`, fits.
bool pairsFit(const Relation& left, const Relation& right, std::size_t rows);
// Whether the cross product of the two fits.
bool productFits(const Relation& left, const Relation& right);
// Whether a relation of `rows` rows copied from `source` fits.
bool rowsFit(const Relation& source, std::size_t rows);

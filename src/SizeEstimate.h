// SizeEstimate: whether a relation that an expression is about to build fits in memory,
// judged before any of it is built. The evaluator asks before it builds a product or copies
// selected rows, and SHOW asks before it prints a product without building it.
// A relation is judged by the bytes its compact rows would take, each row's cells with their
// lengths and its address, measured from the relations its rows come from, against what the
// system lets this process still take (memoryLimitBytes).
#pragma once

#include <cstddef>

#include "Relation.h"

// Whether a relation of `rows` rows, each made of a row of `left` and a row of `right`, all
// their columns kept, fits.
bool pairsFit(const Relation& left, const Relation& right, std::size_t rows);
// Whether the cross product of the two fits.
bool productFits(const Relation& left, const Relation& right);
// Whether a relation of `rows` rows copied from `source` fits.
bool rowsFit(const Relation& source, std::size_t rows);

// SizeEstimate: whether a relation that an expression is about to build fits in memory,
// judged before any of it is built. The evaluator asks before it builds a product or copies
// selected rows, and SHOW asks before it prints a product without building it.
// A relation is judged by the bytes its compact rows would take, each row's cells with their
// lengths and its address, measured from the relations its rows come from, with the indexes
// and row lists that building it needs, against what the memory budget has left
// (memoryBudgetLeft). The budget itself refuses any allocation past it; these tests come first
// so that a statement too large for memory fails before it builds anything.
#pragma once

#include <cstddef>
#include <vector>

#include "Relation.h"

// Whether a relation of `rows` rows, each made of a row of `left` and a row of `right`, all
// their columns kept, fits.
bool pairsFit(const Relation& left, const Relation& right, std::size_t rows);
// Whether the cross product of the two fits.
bool productFits(const Relation& left, const Relation& right);
// Whether a relation of `rows` rows copied from `source` fits.
bool rowsFit(const Relation& source, std::size_t rows);
// Whether compact rows of `rows` rows holding `encodedBytes` bytes of encoding, and `working`
// bytes of indexes and lists used while they are built, fit.
bool encodedRowsFit(long double rows, long double encodedBytes, long double working = 0);
// Whether the projection of `source` onto the columns at `chosen` (positions, in order) fits.
bool projectionFits(const Relation& source, const std::vector<std::size_t>& chosen);
// The bytes of a row index (RowIndex) made for `rows` rows.
long double rowIndexBytes(std::size_t rows);
// Whether `bytes` more bytes fit, for an index or list about to be made.
bool workingSetFits(long double bytes);
// The bytes of a row's encoding in compact rows, whether or not the relation keeps them so.
std::size_t encodedRowBytes(const Relation& relation, std::size_t row);
// For measurements: the bytes the last test judged, rows and working set together.
long double lastEstimateBytes();

// ShowOutput: how a relation is shown on request (SHOW, and the start-up product): in the
// column layout of Relation::display, as rows (Grid) when the output mode asks for the grid,
// or as CSV with a header when it asks for CSV. The same CSV text is what `.export` writes
// and what the command log keeps of an import.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class Relation;

void showRelation(const Relation& relation);
// Shows the cross product of the two relations without building it.
void showCrossProduct(const Relation& first, const Relation& second);

// Takes the next piece of a CSV text; returns false to stop.
using CsvPut = std::function<bool(std::string_view piece)>;
// Hands the relation as CSV to `put` in pieces of about 64 KiB: a header of its column
// names (when `header`), then a record per row. Returns false when `put` did.
bool writeRelationCsv(const Relation& relation, bool header, const CsvPut& put);
// Appends the same text to `out`.
void appendRelationCsv(std::string& out, const Relation& relation, bool header);

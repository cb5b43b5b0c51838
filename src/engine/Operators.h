// Operators: the relational-algebra operators of the engine. Each reads its operands by
// reference and returns a new relation; rename alone works on the relation it is given. A
// value that does not fit in the memory budget is judged before it is built and throws
// std::bad_alloc. DBEngine's operator members forward here.
#pragma once

#include <string>
#include <vector>

#include "Relation.h"

namespace operators {

// Every row of the first joined with every row of the second, first's columns first: "TEMP".
Relation crossProduct(const Relation& first, const Relation& second);
// The first's rows, then the second's rows that equal none already in the result: "TEMP".
// Relations that are not union-compatible print a message and give the first unchanged.
Relation setUnion(const Relation& first, const Relation& second);
// The first's rows that equal no row of the second, in order: "TEMP"; same failure as setUnion.
Relation setDiff(const Relation& first, const Relation& second);
// The named columns, in list order: named after the input followed by " Projection".
Relation projection(const std::vector<std::string>& names, const Relation& relation);
// Gives the relation's columns the new names by position. A name count that differs from the
// column count prints "FAILURE TO RENAME: number of attributes do not match." and ends the
// run with status 1.
Relation rename(const std::vector<std::string>& names, Relation& relation);
Relation rename(const std::vector<std::string>& names, Relation&& relation);

}  // namespace operators

// Grid: a relation printed as rows. The relation's name stands on the first line, then the
// column names, the column types, a rule, one line per row and the row count:
//
//   Food
//   Breakfast   | Lunch           | Dinner
//   VARCHAR(20) | VARCHAR(20)     | VARCHAR(20)
//   ------------+-----------------+------------
//   Pancakes    | Turkey Sandwich | Steak
//   (3 rows)
//
// Columns are separated by " | " and padded to their widest text, counted in the columns a
// terminal gives each character (two for a wide one, none for a combining mark); the last
// column is not padded and no line ends in blanks. What textUnitAt escapes is shown as \xhh
// a byte, a backslash as \\. A text wider than 40 columns after this is cut to at most 37 and
// "...". A relation without columns prints its name and "(0 rows)". Everything goes to
// standard output unflushed. The grid's escaping is also the one other output that reaches a
// terminal uses (appendShownText, textUnitAt).
#pragma once

#include "ShownText.h"

class Relation;

void printGrid(const Relation& relation);
// Prints the cross product of the two relations as printGrid would print it built, without
// building it; the column widths come from the operands' cells.
void printGridProduct(const Relation& first, const Relation& second);

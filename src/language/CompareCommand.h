// CompareCommand: `.compare A B`, where A and B are relation names or parenthesised
// expressions of the grammar in use with the same column names in the same order, says whether
// the two hold the same rows as bags, in any order, and otherwise shows up to five rows found
// more often in each, with how many more times:
//
//   Same rows: both hold these 4 rows, in some order.
//
//   Different rows: the first holds 4 rows, the second 3.
//   Only in the first (2 rows):
//     1 x (22, dustin)
//     ...
//
// Columns that differ print both lists and nothing else.
#pragma once

#include "ConsoleCommands.h"

void compareCommand(const CommandCall& call);

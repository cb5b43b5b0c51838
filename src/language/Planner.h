// Planner: prepares an expression tree for the executor. resolveTree resolves each selection's
// conditions where they are written, against the columns of the operand they stand over, into
// column positions and constants, and gives every node the number of its columns; nothing is
// evaluated. planTree then rewrites the tree by rules that each keep the value's rows, in the
// same order with the same duplicates, as building every product and filtering it would:
//
//   rule                 from                              to
//   merged selections    select C1 (select C2 X)           select C2,C1 X
//   join                 select C (L * R)                  join C (L, R): the pairs found
//                                                          without building the product, through
//                                                          a hash index when a condition
//                                                          compares a column of each by "="
//   side first           join C (L, R), C' of R's columns  join C-C' (L, select C' R), when R
//                        only                              is a product or a selection, so that
//                                                          its own joins are found; the same for L
//
// A selection with a condition whose column its operand lacks is left as written: it has no
// row, and the executor reports it where it stands.
#pragma once

#include "ExpressionTree.h"

void resolveTree(ExpressionTree& tree);
void planTree(ExpressionTree& tree);

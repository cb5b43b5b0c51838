// ExplainCommand: `.explain expression` evaluates the expression in the grammar in use and
// prints its plan as a tree (PlanDrawing.h): each operator with its condition or names, how it
// was computed (a hashed join and on which columns, a selection tested before the join, a
// product built, a projection built by the join), its rows and its time, operands' included.
// In the default grammar it shows what that grammar reads and computes, and the words it left
// unread. The value is not stored.
//
// `.compare A B` (CompareCommand.h) belongs beside it.
#pragma once

#include "ConsoleCommands.h"

void explainCommand(const CommandCall& call);

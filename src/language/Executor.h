// Executor: evaluates an expression tree through the engine's operations, operands before
// the node that applies to them, so that every message, hint and memory refusal comes where
// the language has it. A stored relation is read in place, never copied, except where a
// rename needs a copy to rename. A value that does not fit in memory prints "Failure to
// evaluate: the value of the expression does not fit in memory." and makes the whole
// expression the empty result; nothing above it is applied.
#pragma once

#include <cstddef>
#include <vector>

#include "DBEngine.h"
#include "ExpressionHints.h"
#include "ExpressionTree.h"
#include "Relation.h"

extern const char* const kValueDoesNotFit;

struct ExecutionResult {
    Relation relation;
    // The value was printed as it was formed (a product at the top of SHOW's expression).
    bool printed = false;
    // The expression gave up as a whole: a value did not fit in memory.
    bool gaveUp = false;
};

// What evaluating one node gave, for `.explain`: its rows and the seconds it took, its
// operands' included; `ran` is false for a node that was not evaluated or that gave up.
struct NodeStats {
    bool ran = false;
    // The expression gave up in this node, none of its operands having failed.
    bool failed = false;
    std::size_t rows = 0;
    double seconds = 0;
};

// `printUnbuilt`: a product at the root is printed without being built (SHOW needs its text,
// not its rows). `stats`, when given, receives each node's figures by its position. An
// allocation that fails on the way throws std::bad_alloc to the caller.
ExecutionResult execute(const ExpressionTree& tree, const DBEngine& engine, ExpressionHints& hints,
                        bool printUnbuilt, std::vector<NodeStats>* stats = nullptr);

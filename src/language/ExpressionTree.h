// ExpressionTree: an expression of the language read into nodes. The parser (ExpressionParser)
// makes the tree, the planner (Planner) resolves its conditions and rewrites it, the executor
// (Executor) evaluates it through the engine's operations. Nodes live in one vector and name
// their operands by position, so a tree of a thousand levels is one allocation and is given
// back without recursion.
//
//   node        operands     holds                          value
//   Lookup      -            the stored relation            the relation itself
//   Empty       -            -                              "TEMP", no columns, no rows
//   Select      operand      conditions, resolved           its rows that satisfy them
//   Project     operand      names                          the named columns
//   Rename      operand      names                          the columns renamed by position
//   Union       left, right  -                              DBEngine::setUnion
//   Difference  left, right  -                              DBEngine::setDiff
//   Product     left, right  -                              DBEngine::crossProduct
//   Join        left, right  resolved conditions            a selection over the product,
//                                                           found without building it
//   Intersect   left, right  -                              the left's rows that the right has
//   NaturalJoin left, right  side conditions, kept columns  the natural join
//   Semijoin    left, right  -                              the left's rows with a partner
//   Antijoin    left, right  -                              the left's rows without one
//   Divide      left, right  -                              the division
//   Distinct    operand      -                              each distinct row once
//   Order       operand      sort columns                   the rows sorted, stably
//   Group       operand      key columns, aggregates        one row per distinct key
// A Join is made only by the planner; the last eight only by the extended grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConditionText.h"
#include "Grouping.h"
#include "Relation.h"
#include "Tokens.h"

enum class NodeKind : std::uint8_t {
    Lookup,
    Empty,
    Select,
    Project,
    Rename,
    Union,
    Difference,
    Product,
    Join,
    Intersect,
    NaturalJoin,
    Semijoin,
    Antijoin,
    Divide,
    Distinct,
    Order,
    Group
};

// An aggregate of a Group node: what it computes, over which column of the operand, and the
// name of its result column, as the engine's grouping takes it.
using AggregateOf = operators::AggregateKind;
using AggregateColumn = operators::Aggregate;

// Why an Empty node is the empty result.
enum class EmptyReason : std::uint8_t {
    RanOut,              // the tokens ran out where the form needed one
    NoForm,              // the words begin no form
    NoOperator,          // a relation name followed by a word that is no operator
    NoOperand,           // an operand that is neither a relation name nor a group
    TooDeep,             // past the nesting limit
    MalformedCondition,  // a selection condition that is not a column, an operator and a value
    GaveUp,              // an operand of it was one of the last two: the expression gives up
};

constexpr std::size_t kNoNode = ~std::size_t{0};

struct ExprNode {
    NodeKind kind = NodeKind::Empty;
    std::size_t left = kNoNode;  // the operand of a unary node
    std::size_t right = kNoNode;
    const Relation* relation = nullptr;  // Lookup
    std::vector<std::string> names;      // Project, Rename
    // Select: the conditions as written; Select and Join: resolved against the operand's
    // columns (a Join's against the product's, the left's first). `unresolved`: how many of a
    // Select's conditions name a column that the operand lacks; the selection then has no row.
    std::vector<ConditionText> conditions;
    std::vector<ResolvedCondition> resolved;
    std::size_t unresolved = 0;
    std::string firstUnresolved;  // the column of the first of them
    // The number of the value's columns, known before anything is evaluated.
    std::size_t width = 0;
    EmptyReason why = EmptyReason::NoForm;  // Empty
    // The words its form left unread.
    TokenCursor unread;
    // NaturalJoin: conditions on the right's columns, tested before pairing (those on the
    // left's are in `resolved`), and the columns kept when a projection is done with the join
    // (positions in its columns; `keepAll` when every column is).
    std::vector<ResolvedCondition> rightResolved;
    std::vector<std::size_t> keep;
    bool keepAll = true;
    // NaturalJoin: the positions of the right's columns it keeps, and the names of all its
    // columns. A Project with `keepAll` false was done by the join below it.
    std::vector<std::size_t> rightKept;
    std::vector<std::string> columnNames;
    // Order: the sort columns (positions in the operand), each descending or not; Group: the
    // key columns and the aggregates.
    std::vector<std::size_t> positions;
    std::vector<bool> descending;
    std::vector<AggregateColumn> aggregates;
    // Extended grammar: where the node's word stands in its statement.
    std::size_t offset = 0;
};

// Why an expression is the empty result as a whole, before anything is evaluated.
enum class Abandoned : std::uint8_t { No, TooDeep, MalformedCondition };

struct ExpressionTree {
    std::vector<ExprNode> nodes;
    std::size_t root = kNoNode;
    // The tokens the expression left unread, and the "(" of the groups it opened.
    TokenCursor rest;
    std::size_t groupsOpened = 0;
    Abandoned abandoned = Abandoned::No;

    std::size_t add(ExprNode node) {
        nodes.push_back(std::move(node));
        return nodes.size() - 1;
    }
    ExprNode& operator[](std::size_t i) { return nodes[i]; }
    const ExprNode& operator[](std::size_t i) const { return nodes[i]; }
};

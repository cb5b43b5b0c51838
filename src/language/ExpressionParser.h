// ExpressionParser: reads the expression at the front of a statement's tokens into a tree,
// by the grammar of the language:
//
//   form                 reads                                       node
//   select ( C ) X       conditions `col op value` or `col value op`,  Select over X
//                        each but the last followed by one ","
//   project ( N ) X      names up to ")"                             Project over X
//   rename ( N ) X       names; a "," is skipped, the word after it    Rename over X
//                        is a name
//   name op Y            a stored relation, + - *, an operand        Union, Difference, Product
//   ( name op Y          a group: its first word is looked up as a     the same
//                        relation name; its ")" is never read
//   anything else        nothing                                     Empty
//
// X is a relation name or a group holding a whole expression (for project, a group whose
// first word is a relation name); Y is a relation name or such a group. A form reads one
// operator and leaves the rest unread. Where the tokens run out, the form is the empty
// result. Reading prints what the language prints as it reads: "Syntax error! The expression
// is nested too deeply." once past kMaxExpressionDepth levels, the malformed-condition
// message, the list syntax messages (which end the run with status 1) and a lookup's failure
// to find a group's first word; either of the first two makes the whole expression empty.
#pragma once

#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "ExpressionHints.h"
#include "ExpressionTree.h"
#include "Tokens.h"

// Expressions nested deeper than this many levels give the empty result.
constexpr int kMaxExpressionDepth = 1000;

ExpressionTree parseExpression(TokenCursor tokens, const DBEngine& engine, ExpressionHints& hints);

// A form or operator of the grammar as the console's help shows it.
struct FormHelp {
    std::string_view word;
    std::string_view form;
    std::string_view meaning;
    std::string_view example;
};
// Every form and operator, in the order of the grammar's tables.
std::vector<FormHelp> expressionForms();

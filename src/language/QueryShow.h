// QueryShow: the value of an expression, and the two statements that evaluate one, the query
// `X <- expression ;` and SHOW. An expression is read into a tree (ExpressionParser), its
// conditions resolved and the tree planned (Planner), and the tree evaluated (Executor).
// Values larger than memory and expressions nested too deeply give the empty result with a
// message; nothing here changes a stored relation except the query's own new one.
#pragma once

#include "ConditionText.h"
#include "DBEngine.h"
#include "ExpressionParser.h"
#include "Relation.h"
#include "Tokens.h"

// The value of an expression: the tokens left unread and the relation.
struct ExprResult {
    TokenCursor rest;
    Relation relation;
};

// The value of the expression at the front of the tokens and the tokens it left unread.
// Prints only the syntax, nesting and memory messages and what the operators and lookups print.
ExprResult expression(TokenCursor tokens, DBEngine& engine);
// Stores the value of the expression after "name <-" under that name.
TokenCursor query(TokenCursor tokens, DBEngine& engine);
// Prints the stored relation the first token names, or else the value of the expression.
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine);

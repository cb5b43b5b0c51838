// Statements: the statement table of the command language. One row per statement: its
// keyword, its handler, and whether its lines are written to database files. A line whose
// first word is a keyword goes to that row's handler with the tokens after the keyword; the
// second rule is the query: a line whose first word is no keyword and whose second word is
// "<-" goes to `query` whole. Any other line is not a valid statement. A logged line whose
// first word is no keyword (a query, or a line that failed) is written to database files.
#pragma once

#include <cstddef>
#include <string_view>

#include "DBEngine.h"
#include "Tokens.h"

// A handler reads the tokens it needs from the front and returns the tokens it left unread.
using StatementHandler = TokenCursor (*)(TokenCursor tokens, DBEngine& engine);

struct Statement {
    std::string_view keyword;
    StatementHandler handler;
    // Whether the statement's lines are written to a database file.
    bool written;
    // As the console's help shows it: the statement's form and an example.
    std::string_view form;
    std::string_view example;
};

extern const Statement kStatements[];
extern const std::size_t kStatementCount;

// The query rule's handler and the word that makes a line a query, as its second word.
extern const StatementHandler kQueryHandler;
inline constexpr std::string_view kQueryArrow = "<-";

// The row of the keyword, or nullptr for any other word.
const Statement* statementOf(std::string_view word);
// The row of the keyword the word spells in any case, or nullptr.
const Statement* statementIgnoringCase(std::string_view word);
// Whether a logged line goes into a database file, judged by its first word as tokenized.
bool writtenToDatabaseFile(std::string_view line, bool extended = false);

// Statements: the statement keywords of the command language, and which statements are part
// of a database file. The dispatcher gives each keyword its handler; the engine asks which
// logged lines a saved file keeps. A line whose first word is no keyword (a query, or a line
// that failed) is kept as well.
#pragma once

#include <cstddef>
#include <string_view>

struct StatementKeyword {
    std::string_view word;
    // Whether the statement's lines are written to a database file.
    bool written;
};

// Every keyword, in the dispatcher's order of handlers.
inline constexpr StatementKeyword kStatementKeywords[] = {
    {"INSERT", true}, {"CREATE", true}, {"DELETE", true}, {"UPDATE", true}, {"SHOW", false},
    {"EXIT", true},   {"OPEN", false},  {"SAVE", false},  {"CLOSE", true},
};
inline constexpr std::size_t kStatementCount = sizeof(kStatementKeywords) / sizeof(kStatementKeywords[0]);

// The position of the keyword in kStatementKeywords, or kStatementCount for any other word.
std::size_t statementIndex(std::string_view word);
// The position of the keyword the word spells in any case, or kStatementCount.
std::size_t statementIndexIgnoringCase(std::string_view word);
// Whether a logged line goes into a database file, judged by its first word as tokenized.
bool writtenToDatabaseFile(std::string_view line);

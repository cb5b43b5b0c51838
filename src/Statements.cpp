/*
 * Looks words up in the keyword table; an unknown word gives kStatementCount, and a line starting
 * with one counts as written.
 */
#include "Statements.h"

#include "Tokens.h"

std::size_t statementIndex(std::string_view word) {
    std::size_t i = 0;
    while (i < kStatementCount && kStatementKeywords[i].word != word) ++i;
    return i;
}

bool writtenToDatabaseFile(std::string_view line) {
    const std::size_t i = statementIndex(firstToken(line));
    return i == kStatementCount || kStatementKeywords[i].written;
}

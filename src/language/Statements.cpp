#include "Statements.h"

#include "DBEngine.h"
#include "Tokens.h"

std::size_t statementIndex(std::string_view word) {
    std::size_t i = 0;
    while (i < kStatementCount && kStatementKeywords[i].word != word) ++i;
    return i;
}

std::size_t statementIndexIgnoringCase(std::string_view word) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    std::size_t i = 0;
    for (; i < kStatementCount; ++i) {
        const std::string_view keyword = kStatementKeywords[i].word;
        if (keyword.size() != word.size()) continue;
        std::size_t j = 0;
        while (j < word.size() && upper(word[j]) == keyword[j]) ++j;
        if (j == word.size()) break;
    }
    return i;
}

bool writtenToDatabaseFile(std::string_view line) {
    const std::size_t i = statementIndex(firstToken(line));
    return i == kStatementCount || kStatementKeywords[i].written;
}

namespace {
// The engine's database files keep the lines this table says; set before main runs.
const bool kLinesRegistered = (setDatabaseFileLines(&writtenToDatabaseFile), true);
}  // namespace

#include "Statements.h"

#include "CreateInsertUpdateDelete.h"
#include "QueryShow.h"
#include "SaveOpenCloseExit.h"

const Statement kStatements[] = {
    {"INSERT", insertCMD, true}, {"CREATE", createCMD, true}, {"DELETE", deleteCMD, true},
    {"UPDATE", updateCMD, true}, {"SHOW", showCMD, false},    {"EXIT", exitCMD, true},
    {"OPEN", openCMD, false},    {"SAVE", saveCMD, false},    {"CLOSE", closeCMD, true},
};
const std::size_t kStatementCount = sizeof(kStatements) / sizeof(kStatements[0]);

const StatementHandler kQueryHandler = query;

const Statement* statementOf(std::string_view word) {
    for (const Statement& statement : kStatements) {
        if (statement.keyword == word) return &statement;
    }
    return nullptr;
}

const Statement* statementIgnoringCase(std::string_view word) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const Statement& statement : kStatements) {
        const std::string_view keyword = statement.keyword;
        if (keyword.size() != word.size()) continue;
        std::size_t j = 0;
        while (j < word.size() && upper(word[j]) == keyword[j]) ++j;
        if (j == word.size()) return &statement;
    }
    return nullptr;
}

bool writtenToDatabaseFile(std::string_view line) {
    const Statement* statement = statementOf(firstToken(line));
    return statement == nullptr || statement->written;
}

namespace {
// The engine's database files keep the lines this table says; set before main runs.
const bool kLinesRegistered = (setDatabaseFileLines(&writtenToDatabaseFile), true);
}  // namespace

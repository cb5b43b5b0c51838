/*
 * Finds a statement's row by scanning a small constant table, once with exact case and once
 * ignoring it. The exact lookup also decides which logged lines a database file keeps, and that
 * decision is handed to the engine during static initialization, so main makes no call for it.
 */
#include "Statements.h"

#include "CreateInsertUpdateDelete.h"
#include "ExtendedGrammar.h"
#include "QueryShow.h"
#include "SaveOpenCloseExit.h"

const Statement kStatements[] = {
    {"INSERT", insertCMD, true,
     "INSERT INTO name VALUES FROM ( value , ... ) ;  or  ... VALUES FROM RELATION expression ;",
     "INSERT INTO Food VALUES FROM ( \"Eggs\" , \"Soup\" , \"Fish\" ) ;"},
    {"CREATE", createCMD, true, "CREATE TABLE name ( column TYPE , ... ) PRIMARY KEY ( column , ... ) ;",
     "CREATE TABLE Pets ( name VARCHAR(20) , years INTEGER ) PRIMARY KEY ( name ) ;"},
    {"DELETE", deleteCMD, true, "DELETE FROM name WHERE ( condition ) ;  (read, not carried out)",
     "DELETE FROM Pets WHERE ( years > 10 ) ;"},
    {"UPDATE", updateCMD, true,
     "UPDATE name SET ( column = value , ... ) WHERE ( condition ) ;  (read, not carried out)",
     "UPDATE Pets SET ( years = 3 ) WHERE ( name = Joe ) ;"},
    {"SHOW", showCMD, false, "SHOW name ;  or  SHOW expression ;", "SHOW Food ;"},
    {"EXIT", exitCMD, true, "EXIT ;", "EXIT ;"},
    {"OPEN", openCMD, false, "OPEN name ;  (replays name.txt)", "OPEN db ;"},
    {"SAVE", saveCMD, false, "SAVE name ;  (writes name.txt)", "SAVE db ;"},
    {"CLOSE", closeCMD, true, "CLOSE name ;", "CLOSE Pets ;"},
};
// The header declares the array without its size, so the count is taken here, where the rows are
// visible, and follows any row added.
const std::size_t kStatementCount = sizeof(kStatements) / sizeof(kStatements[0]);

const StatementHandler kQueryHandler = query;

const Statement* statementOf(std::string_view word) {
    for (const Statement& statement : kStatements) {
        if (statement.keyword == word) return &statement;
    }
    return nullptr;
}

// Only the word is folded, so table keywords must stay upper case: "Show" finds SHOW. Folding
// covers a to z, whatever the locale.
const Statement* statementIgnoringCase(std::string_view word) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const Statement& statement : kStatements) {
        const std::string_view keyword = statement.keyword;
        // Equal lengths keep keyword[j] in range and stop "SHO" from matching SHOW.
        if (keyword.size() != word.size()) continue;
        std::size_t j = 0;
        while (j < word.size() && upper(word[j]) == keyword[j]) ++j;
        if (j == word.size()) return &statement;
    }
    return nullptr;
}

// The lookup is case-sensitive: with extended false, "SHOW Food ;" is left out, but "show Food ;"
// finds no row and is written.
bool writtenToDatabaseFile(std::string_view line, bool extended) {
    const Statement* statement = statementOf(extended ? extendedFirstWord(line) : firstToken(line));
    return statement == nullptr || statement->written;
}

namespace {
// The engine's database files keep the lines this table says; set before main runs.
const bool kLinesRegistered = (setDatabaseFileLines(&writtenToDatabaseFile), true);
}  // namespace

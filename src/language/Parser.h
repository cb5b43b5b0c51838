// Parser: the entry of every statement line and the dispatcher. parse logs one statement line,
// splits it once into views of the line and dispatches it: the final ";" is checked and the
// statement goes to its row of the statement table (Statements.h); par_line does the same for
// a token list already split. Typed lines, a script and OPEN's replay all come in here. This
// header also makes every handler reachable: the parse records (ParseRecords.h), the tokens
// (Tokens.h), expressions, queries and SHOW (QueryShow.h), CREATE TABLE, INSERT INTO, UPDATE
// and DELETE (CreateInsertUpdateDelete.h), and SAVE, OPEN, CLOSE and EXIT (SaveOpenCloseExit.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "CreateInsertUpdateDelete.h"
#include "DBEngine.h"
#include "ParseRecords.h"
#include "QueryShow.h"
#include "SaveOpenCloseExit.h"
#include "Tokens.h"

// Logs the line, splits it and dispatches it. Its statement is held to the memory budget: one
// that meets its end stops, changing nothing, and prints the memory message of its kind; a
// line whose words or log entry do not fit is reported as too long and not run.
void parse(std::string line, DBEngine& engine);
// The same for a line that the caller keeps alive during the call.
void parseLine(std::string_view line, DBEngine& engine);
// Checks the final ";" and hands the statement to its handler.
void par_line(TokenList tokens, DBEngine& engine);

// CreateInsertUpdateDelete: the statements that declare a table and change its rows.
// CREATE TABLE reads column declarations and an optional key list; INSERT INTO checks a row
// of values against the column types, or stores an expression's value; UPDATE and DELETE are
// read and checked for their form, and change nothing. Each handler receives the tokens after
// its keyword and returns the tokens it left unread.
#pragma once

#include "DBEngine.h"
#include "Tokens.h"

TokenCursor createCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor insertCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor updateCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor deleteCMD(TokenCursor tokens, DBEngine& engine);

// ExtendedGrammar: which grammar reads statements, and the statements of the extended grammar
// (`dbms -E`, `.extended on`) that lines have begun and not yet ended. The default grammar
// reads a line as one statement; the extended one gathers lines into statements (see
// ExtendedWords.h) and runs each through runExtendedStatement. Every level of replay gathers
// its own: a database file's statements end within the file.
#pragma once

#include <string>
#include <string_view>

#include "DBEngine.h"
#include "ExtendedWords.h"

bool extendedGrammar();
void setExtendedGrammar(bool on);

// The first word of a statement as the extended grammar splits it (empty for a quoted one).
std::string_view extendedFirstWord(std::string_view statement);

// The statement text gathered at the engine's current level of replay.
StatementText& openStatements(const DBEngine& engine);
// Whether a statement has begun at the current level and not ended.
bool extendedStatementOpen(const DBEngine& engine);
// The input of the current level ended: a statement begun and not ended is a syntax error at
// its end, and nothing of it is done.
void endExtendedInput(const DBEngine& engine);

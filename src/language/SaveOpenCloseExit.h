// SaveOpenCloseExit: the statements that act on the whole database. SAVE writes the logged
// statements to a database file, OPEN replays one through parse (refusing a file that cannot
// be read, is already being replayed, is nested too deeply or would exceed the replays one
// OPEN may begin, and stopping at Ctrl-C), CLOSE removes relations and EXIT ends the run.
// Each handler receives the tokens after its keyword.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "Tokens.h"

// Database files replayed one inside the other at most; an OPEN beyond them is refused.
constexpr std::size_t kMaxOpenNesting = 64;
// Replays one outermost OPEN begins at most, its own included; an OPEN beyond them is refused.
constexpr std::size_t kMaxReplaysPerOpen = 10000;

TokenCursor saveCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor openCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor closeCMD(TokenCursor tokens, DBEngine& engine);
[[noreturn]] TokenCursor exitCMD(TokenCursor tokens, DBEngine& engine);

// SAVE and OPEN of a name whatever the grammar that read it.
void saveDatabase(const std::string& name, DBEngine& engine);
void openDatabase(std::string_view name, DBEngine& engine);

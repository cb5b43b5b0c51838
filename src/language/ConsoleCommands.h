// ConsoleCommands: the console's own commands, lines that begin with a word starting with "."
// (`.help`, `.tables`, ...) and whose second word is not "<-" (so `.x <- Food ;` stays a
// query). A command needs no ";" (a final " ;" is allowed) and is one line. Commands are
// recognised by parse before the dispatcher, so typed lines, a script and OPEN's replay all
// reach them; they never enter the command log unless their row says so. One table holds every
// command with its arguments and one line of help; it feeds `.help`, the completion and the
// README. Messages go to standard output, each ending with a line end.
#pragma once

#include <cstddef>
#include <string_view>

#include "DBEngine.h"
#include "Tokens.h"

// What a command's code is handed: its arguments (the words after the command, without a
// final ";"), the whole line and the engine.
struct CommandCall {
    TokenCursor arguments;
    std::string_view line;
    DBEngine& engine;
};

struct ConsoleCommand {
    std::string_view name;       // with its "."
    std::string_view arguments;  // as `.help` shows them
    std::string_view help;       // one line
    void (*run)(const CommandCall& call);
};

extern const ConsoleCommand kConsoleCommands[];
extern const std::size_t kConsoleCommandCount;

// Whether the line's words make a console command.
bool isConsoleCommand(TokenCursor words);
// Runs the console command the words make; an unknown one prints
// "Unknown command: .x (type .help for the list)".
void runConsoleCommand(TokenCursor words, std::string_view line, DBEngine& engine);
// Prints a wrong argument's reason and the command's form; the run goes on.
void reportCommandUsage(const CommandCall& call, std::string_view reason);

// `.timer on`: every typed or scripted statement is followed by its run time.
bool timerOn();

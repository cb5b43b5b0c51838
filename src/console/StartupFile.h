// StartupFile: the console commands a run starts with, before the start-up product: the file
// --init names, or ~/.dbmsrc when standard input is a terminal. Blank lines and lines whose
// first word begins with "#" are skipped; any other line that is not a console command is
// reported and skipped. The commands go through parseLine as typed ones do, so no line of
// the file enters the command log or a database file.
#pragma once

#include <string>
#include <string_view>

#include "CommandLine.h"
#include "DBEngine.h"

// The start-up file of this run, or an empty text for none: --init's FILE whatever the input;
// without --init or --no-init, HOME/.dbmsrc when standard input is a terminal and `home` is
// neither null nor empty.
std::string startupFilePath(const CommandLine& command, bool inputIsTerminal, const char* home);

// What readStartupFile found.
enum class StartupRead { Read, Missing, Failed };
// Reads the whole file at `path` into `text`. Missing: no file of that name; Failed: it could
// not be read. For either, `reason` tells why (the system's text, or that it is a folder).
StartupRead readStartupFile(const std::string& path, std::string& text, std::string& reason);

// Runs the console commands of `text`, the start-up file read from `path`, in order. Reports
// every other line that is not skipped on standard error as
// "PATH:LINE: not a console command: TEXT", and an .import as
// "PATH:LINE: .import is not run from a start-up file", TEXT as a terminal is shown it.
void runStartupCommands(const std::string& path, std::string_view text, DBEngine& engine);

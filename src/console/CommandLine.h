// CommandLine: the program's arguments. Options may stand before or after the one FILE, "--"
// ends them, and "-" as FILE means standard input. One table of options feeds both the parser
// and the help text.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    // Help, version and a usage error take effect in the order they stand.
    Action action = Action::Run;
    bool quiet = false;
    // --grid and --csv: the last of them given is set, the other cleared. Neither: the layout
    // is the start-up file's, or blocks.
    bool grid = false;
    bool csv = false;
    bool extended = false;
    // --hints and --no-hints, the last of them given; Auto when neither is.
    enum class Hints { Auto, On, Off };
    Hints hints = Hints::Auto;
    // --init FILE and --no-init, the last of them given. Auto: ~/.dbmsrc when standard input
    // is a terminal; File: `initFile`, whatever the input; None: no start-up file.
    enum class Init { Auto, File, None };
    Init init = Init::Auto;
    std::string initFile;
    // The script FILE, when one is given; "-" is standard input.
    bool hasScript = false;
    std::string script;
    // For a usage error: what is wrong, without the program's name.
    std::string error;
};

CommandLine parseCommandLine(int argc, char* const argv[]);

// One option: how it is written, its line in the help text and what it sets. A new option is
// one more row of commandLineOptions().
struct CommandLineOption {
    char shortName;  // '\0' when there is none
    const char* longName;
    const char* argument;  // the argument's name in the help text; nullptr: the option takes none
    const char* text;      // the help line
    // Sets what the option stands for; `value` is its argument, nullptr when it takes none.
    void (*set)(CommandLine& command, const char* value);
};
// Every option, in the order the help text lists them.
const std::vector<CommandLineOption>& commandLineOptions();

// --help: usage, the options and a summary of the statements and expressions.
std::string helpText();
// --version: "dbms X.Y.Z" and how lines are read at a terminal, on two lines.
std::string versionText(bool lineEditing);

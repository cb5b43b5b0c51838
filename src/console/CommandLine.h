// CommandLine: the program's arguments. Options may stand before or after the one FILE, "--"
// ends them, and "-" as FILE means standard input. The help text lists the options from the
// same table the parser reads.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    // Help, version and a usage error take effect in the order they stand.
    Action action = Action::Run;
    bool quiet = false;
    bool grid = false;
    // --hints and --no-hints, the last of them given; Auto when neither is.
    enum class Hints { Auto, On, Off };
    Hints hints = Hints::Auto;
    // The script FILE, when one is given; "-" is standard input.
    bool hasScript = false;
    std::string script;
    // For a usage error: what is wrong, without the program's name.
    std::string error;
};

CommandLine parseCommandLine(int argc, char* const argv[]);

// One option as the help text and the manual page list it.
struct OptionHelp {
    char shortName;  // '\0' when there is none
    const char* longName;
    const char* text;
};
const std::vector<OptionHelp>& optionHelp();

// --help: usage, the options and a summary of the statements and expressions.
std::string helpText();
// --version: "dbms X.Y.Z" and how lines are read at a terminal, on two lines.
std::string versionText(bool lineEditing);

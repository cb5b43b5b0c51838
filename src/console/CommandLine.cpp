#include "CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#ifndef DBMS_VERSION
#error "DBMS_VERSION is defined by the build from the project's version"
#endif

namespace {

// Every option, one row each.
const std::vector<CommandLineOption> kOptions = {
    {'q', "quiet", nullptr, "no start-up product, prompts or dispatch notices",
     [](CommandLine& command, const char*) { command.quiet = true; }},
    {'\0', "grid", nullptr, "SHOW prints relations as rows under a header",
     [](CommandLine& command, const char*) {
         command.grid = true;
         command.csv = false;
     }},
    {'\0', "csv", nullptr, "SHOW prints relations as CSV with a header",
     [](CommandLine& command, const char*) {
         command.csv = true;
         command.grid = false;
     }},
    {'E', "extended", nullptr, "the extended grammar: precedence, join, intersect, /",
     [](CommandLine& command, const char*) { command.extended = true; }},
    {'\0', "hints", nullptr, "explain silent results on standard error (at a terminal: on)",
     [](CommandLine& command, const char*) { command.hints = CommandLine::Hints::On; }},
    {'\0', "no-hints", nullptr, "give no hints, also at a terminal",
     [](CommandLine& command, const char*) { command.hints = CommandLine::Hints::Off; }},
    {'\0', "init", "FILE", "start-up commands from FILE (at a terminal: ~/.dbmsrc)",
     [](CommandLine& command, const char* file) {
         command.init = CommandLine::Init::File;
         command.initFile = file;
     }},
    {'\0', "no-init", nullptr, "read no start-up file",
     [](CommandLine& command, const char*) { command.init = CommandLine::Init::None; }},
    {'h', "help", nullptr, "print this help and exit",
     [](CommandLine& command, const char*) { command.action = CommandLine::Action::Help; }},
    {'V', "version", nullptr, "print the version and exit",
     [](CommandLine& command, const char*) { command.action = CommandLine::Action::Version; }},
};

// Where the options' texts begin in the help; the text of an option written wider stands two
// blanks after it, so that a long option leaves the others where they are.
constexpr std::size_t kHelpColumn = 18;

// What getopt_long returns for the option in row `row`: its short name, or a code past every
// character for an option without one.
int optionCode(std::size_t row) {
    return kOptions[row].shortName != '\0' ? kOptions[row].shortName : 256 + static_cast<int>(row);
}

// The table as getopt_long reads it: the short names, after "-" (operands are handed over in
// order, wherever they stand) and ":" (a missing argument is told apart), and the long options.
std::string shortOptions() {
    std::string letters = "-:";
    for (const CommandLineOption& option : kOptions) {
        if (option.shortName == '\0') continue;
        letters += option.shortName;
        if (option.argument != nullptr) letters += ':';
    }
    return letters;
}

std::vector<struct option> longOptions() {
    std::vector<struct option> options;
    for (std::size_t row = 0; row < kOptions.size(); ++row) {
        const int argument = kOptions[row].argument != nullptr ? required_argument : no_argument;
        options.push_back({kOptions[row].longName, argument, nullptr, optionCode(row)});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The text of a long option as written, without any "=value".
std::string longOptionName(std::string_view written) {
    return std::string(written.substr(0, written.find('=')));
}

// What is wrong with the option getopt_long refused in `written`.
std::string refusedOption(std::string_view written, int shortName) {
    if (written.size() > 2 && written.substr(0, 2) == "--") {
        const std::string name = longOptionName(written);
        if (shortName != 0) return "option '" + name + "' doesn't allow an argument";
        std::size_t matches = 0;
        for (const CommandLineOption& option : kOptions) {
            if (std::strncmp(option.longName, name.c_str() + 2, name.size() - 2) == 0) ++matches;
        }
        if (matches > 1) return "option '" + name + "' is ambiguous";
        return "unrecognized option '" + name + "'";
    }
    return std::string("invalid option -- '") + static_cast<char>(shortName) + "'";
}

// What is wrong with the option in `written` that getopt_long found without its argument.
std::string missingArgument(std::string_view written, int shortName) {
    if (written.size() > 2 && written.substr(0, 2) == "--") {
        return "option '" + longOptionName(written) + "' requires an argument";
    }
    return std::string("option requires an argument -- '") + static_cast<char>(shortName) + "'";
}

// Takes one operand: the script, or a usage error when there is one already.
void takeOperand(CommandLine& command, const char* operand) {
    if (command.action != CommandLine::Action::Run) return;
    if (command.hasScript) {
        command.action = CommandLine::Action::UsageError;
        command.error = std::string("extra operand '") + operand + "': at most one FILE";
        return;
    }
    command.hasScript = true;
    command.script = operand;
}

}  // namespace

CommandLine parseCommandLine(int argc, char* const argv[]) {
    CommandLine command;
    // getopt_long starts afresh at optind 0; it prints nothing itself. The leading "-" hands
    // over operands in order, wherever they stand, so that options may follow FILE.
    optind = 0;
    opterr = 0;
    const std::string letters = shortOptions();
    const std::vector<struct option> options = longOptions();
    for (;;) {
        if (command.action != CommandLine::Action::Run) break;
        // The argument getopt_long reads next: within a group of short options it stays the
        // group, so a refused letter is reported from the argument that holds it.
        const int reading = std::max(optind, 1);
        const int got = getopt_long(argc, argv, letters.c_str(), options.data(), nullptr);
        if (got == -1) break;
        if (got == 1) {
            takeOperand(command, optarg);
            continue;
        }
        std::size_t row = 0;
        while (row < kOptions.size() && optionCode(row) != got) ++row;
        if (row < kOptions.size()) {
            kOptions[row].set(command, kOptions[row].argument != nullptr ? optarg : nullptr);
            continue;
        }
        command.action = CommandLine::Action::UsageError;
        command.error =
            got == ':' ? missingArgument(argv[reading], optopt) : refusedOption(argv[reading], optopt);
    }
    // After "--" every argument is an operand.
    if (command.action == CommandLine::Action::Run) {
        for (int i = optind; i < argc; ++i) takeOperand(command, argv[i]);
    }
    return command;
}

const std::vector<CommandLineOption>& commandLineOptions() { return kOptions; }

std::string helpText() {
    std::string text =
        "Usage: dbms [OPTION]... [FILE]\n"
        "A relational database console: reads statements, one a line, from FILE (a\n"
        "script; - or none: standard input) and answers on standard output.\n"
        "\n";
    for (const CommandLineOption& option : kOptions) {
        std::string line = "  ";
        line += option.shortName != '\0' ? std::string("-") + option.shortName + ", " : "    ";
        line += "--";
        line += option.longName;
        if (option.argument != nullptr) line += std::string("=") + option.argument;
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        text += line + option.text + "\n";
    }
    text +=
        "\n"
        "Statements (every word, parenthesis, comma and the final ; between blanks):\n"
        "  CREATE TABLE T ( a INTEGER , b VARCHAR(20) ) PRIMARY KEY ( a ) ;\n"
        "  INSERT INTO T VALUES FROM ( 1 , \"x\" ) ;  ... FROM RELATION expression ;\n"
        "  R <- expression ;        SHOW T ;        SHOW expression ;\n"
        "  UPDATE T SET ( a = 2 ) WHERE ( a 1 = ) ;        DELETE FROM T ;\n"
        "  SAVE db ;  (to db.txt)   OPEN db ;  (replays db.txt)   CLOSE T ;   EXIT ;\n"
        "Expressions (A is a relation name; a right operand may be a group ( ... )):\n"
        "  A + B  union        A - B  difference        A * B  cross product\n"
        "  project ( a b ) A   rename ( x y ) A   select ( column op value ... ) R\n";
    return text;
}

std::string versionText(bool lineEditing) {
    return std::string("dbms ") + DBMS_VERSION +
           "\nline editing: " + (lineEditing ? "libedit" : "not built in") + "\n";
}

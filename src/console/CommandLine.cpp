#include "CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#ifndef DBMS_VERSION
#error "DBMS_VERSION is defined by the build from the project's version"
#endif

namespace {

// What getopt_long returns for an option without a short name.
enum : int { kGridOption = 256, kHintsOption, kNoHintsOption };

const std::vector<OptionHelp> kOptionHelp = {
    {'q', "quiet", "no start-up product, prompts or dispatch notices"},
    {'\0', "grid", "SHOW prints relations as rows under a header"},
    {'\0', "hints", "explain silent results on standard error (at a terminal: on)"},
    {'\0', "no-hints", "give no hints, also at a terminal"},
    {'h', "help", "print this help and exit"},
    {'V', "version", "print the version and exit"},
};

const struct option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"grid", no_argument, nullptr, kGridOption},
    {"hints", no_argument, nullptr, kHintsOption},
    {"no-hints", no_argument, nullptr, kNoHintsOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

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
        for (const struct option* o = kLongOptions; o->name != nullptr; ++o) {
            if (std::strncmp(o->name, name.c_str() + 2, name.size() - 2) == 0) ++matches;
        }
        if (matches > 1) return "option '" + name + "' is ambiguous";
        return "unrecognized option '" + name + "'";
    }
    return std::string("invalid option -- '") + static_cast<char>(shortName) + "'";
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
    for (;;) {
        if (command.action != CommandLine::Action::Run) break;
        // The argument getopt_long reads next: within a group of short options it stays the
        // group, so a refused letter is reported from the argument that holds it.
        const int reading = std::max(optind, 1);
        const int got = getopt_long(argc, argv, "-qhV", kLongOptions, nullptr);
        if (got == -1) break;
        switch (got) {
            case 1:
                takeOperand(command, optarg);
                break;
            case 'q':
                command.quiet = true;
                break;
            case kGridOption:
                command.grid = true;
                break;
            case kHintsOption:
                command.hints = CommandLine::Hints::On;
                break;
            case kNoHintsOption:
                command.hints = CommandLine::Hints::Off;
                break;
            case 'h':
                command.action = CommandLine::Action::Help;
                break;
            case 'V':
                command.action = CommandLine::Action::Version;
                break;
            default:
                command.action = CommandLine::Action::UsageError;
                command.error = refusedOption(argv[reading], optopt);
                break;
        }
    }
    // After "--" every argument is an operand.
    if (command.action == CommandLine::Action::Run) {
        for (int i = optind; i < argc; ++i) takeOperand(command, argv[i]);
    }
    return command;
}

const std::vector<OptionHelp>& optionHelp() { return kOptionHelp; }

std::string helpText() {
    std::string text =
        "Usage: dbms [OPTION]... [FILE]\n"
        "A relational database console: reads statements, one a line, from FILE (a\n"
        "script; - or none: standard input) and answers on standard output.\n"
        "\n";
    // The texts stand in one column, two blanks after the longest option.
    std::size_t width = 0;
    for (const OptionHelp& option : kOptionHelp) width = std::max(width, std::strlen(option.longName));
    width += 10;
    for (const OptionHelp& option : kOptionHelp) {
        std::string line = "  ";
        line += option.shortName != '\0' ? std::string("-") + option.shortName + ", " : "    ";
        line += "--";
        line += option.longName;
        line.resize(width, ' ');
        text += line + option.text + "\n";
    }
    text +=
        "\n"
        "Statements (every word, parenthesis, comma and the final ; between blanks):\n"
        "  CREATE TABLE T ( a INTEGER , b VARCHAR(20) ) PRIMARY KEY ( a ) ;\n"
        "  INSERT INTO T VALUES FROM ( 1 , \"x\" ) ;\n"
        "  INSERT INTO T VALUES FROM RELATION expression ;\n"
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

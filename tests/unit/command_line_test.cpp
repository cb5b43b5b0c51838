// The command line: how arguments are read, the help text and the manual page, and what the
// built console does with them (standard output, standard error and exit status).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "test_support.h"

namespace {

using Action = CommandLine::Action;

// Passes the words to the parser the way main receives them: a program name in front and a null
// pointer after the last argument. The vector is taken by value because the parser wants writable
// char pointers, which then point into this function's own copy.
CommandLine parsed(std::vector<std::string> words) {
    words.insert(words.begin(), "dbms");
    std::vector<char*> argv;
    // The pointers are collected only after "dbms" has been inserted, since an insertion can move
    // the strings and leave earlier pointers dangling. The argument count passed on comes from
    // words, so it leaves out the closing null.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(words.size()), argv.data());
}

// One command line and all that the parser should report for it. An empty error means the line is
// accepted.
struct ParseCase {
    std::vector<std::string> words;
    Action action;
    bool quiet;
    bool grid;
    const char* script;  // nullptr: none
    const char* error;
};

TEST(CommandLine, ReadsOptionsOperandsAndUsageErrors) {
    // Parsing stops at the first help, version or faulty option, and what was read before it is
    // kept. So "--help --bogus" is Help while "--bogus --help" is an error, and "--grid -xq" keeps
    // grid but never reaches the q. A unique prefix such as "--qu" counts as the full option, and
    // after "--" even "-q" is an operand.
    const ParseCase cases[] = {
        {{}, Action::Run, false, false, nullptr, ""},
        {{"-q"}, Action::Run, true, false, nullptr, ""},
        {{"--quiet", "--grid"}, Action::Run, true, true, nullptr, ""},
        {{"--qu"}, Action::Run, true, false, nullptr, ""},
        {{"f.dbms", "-q", "--grid"}, Action::Run, true, true, "f.dbms", ""},
        {{"-"}, Action::Run, false, false, "-", ""},
        {{"--", "-q"}, Action::Run, false, false, "-q", ""},
        {{"-q", "--", "--grid"}, Action::Run, true, false, "--grid", ""},
        {{"-h"}, Action::Help, false, false, nullptr, ""},
        {{"--help", "--bogus"}, Action::Help, false, false, nullptr, ""},
        {{"-V"}, Action::Version, false, false, nullptr, ""},
        {{"x", "--version"}, Action::Version, false, false, "x", ""},
        {{"-qV"}, Action::Version, true, false, nullptr, ""},
        {{"--bogus", "--help"}, Action::UsageError, false, false, nullptr, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, Action::UsageError, false, false, nullptr, "unrecognized option '--bogus'"},
        {{"-x"}, Action::UsageError, false, false, nullptr, "invalid option -- 'x'"},
        {{"-qx"}, Action::UsageError, true, false, nullptr, "invalid option -- 'x'"},
        {{"--grid", "-xq"}, Action::UsageError, false, true, nullptr, "invalid option -- 'x'"},
        {{"--grid=yes"},
         Action::UsageError,
         false,
         false,
         nullptr,
         "option '--grid' doesn't allow an argument"},
        {{"a", "b"}, Action::UsageError, false, false, "a", "extra operand 'b': at most one FILE"},
        {{"a", "--", "-"}, Action::UsageError, false, false, "a", "extra operand '-': at most one FILE"},
    };
    for (const ParseCase& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += " " + w;
        SCOPED_TRACE("dbms" + words);
        const CommandLine got = parsed(c.words);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.quiet, c.quiet);
        EXPECT_EQ(got.grid, c.grid);
        // The flag is checked apart from the text, so having no script is told from having one;
        // without a script the text must be empty.
        EXPECT_EQ(got.hasScript, c.script != nullptr);
        EXPECT_EQ(got.script, c.script != nullptr ? c.script : "");
        EXPECT_EQ(got.error, c.error);
    }
}

// Holds no expected action, because the test derives it from error.
struct LayoutAndStartupCase {
    std::vector<std::string> words;
    bool grid;
    bool csv;
    CommandLine::Init init;
    const char* initFile;
    const char* error;
};

TEST(CommandLine, ReadsTheLayoutAndTheStartupFile) {
    using Init = CommandLine::Init;
    // The later of two rival options wins: "--grid --csv" gives csv alone, the reverse order grid
    // alone. "--init a --no-init" ends as None yet initFile still holds "a", so init must be
    // consulted before the name is used.
    const LayoutAndStartupCase cases[] = {
        {{}, false, false, Init::Auto, "", ""},
        {{"--csv"}, false, true, Init::Auto, "", ""},
        {{"--grid", "--csv"}, false, true, Init::Auto, "", ""},
        {{"--csv", "--grid"}, true, false, Init::Auto, "", ""},
        {{"--init", "rc"}, false, false, Init::File, "rc", ""},
        {{"--init=rc", "script"}, false, false, Init::File, "rc", ""},
        {{"--ini", "-"}, false, false, Init::File, "-", ""},
        {{"--init", "a", "--no-init"}, false, false, Init::None, "a", ""},
        {{"--no-init", "--init", "b"}, false, false, Init::File, "b", ""},
        {{"--init"}, false, false, Init::Auto, "", "option '--init' requires an argument"},
        {{"--no"}, false, false, Init::Auto, "", "option '--no' is ambiguous"},
        {{"--csv=1"}, false, false, Init::Auto, "", "option '--csv' doesn't allow an argument"},
        {{"--no-init=x"}, false, false, Init::Auto, "", "option '--no-init' doesn't allow an argument"},
    };
    for (const LayoutAndStartupCase& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += " " + w;
        SCOPED_TRACE("dbms" + words);
        const CommandLine got = parsed(c.words);
        // An empty error string stands for a line that should run; any text stands for a usage
        // error.
        EXPECT_EQ(got.action, *c.error == '\0' ? Action::Run : Action::UsageError);
        EXPECT_EQ(got.grid, c.grid);
        EXPECT_EQ(got.csv, c.csv);
        EXPECT_EQ(got.init, c.init);
        EXPECT_EQ(got.initFile, c.initFile);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(CommandLine, HelpFitsA24By80Screen) {
    const std::string help = helpText();
    // Fatal on failure, because calling back() on an empty string in the next check would be
    // undefined.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    const std::vector<std::string> lines = linesOf(help);
    EXPECT_LE(lines.size(), 24u);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        // The empty test has to come first, as blank lines are allowed and have no last character
        // to look at.
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
    }
    for (const char* form : {"select ( column op value ... ) R", "project (", "rename (", "CREATE TABLE",
                             "INSERT INTO", "SHOW", "SAVE", "OPEN", "CLOSE", "EXIT", "UPDATE", "DELETE"}) {
        EXPECT_NE(help.find(form), std::string::npos) << form;
    }
}

// Walks the parser's own option table, so an option added there fails this test until both the
// help and the manual page mention it.
TEST(CommandLine, EveryOptionIsInTheHelpAndTheManualPage) {
    const std::string help = helpText();
    const std::string manual = readFile(DBMS_MAN_PAGE);
    ASSERT_FALSE(manual.empty()) << DBMS_MAN_PAGE;
    // The version macro must be a string literal, since it is joined to "dbms " at compile time.
    EXPECT_NE(manual.find("dbms " DBMS_VERSION_TEXT), std::string::npos)
        << "the manual page names the version";
    for (const CommandLineOption& option : commandLineOptions()) {
        const std::string longName = std::string("--") + option.longName;
        EXPECT_NE(help.find(longName), std::string::npos) << longName;
        // The manual is searched as roff source, not as rendered text, and there each hyphen is
        // written as \-. The option grid is therefore looked for as \-\-grid.
        EXPECT_NE(manual.find(std::string("\\-\\-") + option.longName), std::string::npos) << longName;
        // A zero character marks an option that has only a long name.
        if (option.shortName != '\0') {
            const std::string shortName = std::string("-") + option.shortName + ", " + longName;
            EXPECT_NE(help.find(shortName), std::string::npos) << shortName;
            // The two names must stand together in the source, in the form \-q ", " \-\-quiet, so
            // changing the macro layout of the page breaks this search.
            EXPECT_NE(manual.find(std::string("\\-") + option.shortName + " \", \" \\-\\-" + option.longName),
                      std::string::npos)
                << shortName;
        }
    }
}

// One run of the built console with these arguments and nothing on standard input.
struct ConsoleRun {
    std::string out;
    std::string err;
    // Stays outside the range 0 to 255 of real exit statuses, so it cannot be taken for one.
    int status = -1;
};

// Output goes to files instead of pipes, so the child cannot block on a full pipe while the parent
// waits for it to end before reading. Calls within one process share the same two paths and must
// therefore run one after another.
ConsoleRun runConsole(std::vector<std::string> args) {
    ConsoleRun run;
    // Tests run in parallel processes: the files carry the process id.
    const std::string stem = testing::TempDir() + "dbms-command-line-" + std::to_string(getpid());
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";
    args.insert(args.begin(), DBMS_PROGRAM);
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Leaves with _exit so that the child does not flush stdio buffers or run exit handlers
        // copied from the test process. The codes 126 and 127 differ from the 0 and 2 that the
        // tests expect, so a failed setup shows up as a wrong status.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& word : args) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execv(DBMS_PROGRAM, argv.data());
        // Reached only when execv fails, since a successful call does not return.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code has meaning only after a normal exit; a child ended by a signal is reported as
    // -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int out = open(outPath.c_str(), O_RDONLY);
    int err = open(errPath.c_str(), O_RDONLY);
    run.out = readDescriptor(out);
    run.err = readDescriptor(err);
    close(out);
    close(err);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

TEST(ConsoleArguments, VersionIsTwoLines) {
    for (const char* option : {"--version", "-V"}) {
        const ConsoleRun run = runConsole({option});
        EXPECT_EQ(run.status, 0);
        // The second line depends on how the program was built, so the expected text follows the
        // same build setting.
        EXPECT_EQ(run.out, std::string("dbms " DBMS_VERSION_TEXT "\nline editing: ") +
                               (DBMS_LINE_EDITING ? "libedit" : "not built in") + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(ConsoleArguments, HelpGoesToStandardOutput) {
    const ConsoleRun run = runConsole({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, helpText());
    EXPECT_EQ(run.err, "");
}

TEST(ConsoleArguments, UsageErrorsGoToStandardErrorWithStatus2) {
    const char* const tryHelp = "Try 'dbms --help'.\n";
    // Each message is listed without the closing hint, which is the same for all and is added in
    // the comparison.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "dbms: unrecognized option '--bogus'\n"},
        {{"-z", "x"}, "dbms: invalid option -- 'z'\n"},
        {{"--quiet=1"}, "dbms: option '--quiet' doesn't allow an argument\n"},
        {{"one", "two"}, "dbms: extra operand 'two': at most one FILE\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const ConsoleRun run = runConsole(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, message + tryHelp);
    }
}

TEST(ConsoleArguments, AScriptThatCannotBeReadIsRefusedBeforeAnythingIsPrinted) {
    const std::string missing = testing::TempDir() + "dbms-no-such-script-" + std::to_string(getpid());
    // Removes a leftover from an earlier process that had the same id; failure is expected when
    // there is none.
    unlink(missing.c_str());
    const std::string folder = testing::TempDir();
    // A directory can usually be opened for reading and fails only on the read itself, so a
    // successful open is not enough to accept a path. The last path fails because its parent does
    // not exist.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "No such file or directory"},
        {folder, "Is a directory"},
        {missing + ".txt/x", "No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        const ConsoleRun run = runConsole({"-q", path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Status 2 is shared with usage errors, but here no "Try" line follows.
        EXPECT_EQ(run.err, "dbms: cannot read " + path + ": " + reason + "\n");
    }
}

TEST(ConsoleArguments, AStartupFileThatCannotBeReadIsRefusedBeforeAnythingIsPrinted) {
    const std::string missing = testing::TempDir() + "dbms-no-such-init-" + std::to_string(getpid());
    unlink(missing.c_str());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "No such file or directory"},
        {testing::TempDir(), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // Runs without -q, so the empty output expected below cannot be credited to quiet mode.
        const ConsoleRun run = runConsole({"--init", path});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "dbms: cannot read " + path + ": " + reason + "\n");
    }
}

}  // namespace

// The start-up file: which file a run reads, and what its lines do. Console commands run as
// typed ones do, blank lines and "#" lines are skipped, and every other line is reported on
// standard error and skipped; no line of the file enters the command log.
#include <gtest/gtest.h>

#include <string>

#include "CommandLine.h"
#include "DBEngine.h"
#include "OutputMode.h"
#include "SampleData.h"
#include "StartupFile.h"
#include "test_support.h"

namespace {

using Init = CommandLine::Init;

struct PathCase {
    Init init;
    const char* initFile;
    bool terminal;
    const char* home;  // nullptr: HOME is not set
    const char* expected;
};

TEST(StartupFile, InitNamesTheFileAndAtATerminalTheHomeFolderDoes) {
    const PathCase cases[] = {
        {Init::Auto, "", true, "/home/ann", "/home/ann/.dbmsrc"},
        {Init::Auto, "", false, "/home/ann", ""},
        {Init::Auto, "", true, nullptr, ""},
        {Init::Auto, "", true, "", ""},
        {Init::File, "rc", false, "/home/ann", "rc"},
        {Init::File, "rc", true, nullptr, "rc"},
        {Init::None, "", true, "/home/ann", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string("file ") + c.initFile + (c.terminal ? ", at a terminal" : "") + ", HOME " +
                     (c.home != nullptr ? c.home : "unset"));
        CommandLine command;
        command.init = c.init;
        command.initFile = c.initFile;
        EXPECT_EQ(startupFilePath(command, c.terminal, c.home), c.expected);
    }
}

// Keeps the output mode of the run around a test that changes it.
class SavedOutputMode {
public:
    SavedOutputMode() : saved(outputMode()) {}
    ~SavedOutputMode() { setOutputMode(saved); }
    SavedOutputMode(const SavedOutputMode&) = delete;
    SavedOutputMode& operator=(const SavedOutputMode&) = delete;

private:
    OutputMode saved;
};

TEST(StartupFile, RunsItsCommandsAndReportsEveryOtherLine) {
    const SavedOutputMode restored;
    DBEngine engine;
    loadSampleRelations(engine);
    const std::string text =
        "# the layout\n"
        "\n"
        "   \t\n"
        ".mode grid\r\n"
        "SHOW Food ;\n"
        "  # indented comment\n"
        ".x <- Food ;\n"
        ".tables\n"
        ".import - T\n"
        "a\n"
        "CLOSE\tFood\x01 ;\r\n"
        ".nosuch\n"
        ".mode";
    CoutCapture out;
    CerrCapture err;
    runStartupCommands("rc", text, engine);
    EXPECT_EQ(err.text(),
              "rc:5: not a console command: SHOW Food ;\n"
              "rc:7: not a console command: .x <- Food ;\n"
              "rc:9: .import is not run from a start-up file\n"
              "rc:10: not a console command: a\n"
              "rc:11: not a console command: CLOSE\\x09Food\\x01 ;\n");
    EXPECT_EQ(out.text(),
              "Food  3 columns  3 rows\n"
              "MoarFood  2 columns  2 rows\n"
              "Unknown command: .nosuch (type .help for the list)\n"
              ".mode: one of blocks, grid or csv. Usage: .mode blocks|grid|csv\n");
    EXPECT_TRUE(outputMode().grid);
    EXPECT_EQ(engine.commandsRef().size(), 0u) << "no line of a start-up file enters the command log";
    EXPECT_EQ(engine.relationsRef().size(), 2u);
}

}  // namespace

// The README's table of console commands and the manual page name every row of the command
// table, the README with the row's arguments and help as `.help` prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ConsoleCommands.h"
#include "test_support.h"

namespace {

// The README of the source tree this test was built from.
std::string readme() {
    return readFile(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md");
}

// The line of the README's table whose first cell is `usage`, with "|" escaped as "\|".
std::string tableRow(const std::string& text, std::string usage) {
    for (std::size_t at = usage.find('|'); at != std::string::npos; at = usage.find('|', at + 2)) {
        usage.insert(at, "\\");
    }
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("| `" + usage + "` | ", 0) == 0) return line;
    }
    return std::string();
}

TEST(ConsoleCommandDocs, EveryCommandIsInTheReadmeTableAndTheManualPage) {
    const std::string text = readme();
    const std::string manual = readFile(DBMS_MAN_PAGE);
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(manual.empty());
    for (std::size_t i = 0; i < kConsoleCommandCount; ++i) {
        const ConsoleCommand& command = kConsoleCommands[i];
        const std::string name(command.name);
        SCOPED_TRACE(name);
        std::string usage = name;
        if (!command.arguments.empty()) usage += " " + std::string(command.arguments);
        std::string row = tableRow(text, usage);
        ASSERT_FALSE(row.empty()) << "no row | `" << usage << "` | in the README";
        // The help as the README writes it, its code spans marked.
        row.erase(std::remove(row.begin(), row.end(), '`'), row.end());
        const std::string help = row.substr(row.find(" | ") + 3);
        EXPECT_EQ(help, std::string(command.help) + " |");
        EXPECT_TRUE(manual.find(".B " + name + "\n") != std::string::npos ||
                    manual.find(".BR " + name + " ") != std::string::npos)
            << "the manual page has no entry " << name;
    }
}

}  // namespace

// `.timer on`: every statement is followed by one line of its run time, real, user and system
// seconds with three decimals; commands and replayed lines are not timed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

// Whether `text` at `at` holds digits, a point and three digits; moves past them.
bool readSeconds(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start || at >= text.size() || text[at] != '.') return false;
    ++at;
    for (int i = 0; i < 3; ++i, ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    }
    return true;
}

// The text with every well-formed run time line written "Run Time\n".
std::string withRunTimesMarked(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        std::size_t at = 0;
        bool shaped = true;
        for (const std::string_view part : {"Run Time: real ", " user ", " sys "}) {
            shaped = shaped && line.substr(at, part.size()) == part;
            at += part.size();
            shaped = shaped && readSeconds(line, at);
        }
        out += shaped && line.substr(at) == "\n" ? std::string_view("Run Time\n") : line;
        start = end;
    }
    return out;
}

TEST(ConsoleTimer, EachStatementIsFollowedByItsRunTime) {
    TemporaryFolder folder;
    writeFile("db.txt", "X <- project ( Lunch ) Food ;\nY <- Food * MoarFood ;\n");
    DBEngine engine;
    loadSampleRelations(engine);
    const std::string printed = printedBy(engine, {".timer on", "OPEN db ;", ".tables", "bogus <- Food ;",
                                                   ".timer off", "Z <- Food * MoarFood ;"});
    EXPECT_EQ(withRunTimesMarked(printed),
              "\nPassing the following arguments to dbEngine: \nCommand: OPEN\n"
              "Passing query to dbEngine.\nPassing query to dbEngine.\nRun Time\n"
              "Food  3 columns  3 rows\nMoarFood  2 columns  2 rows\n"
              "X  1 column  3 rows\nY  5 columns  6 rows\n"
              "Passing query to dbEngine.\nRun Time\nPassing query to dbEngine.\n");
    EXPECT_EQ(withRunTimesMarked("Run Time: real 1.5 user 0.000 sys 0.000\n"),
              "Run Time: real 1.5 user 0.000 sys 0.000\n");
}

}  // namespace

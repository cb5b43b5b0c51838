// `.timer on`: every statement is followed by one line of its run time, real, user and system
// seconds with three decimals; commands and replayed lines are not timed.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "DBEngine.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

TEST(ConsoleTimer, EachStatementIsFollowedByItsRunTime) {
    TemporaryFolder folder;
    writeFile("db.txt", "X <- project ( Lunch ) Food ;\nY <- Food * MoarFood ;\n");
    DBEngine engine;
    loadSampleRelations(engine);
    const std::string printed = printedBy(engine, {".timer on", "OPEN db ;", ".tables", "bogus <- Food ;",
                                                   ".timer off", "Z <- Food * MoarFood ;"});
    const std::string time =
        R"(Run Time: real [0-9]+\.[0-9]{3} user [0-9]+\.[0-9]{3} sys [0-9]+\.[0-9]{3}\n)";
    const std::regex expected(R"(\nPassing the following arguments to dbEngine: \nCommand: OPEN\n)"
                              R"(Passing query to dbEngine\.\nPassing query to dbEngine\.\n)" +
                              time +
                              "Food  3 columns  3 rows\nMoarFood  2 columns  2 rows\n"
                              R"(X  1 column  3 rows\nY  5 columns  6 rows\n)"
                              R"(Passing query to dbEngine\.\n)" +
                              time + R"(Passing query to dbEngine\.\n)");
    EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
}

}  // namespace

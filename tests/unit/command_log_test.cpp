#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLog.h"
#include "DBEngine.h"

namespace {

// Lines of every length class the log stores differently: empty, short, just below and
// above a block's share, and longer than a whole block.
std::vector<std::string> sampleLines() {
    return {
        "",
        "CREATE TABLE A ( a INTEGER ) ;",
        std::string(1, '\r'),
        std::string((1 << 18) - 1, 'a'),
        std::string(1 << 18, 'b'),
        "INSERT INTO A VALUES FROM ( 1 ) ;",
        std::string((1 << 20) + 3, 'c'),
        "   ",
        "SHOW A ;",
    };
}

}  // namespace

TEST(CommandLogBlocks, KeepsEveryLineExactlyInOrder) {
    CommandLog log;
    const std::vector<std::string> lines = sampleLines();
    for (const std::string& line : lines) log.append(line);
    ASSERT_EQ(log.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(log[i], lines[i]) << "entry " << i;
    }
    EXPECT_EQ(log.lines(), lines);
}

TEST(CommandLogBlocks, EarlierEntriesSurviveManyLaterOnes) {
    CommandLog log;
    for (int i = 0; i < 100000; ++i) log.append("INSERT INTO A VALUES FROM ( " + std::to_string(i) + " ) ;");
    ASSERT_EQ(log.size(), 100000u);
    EXPECT_EQ(log[0], "INSERT INTO A VALUES FROM ( 0 ) ;");
    EXPECT_EQ(log[54321], "INSERT INTO A VALUES FROM ( 54321 ) ;");
    EXPECT_EQ(log[99999], "INSERT INTO A VALUES FROM ( 99999 ) ;");
}

TEST(CommandLogBlocks, EngineStoresAndReturnsTheLog) {
    DBEngine engine;
    const std::vector<std::string> lines = sampleLines();
    for (const std::string& line : lines) engine.storeCommands(line);
    EXPECT_EQ(engine.getCommands(), lines);
    EXPECT_EQ(engine.commandsRef().size(), lines.size());
}

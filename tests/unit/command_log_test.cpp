#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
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

// Bytes that a text format could trip over, lines longer than a block and enough lines for
// many blocks come back exactly, in order, by position and by the block walk, whether the
// blocks are compressed, fail to compress or do not shrink.
TEST(CommandLogBlocks, EveryLineComesBackFromCompressedAndRawBlocks) {
    std::vector<std::string> lines = {std::string("a\0b", 3), "\r", std::string("\xff\xfe\x00", 3),
                                      std::string(1, '\0')};
    lines.push_back(std::string(700000, 'x') + "\xff");
    std::string noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(state >> 24));
    }
    lines.push_back(noise);  // a block of its own, which zstd cannot make smaller
    for (int i = 0; i < 30000; ++i)
        lines.push_back("INSERT INTO A VALUES FROM ( " + std::to_string(i) + " ) ;");
    lines.push_back("");
    struct Case {
        const char* what;
        CommandLog::Compressor compressor;  // nullptr: zstd
        bool someCompressed;
    };
    const auto failing = [](void*, std::size_t, const void*, std::size_t) -> std::size_t { return 0; };
    for (const Case& c : {Case{"zstd", nullptr, true}, Case{"failing", failing, false}}) {
        CommandLog log = c.compressor == nullptr ? CommandLog() : CommandLog(c.compressor);
        for (const std::string& line : lines) log.append(line);
        ASSERT_EQ(log.size(), lines.size()) << c.what;
        EXPECT_GT(log.sealedBlocks(), 3u) << c.what;
        EXPECT_EQ(log.compressedBlocks() > 0, c.someCompressed) << c.what;
        EXPECT_LT(log.compressedBlocks(), log.sealedBlocks()) << c.what;  // the noise stays raw
        EXPECT_EQ(log.lines(), lines) << c.what;
        for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{4}, std::size_t{5},
                              std::size_t{20000}, lines.size() - 1}) {
            EXPECT_EQ(log[i], lines[i]) << c.what << " entry " << i;
        }
        std::vector<std::string> firstTen;
        log.forEach(10, [&](std::string_view line) {
            firstTen.emplace_back(line);
            return true;
        });
        EXPECT_EQ(firstTen, std::vector<std::string>(lines.begin(), lines.begin() + 10)) << c.what;
        std::size_t visited = 0;
        EXPECT_FALSE(log.forEach(log.size(), [&](std::string_view) { return ++visited < 7; })) << c.what;
        EXPECT_EQ(visited, 7u) << c.what;
    }
}

TEST(CommandLogBlocks, EngineStoresAndReturnsTheLog) {
    DBEngine engine;
    const std::vector<std::string> lines = sampleLines();
    for (const std::string& line : lines) engine.storeCommands(line);
    EXPECT_EQ(engine.getCommands(), lines);
    EXPECT_EQ(engine.commandsRef().size(), lines.size());
}

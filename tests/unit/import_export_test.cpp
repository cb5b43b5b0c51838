// .import and .export run in-process: an import changes nothing, the command log included,
// wherever memory runs out on the way; random cells come back the same through a CSV file,
// SAVE and OPEN in a fresh engine without the file, and .export; and SHOW in csv mode escapes
// what it prints at a terminal.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Csv.h"
#include "DBEngine.h"
#include "MemoryBudget.h"
#include "OutputMode.h"
#include "Parser.h"
#include "RowStore.h"
#include "ShowOutput.h"
#include "test_support.h"

namespace {

// Every relation and every entry of the command log.
std::string stateOf(const DBEngine& engine) {
    std::string state;
    for (const Relation& relation : engine.relationsRef()) state += describe(relation);
    for (const std::string& line : engine.getCommands()) state += "log: " + line + "\n";
    return state;
}

// What one line prints when it runs with at most `budget` bytes more than the engine holds.
std::string printedWithin(DBEngine& engine, const std::string& line, std::size_t budget) {
    CoutCapture out;
    // The capture's own buffer grows before the budget is set.
    std::cout << std::string(4096, ' ');
    out.take();
    setMemoryBudgetForTests(budget);
    parseLine(line, engine);
    setMemoryBudgetForTests(std::nullopt);
    return out.text();
}

TEST(ImportMemory, AnImportIsAllOrNothingWhereverTheBudgetEnds) {
    if (!allocationsHeldToTheBudget())
        GTEST_SKIP() << "valgrind's allocation functions stand in for the program's";
    TemporaryFolder folder;
    const std::string records = "a,b\n1,x\n2,\"y,z\"\n3,\"multi\nline\"\n";
    writeFile("rows.csv", records);
    // Into two relations of one name, one holding a row already, and into a new relation.
    for (const std::string name : {"T", "New"}) {
        bool refused = false;
        bool imported = false;
        for (std::size_t budget = 0; budget < (std::size_t{1} << 21) && !imported; budget += 512) {
            DBEngine engine;
            printedBy(engine, {"CREATE TABLE T ( a INTEGER , b VARCHAR(8) ) ;",
                               "INSERT INTO T VALUES FROM ( 0 , \"zero\" ) ;",
                               "CREATE TABLE T ( a INTEGER , b VARCHAR(8) ) ;"});
            const std::string before = stateOf(engine);
            const std::string printed = printedWithin(engine, ".import rows.csv " + name, budget);
            if (printed == "Imported 3 rows into " + name + ".\n") {
                imported = true;
                const Rows added = {{"1", "x"}, {"2", "y,z"}, {"3", "multi\nline"}};
                std::vector<Rows> expected = {{{"0", "zero"}}, {}};
                if (name == "T") {
                    for (Rows& rows : expected) rows.insert(rows.end(), added.begin(), added.end());
                } else {
                    expected.push_back(added);
                }
                ASSERT_EQ(engine.relationsRef().size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(rowsOf(engine.relationsRef()[i]), expected[i]) << name << " " << i;
                EXPECT_EQ(engine.getCommands().back(), ".import - " + name + "\n" + records + "\\.");
                continue;
            }
            refused = refused || printed == "Failure to import: rows.csv: the rows do not fit in memory.\n";
            EXPECT_EQ(printed.find("Imported"), std::string::npos) << printed;
            EXPECT_EQ(stateOf(engine), before) << "budget " << budget << ": " << printed;
        }
        EXPECT_TRUE(refused) << name;
        EXPECT_TRUE(imported) << name;
    }
}

// The same where the rows' own allocations fail, one after another: also while the rows go
// into the relations, after the records were all read.
TEST(ImportMemory, AnImportIsAllOrNothingWhereverAnAllocationOfRowsFails) {
    TemporaryFolder folder;
    writeFile("rows.csv", "a,b\n1,x\n2,\"y,z\"\n");
    for (const std::string name : {"T", "New"}) {
        bool imported = false;
        for (std::size_t allocations = 0; allocations < 100 && !imported; ++allocations) {
            DBEngine engine;
            printedBy(engine, {"CREATE TABLE T ( a INTEGER , b VARCHAR(8) ) ;",
                               "INSERT INTO T VALUES FROM ( 0 , \"zero\" ) ;",
                               "CREATE TABLE T ( a INTEGER , b VARCHAR(8) ) ;"});
            const std::string before = stateOf(engine);
            CoutCapture out;
            RowStore::failAllocationForTests(allocations);
            parseLine(".import rows.csv " + name, engine);
            RowStore::stopFailingAllocationsForTests();
            if (out.text() == "Imported 2 rows into " + name + ".\n") {
                imported = true;
                EXPECT_GT(allocations, 2u) << name;
                continue;
            }
            EXPECT_EQ(out.text(), "Failure to import: rows.csv: the rows do not fit in memory.\n");
            EXPECT_EQ(stateOf(engine), before) << name << ", allocation " << allocations;
        }
        EXPECT_TRUE(imported) << name;
    }
}

// Cells of bytes that CSV and the end line of `.import -` make much of; some columns hold
// only decimal integers, so that they are declared INTEGER.
std::string randomCell(std::mt19937& random, bool digits) {
    if (digits) {
        static const char* const numbers[] = {"0", "-12", "+7", "007", "123456789012345678901234567890"};
        return numbers[random() % std::size(numbers)];
    }
    return randomCsvCell(random);
}

TEST(ImportExportRoundTrip, RandomCellsComeBackThroughAFileSaveOpenAndExport) {
    TemporaryFolder folder;
    std::mt19937 random(424242);
    const std::vector<std::string> names = {"id", "a,b", "say \"q\"", "two\nlines", " blank "};
    for (int round = 0; round < 40; ++round) {
        const std::size_t columns = 1 + random() % names.size();
        std::vector<bool> digits;
        std::string text;
        {
            const std::vector<std::string_view> header(names.begin(), names.begin() + columns);
            appendCsvRecord(text, header.data(), header.size());
            for (std::size_t c = 0; c < columns; ++c) digits.push_back(random() % 3 == 0);
        }
        for (std::size_t rows = random() % 12; rows > 0; --rows) {
            std::vector<std::string> cells;
            for (std::size_t c = 0; c < columns; ++c) cells.push_back(randomCell(random, digits[c]));
            const std::vector<std::string_view> record(cells.begin(), cells.end());
            appendCsvRecord(text, record.data(), record.size());
        }
        writeFile("in.csv", text);
        DBEngine first;
        printedBy(first, {".import in.csv R", "SAVE db ;"});
        ASSERT_NE(first.findRelation("R"), nullptr) << text;
        std::filesystem::remove("in.csv");

        DBEngine second;
        printedBy(second, {"OPEN db ;", ".export R out.csv", "SAVE again ;"});
        ASSERT_NE(second.findRelation("R"), nullptr) << text;
        EXPECT_EQ(describe(*second.findRelation("R")), describe(*first.findRelation("R"))) << text;
        EXPECT_EQ(readFile("out.csv"), text);
        EXPECT_EQ(readFile("again.txt"), readFile("db.txt"));
    }
}

// SHOW in csv mode: at a terminal a cell is escaped as the grid escapes it before it is
// quoted, so that no control reaches the terminal; elsewhere it is written as it is.
TEST(CsvMode, AtATerminalCellsAreEscapedAsTheGridEscapesThem) {
    const Relation relation =
        makeRelation("R", {"a", "b"}, {{"red\x1b[31m", "two\nlines"}, {"x,y", "plain"}});
    const OutputMode before = outputMode();
    OutputMode mode;
    mode.csv = true;
    for (const bool terminal : {false, true}) {
        mode.terminal = terminal;
        setOutputMode(mode);
        CoutCapture out;
        showRelation(relation);
        EXPECT_EQ(out.text(), terminal ? "a,b\nred\\x1b[31m,two\\x0alines\n\"x,y\",plain\n"
                                       : "a,b\nred\x1b[31m,\"two\nlines\"\n\"x,y\",plain\n");
    }
    setOutputMode(before);
}

}  // namespace

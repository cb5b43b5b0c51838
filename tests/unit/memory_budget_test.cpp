// One memory budget holds every statement: what it builds (rows, row lists, indexes), the line
// it is read from and its words, and the command log. A statement that would take more stops
// with the memory message of its kind and changes nothing, and the run goes on; the heap never
// grows past the budget while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "LineReader.h"
#include "MemoryBudget.h"
#include "Parser.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

const std::string kQuery = "Passing query to dbEngine.\n";
const std::string kInsertEcho = "\nPassing the following arguments to dbEngine: \nCommand: INSERT\n";
const std::string kOpenEcho = "\nPassing the following arguments to dbEngine: \nCommand: OPEN\n";
const std::string kTooLarge = "Failure to evaluate: the value of the expression does not fit in memory.\n";
const std::string kInsertTooLarge = "Failure to insert: the row does not fit in memory.\n";
const std::string kLineTooLong = "Failure to read: the line is too long for memory and is skipped.\n";

// A relation of one column `column` holding `rows` cells; `same` gives every row one cell.
std::string insertLines(const std::string& relation, std::size_t rows, bool same) {
    std::string lines;
    for (std::size_t i = 0; i < rows; ++i) {
        lines += "INSERT INTO " + relation + " VALUES FROM ( \"" +
                 (same ? std::string("k") : std::to_string(i)) + "\" ) ;\n";
    }
    return lines;
}

class MemoryBudget : public BudgetTest {
protected:
    MemoryBudget() { loadSampleRelations(engine); }

    // Runs lines without a budget of their own, as set-up.
    void setUp(const std::string& lines) { printedBy(engine, linesOf(lines)); }
    void table(const std::string& name, const std::string& column) {
        setUp("CREATE TABLE " + name + " ( " + column + " VARCHAR(8) ) PRIMARY KEY ( " + column + " ) ;\n");
    }

    // Runs one line within `budget` bytes; what it printed. `grewBy` is how far the heap grew
    // past what it held before the line, at most.
    std::string withinBudget(const std::string& line, std::size_t budget, std::size_t& grewBy) {
        CoutCapture out;
        std::cout << std::string(4096, ' ');
        out.take();
        resetHeapPeak();
        const std::size_t before = heapBytesInUse();
        setMemoryBudgetForTests(budget);
        parseLine(line, engine);
        setMemoryBudgetForTests(std::nullopt);
        grewBy = heapBytesPeak() - before;
        return out.text();
    }

    TemporaryFolder folder;
    DBEngine engine;
};

// A, B and C of 400 rows: 160,000 pairs, some 1.6 MB of rows (and twice that again in the
// lists of pairs a join kept before); D of 20,000 rows. Each statement gets 190 kB.
TEST_F(MemoryBudget, StatementsLargerThanTheBudgetStopWithinIt) {
    table("A", "a");
    table("B", "b");
    table("C", "c");
    table("D", "d");
    setUp(insertLines("A", 400, true) + insertLines("B", 400, true) + insertLines("C", 400, false) +
          insertLines("D", 20000, false) + "E <- rename ( d ) C ;\n");
    writeFile("rows.txt",
              "CREATE TABLE R ( r VARCHAR(8) ) PRIMARY KEY ( r ) ;\n" + insertLines("R", 20000, false));
    const std::size_t commands = engine.commandsRef().size();
    const std::string manyWords = "X <- " + [] {
        std::string words;
        for (int i = 0; i < 100000; ++i) words += "A ";
        return words;
    }() + ";";
    const struct {
        const char* label;
        std::string line;
        std::string output;
    } cases[] = {
        {"a join of one key for every row", "J <- select ( a = b ) ( A * B ) ;", kQuery + kTooLarge},
        {"a join of a key per row", "J <- select ( c = c2 ) ( C * rename ( c2 ) C ) ;", kQuery},
        {"a selection over a product", "S <- select ( c < a ) ( A * C ) ;", kQuery + kTooLarge},
        {"a product", "P <- A * C ;", kQuery + kTooLarge},
        {"a union with its index", "U <- D + E ;", kQuery + kTooLarge},
        {"a difference with its list of kept rows", "V <- D - E ;", kQuery + kTooLarge},
        {"a replay that inserts rows", "OPEN rows ;", kOpenEcho},
        {"a line of many words", manyWords, kLineTooLong},
    };
    for (const auto& c : cases) {
        std::size_t grewBy = 0;
        const std::string output = withinBudget(c.line, 190 * 1000, grewBy);
        EXPECT_EQ(output.substr(0, c.output.size()), c.output) << c.label;
        EXPECT_LE(grewBy, 190u * 1000) << c.label;
    }
    // The replay stops inserting where the budget ends, and says so once a row.
    EXPECT_TRUE(engine.isRelation("R"));
    EXPECT_LT(engine.getTableFromName("R").rowCount(), 20000u);
    // The line of many words was never logged, nor run.
    EXPECT_FALSE(engine.isRelation("X"));
    // Every operand is as it was.
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(engine.getTableFromName(name).rowCount(), 400u) << name;
    EXPECT_GT(engine.commandsRef().size(), commands);
}

// A row goes into every relation of its name or into none, whatever the point where the
// budget ends.
TEST_F(MemoryBudget, InsertIntoRelationsOfOneNameIsAllOrNothing) {
    bool refused = false;
    bool inserted = false;
    for (std::size_t budget = 0; budget < 4096 && !inserted; budget += 16) {
        DBEngine fresh;
        {
            CoutCapture out;
            for (int i = 0; i < 3; ++i) parse("CREATE TABLE T ( t VARCHAR(8) ) PRIMARY KEY ( t ) ;", fresh);
        }
        CoutCapture out;
        std::cout << std::string(4096, ' ');
        out.take();
        setMemoryBudgetForTests(budget);
        parse("INSERT INTO T VALUES FROM ( \"row\" ) ;", fresh);
        setMemoryBudgetForTests(std::nullopt);
        std::size_t withRow = 0;
        for (const Relation& relation : fresh.relationsRef()) withRow += relation.rowCount();
        const std::string output = out.text();
        if (output == kInsertEcho + kInsertTooLarge) {
            refused = true;
            EXPECT_EQ(withRow, 0u) << "budget " << budget;
        } else if (output == kInsertEcho) {
            inserted = true;
            EXPECT_EQ(withRow, 3u) << "budget " << budget;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(inserted);
}

// A line longer than the budget is reported and read past in constant memory, never half read
// as a statement; the line after it is read whole.
TEST_F(MemoryBudget, LineTooLongIsSkippedToItsEnd) {
    const std::string path = folder.path() + "/input";
    writeFile(path,
              std::string(3 * 1000 * 1000, '\0') + "\nSHOW Food ;\n" + std::string(2 * 1000 * 1000, 'x'));
    const int saved = dup(0);
    const int input = open(path.c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
    std::vector<LineRead> got;
    std::vector<std::string> lines;
    resetHeapPeak();
    const std::size_t before = heapBytesInUse();
    setMemoryBudgetForTests(1000 * 1000);
    {
        LineReader reader;
        std::string line;
        for (LineRead read; (read = reader.readLine(line)) != LineRead::EndOfInput;) {
            got.push_back(read);
            lines.push_back(line);
        }
    }
    setMemoryBudgetForTests(std::nullopt);
    const std::size_t grewBy = heapBytesPeak() - before;
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(got, (std::vector<LineRead>{LineRead::TooLong, LineRead::Line, LineRead::TooLong}));
    EXPECT_EQ(lines, (std::vector<std::string>{"", "SHOW Food ;", ""}));
    EXPECT_LE(grewBy, 1000u * 1000 + (1u << 16));
}

}  // namespace

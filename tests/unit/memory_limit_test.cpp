// Relations judged against the memory the process may still take before they are built: a
// product, nested ones included, and SHOW's product printed unbuilt, counted by the cells'
// string objects and their text. Over the limit the expression prints its failure and gives
// the empty result, and the statement goes on. The limit itself is read from the system.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "MemoryBudget.h"
#include "SampleData.h"
#include "SizeEstimate.h"
#include "SystemMemory.h"
#include "test_support.h"

namespace {

const std::string kQuery = "Passing query to dbEngine.\n";
const std::string kShow = "\nPassing the following arguments to dbEngine: \nCommand: SHOW\n";
const std::string kTooLarge = "Failure to evaluate: the value of the expression does not fit in memory.\n";
const std::string kEmpty = "--------------------------\nTEMP\n--------------------------\n";

// A one-column relation of `rows` rows whose cells are `length` characters long.
Relation column(const std::string& name, std::size_t rows, std::size_t length) {
    Attribute cells(name + "Cell", "VARCHAR", false, 20);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string number = std::to_string(i);
        cells.addCell(std::string(length > number.size() ? length - number.size() : 0, 'c') + number);
    }
    return Relation(name, {cells});
}

// An engine with the sample relations and, each of 100 one-column rows: A and B of short
// cells, Long and LongToo of the same cells of 100 characters, and Ten of 10 short rows.
class MemoryLimit : public ::testing::Test {
protected:
    MemoryLimit() {
        loadSampleRelations(engine);
        engine.createTable(column("A", 100, 4));
        engine.createTable(column("B", 100, 4));
        engine.createTable(column("Long", 100, 100));
        engine.createTable(column("LongToo", 100, 100));
        engine.createTable(column("Ten", 10, 4));
    }
    ~MemoryLimit() override { setMemoryBudgetForTests(std::nullopt); }

    std::string run(const std::vector<std::string>& lines) { return printedBy(engine, lines); }
    std::string shown(const Relation& relation) { return displayed(relation); }

    DBEngine engine;
};

// A * B holds 10,000 rows of two short cells, some 640 KB; Long * B holds 10,000 rows of one
// long and one short cell, some 1.8 MB. The limit of 1 MB lies between them.
constexpr std::size_t kLimit = 1000 * 1000;

TEST_F(MemoryLimit, ExpressionsOverTheLimitGiveTheEmptyResult) {
    setMemoryBudgetForTests(kLimit);
    const struct {
        const char* label;
        std::string line;
        std::string output;
    } cases[] = {
        {"a query", "X <- Long * B ;", kQuery + kTooLarge},
        {"a nested product that a projection would make small", "X <- project ( BCell ) ( Long * B ) ;",
         kQuery + kTooLarge},
        {"a nested product, no operator applied after it", "X <- Food + ( Long * B ) ;", kQuery + kTooLarge},
        {"a product of a nested product that fits", "X <- A * ( B * Ten ) ;", kQuery + kTooLarge},
        {"a rename of a nested product", "X <- rename ( x y ) ( Long * B ) ;", kQuery + kTooLarge},
        {"SHOW of a product", "SHOW ( Long * B ) ;", kShow + kTooLarge + kEmpty},
        {"SHOW of a nested product", "SHOW ( A * ( B * Ten ) ) ;", kShow + kTooLarge + kEmpty},
        {"a selection that needs the whole product",
         "X <- select ( LongCell != LongTooCell ) ( Long * LongToo ) ;", kQuery + kTooLarge},
    };
    for (const auto& c : cases) {
        const std::size_t before = engine.relationsRef().size();
        EXPECT_EQ(run({c.line}), c.output) << c.label;
        if (c.line.front() == 'X') {
            ASSERT_EQ(engine.relationsRef().size(), before + 1) << c.label;
            const Relation& x = engine.relationsRef().back();
            EXPECT_EQ(x.nameRef(), "X") << c.label;
            EXPECT_EQ(x.getSize(), 0) << c.label;
            engine.deleteRelation("X");
        } else {
            EXPECT_EQ(engine.relationsRef().size(), before) << c.label;
        }
    }
    // The run goes on, and the operands are as they were.
    EXPECT_EQ(run({"SHOW Long ;"}), kShow + shown(column("Long", 100, 100)));
}

TEST_F(MemoryLimit, ExpressionsWithinTheLimitAreBuiltAsBefore) {
    const std::vector<std::string> lines = {
        "X <- A * B ;",       "Y <- project ( ACell ) ( A * B ) ;",
        "SHOW ( A * B ) ;",   "Z <- Long * Ten ;",
        "W <- Long + Long ;", "J <- select ( LongCell = LongTooCell ) ( Long * LongToo ) ;"};
    setMemoryBudgetForTests(std::nullopt);
    DBEngine unlimited;
    loadSampleRelations(unlimited);
    for (const char* name : {"A", "B", "Long", "LongToo", "Ten"})
        unlimited.createTable(engine.getTableFromName(name));
    const std::string expected = printedBy(unlimited, lines);
    EXPECT_EQ(expected.find("Failure"), std::string::npos);

    setMemoryBudgetForTests(kLimit);
    EXPECT_EQ(run(lines), expected);
    ASSERT_EQ(engine.relationsRef().size(), unlimited.relationsRef().size());
    for (std::size_t i = 0; i < engine.relationsRef().size(); ++i) {
        EXPECT_EQ(describe(engine.relationsRef()[i]), describe(unlimited.relationsRef()[i]))
            << "relation " << i;
    }
    EXPECT_EQ(engine.getTableFromName("X").rowCount(), 10000u);
    // A join selects its rows from a product too large to build.
    EXPECT_EQ(engine.getTableFromName("J").rowCount(), 100u);
}

TEST_F(MemoryLimit, CellTextBeyondTheStringObjectCounts) {
    const Relation& a = engine.getTableFromName("A");
    const Relation& b = engine.getTableFromName("B");
    const Relation& longCells = engine.getTableFromName("Long");
    setMemoryBudgetForTests(kLimit);
    // Same shape, cells of different length.
    EXPECT_TRUE(productFits(a, b));
    EXPECT_FALSE(productFits(longCells, b));
    EXPECT_TRUE(rowsFit(a, 20000));
    EXPECT_FALSE(rowsFit(longCells, 20000));
    EXPECT_TRUE(pairsFit(longCells, b, 1000));
    EXPECT_FALSE(pairsFit(longCells, b, 10000));
    // Nothing to build always fits; anything does not when no memory is left.
    setMemoryBudgetForTests(0);
    EXPECT_TRUE(productFits(a, Relation("Empty")));
    EXPECT_TRUE(rowsFit(a, 0));
    EXPECT_FALSE(rowsFit(a, 1));
    // Far more rows than a size can count.
    setMemoryBudgetForTests(std::numeric_limits<std::size_t>::max());
    Relation wide = column("Wide", 1, 1);
    EXPECT_TRUE(productFits(wide, wide));
    EXPECT_FALSE(pairsFit(wide, wide, std::numeric_limits<std::size_t>::max()));
}

// The address-space limit is lowered in a child process, which reports through its status
// whether the limit it then reads lies within what the address space leaves.
TEST(SystemMemoryLimit, FollowsTheAddressSpaceLimit) {
    if (!allocationFailuresReachTheProgram()) GTEST_SKIP() << "the memory checker needs the address space";
    setMemoryLimitForTests(std::nullopt);
    const std::optional<std::size_t> unlimited = memoryLimitBytes();
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_GT(*unlimited, 0u);
    const std::size_t room = std::size_t{64} << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
            fclose(statm);
        }
        const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGE_SIZE));
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = held + room;
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const std::optional<std::size_t> bytes = memoryLimitBytes();
        _exit(bytes && *bytes <= room && *bytes + (std::size_t{16} << 20) >= room ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

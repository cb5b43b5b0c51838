// Inputs far larger than a person types: statement lines of megabytes and of a hundred
// thousand tokens, and chains of database files opening the next. None may crash,
// read past its statement, lose data or leave a file open. (Expressions nested a hundred
// thousand levels deep are tested with the nesting limit.)
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "MemoryBudget.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

const char* const kEcho = "\nPassing the following arguments to dbEngine: \nCommand: ";

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// Runs a test inside a fresh temporary folder, which is removed afterwards.
class InTemporaryFolder : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

using HugeLine = InTemporaryFolder;

TEST_F(HugeLine, TenMegabyteValueIsStoredSavedAndOpenedWhole) {
    const std::string value = repeat("0123456789", 1000 * 1000);
    const std::string insert = "INSERT INTO T VALUES FROM ( \"" + value + "\" ) ;";
    DBEngine engine;
    loadSampleRelations(engine);
    Outcome outcome = runLines(
        engine, {"CREATE TABLE T ( v VARCHAR(20) ) ;", insert, "SAVE big ;", "CLOSE T ;", "OPEN big ;"});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(countOf(outcome.output, "Syntax error"), 0u);
    EXPECT_EQ(countOf(outcome.output, "Failure"), 0u);
    ASSERT_TRUE(engine.isRelation("T"));
    const Relation& t = engine.getTableFromName("T");
    ASSERT_EQ(t.rowCount(), 1u);
    EXPECT_TRUE(t.attributesRef().front().cellRef(0) == value);

    EXPECT_TRUE(readFile("big.txt") == "CREATE TABLE T ( v VARCHAR(20) ) ;\n" + insert + "\n");
}

TEST_F(HugeLine, TenMegabyteLinesWithoutAStatement) {
    const std::string word = repeat("x", 10 * 1000 * 1000);
    const struct {
        const char* label;
        std::string line;
        std::string output;
    } cases[] = {
        {"one word, no semicolon", word, "ERROR! missing semicolon \n"},
        {"blanks only", repeat(" \t", 5 * 1000 * 1000), "ERROR! missing semicolon \n"},
        {"a relation name of ten megabytes", "SHOW " + word + " ;",
         std::string(kEcho) + "SHOW\n--------------------------\nTEMP\n--------------------------\n"},
    };
    for (const auto& c : cases) {
        DBEngine engine;
        loadSampleRelations(engine);
        Outcome outcome = runLines(engine, {c.line});
        EXPECT_EQ(outcome.status, -1) << c.label;
        EXPECT_EQ(outcome.output, c.output) << c.label;
        ASSERT_EQ(engine.getCommands().size(), 1u) << c.label;
        EXPECT_TRUE(engine.getCommands().front() == c.line) << c.label;
    }
}

TEST_F(HugeLine, HundredThousandTokens) {
    const std::size_t n = 50 * 1000;
    std::string create = "CREATE TABLE W (";
    std::string insert = "INSERT INTO W VALUES FROM (";
    for (std::size_t i = 0; i < n; ++i) {
        create += " c" + std::to_string(i) + " INTEGER";
        insert += " " + std::to_string(i) + " ,";
    }
    create += " ) ;";
    insert += " ) ;";
    DBEngine engine;
    loadSampleRelations(engine);
    Outcome outcome = runLines(engine, {create, insert});
    EXPECT_EQ(outcome.output, std::string(kEcho) + "CREATE\n" + kEcho + "INSERT\n");
    ASSERT_TRUE(engine.isRelation("W"));
    const Relation& w = engine.getTableFromName("W");
    ASSERT_EQ(w.getSize(), static_cast<int>(n));
    ASSERT_EQ(w.rowCount(), 1u);
    EXPECT_EQ(w.attributesRef().back().nameRef(), "c" + std::to_string(n - 1));
    EXPECT_EQ(w.attributesRef().back().cellRef(0), std::to_string(n - 1));

    const std::string many = repeat(" x", 2 * n);
    DBEngine fresh;
    loadSampleRelations(fresh);
    const std::string food = displayed(fresh.getTableFromName("Food"));
    const struct {
        const char* label;
        std::string line;
        std::string output;
        int status;
    } cases[] = {
        {"no semicolon", "SHOW" + many, "ERROR! missing semicolon \n", -1},
        {"SHOW ignores what follows the name", "SHOW Food" + many + " ;",
         std::string(kEcho) + "SHOW\n" + food, -1},
        {"rename with too many names", "X <- rename (" + many + " ) Food ;",
         "Passing query to dbEngine.\nFAILURE TO RENAME: number of attributes do not match.\n", 1},
        {"too many values", "INSERT INTO Food VALUES FROM (" + repeat(" \"v\"", 2 * n) + " ) ;",
         std::string(kEcho) + "INSERT\nToo many values trying to be inserted. Only insert 3 values."
                              "The values should be: VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n",
         1},
        {"a name list that never closes", "X <- project (" + many + " ;", "Passing query to dbEngine.\n", -1},
    };
    for (const auto& c : cases) {
        DBEngine each;
        loadSampleRelations(each);
        const Outcome got = runLines(each, {c.line});
        EXPECT_EQ(got.status, c.status) << c.label;
        EXPECT_EQ(got.output, c.output) << c.label;
    }

    // Statements that are read and checked only: whatever they print, they change nothing.
    for (const std::string& line :
         {"UPDATE Food SET (" + repeat(" a = 1 ,", n / 2) + " ) WHERE (" + repeat(" a b =", n / 3) + " ) ;",
          "DELETE FROM Food WHERE (" + many + " ;"}) {
        DBEngine each;
        loadSampleRelations(each);
        const Outcome got = runLines(each, {line});
        EXPECT_EQ(got.status, -1);
        EXPECT_EQ(displayed(each.getTableFromName("Food")), food);
        EXPECT_EQ(each.relationsRef().size(), 2u);
    }
}

TEST_F(HugeLine, KeyListsAndProjectionsOverWideRelations) {
    // 50,000 columns, every one in the key list, and a projection naming all of them
    // backwards with one name twice: each statement line holds about 100,000 tokens.
    const std::size_t n = 50 * 1000;
    std::string create = "CREATE TABLE W (";
    std::string keys;
    std::string names;
    for (std::size_t i = 0; i < n; ++i) {
        create += " c" + std::to_string(i) + " INTEGER";
        keys += " c" + std::to_string(n - 1 - i);
        names += " c" + std::to_string(n - 1 - i);
    }
    create += " ) PRIMARY KEY (" + keys + " ) ;";
    DBEngine engine;
    loadSampleRelations(engine);
    Outcome outcome = runLines(engine, {create, "X <- project (" + names + " c7 ) W ;"});
    EXPECT_EQ(outcome.output, std::string(kEcho) + "CREATE\nPassing query to dbEngine.\n");
    ASSERT_TRUE(engine.isRelation("W"));
    const Relation& w = engine.getTableFromName("W");
    ASSERT_EQ(w.getSize(), static_cast<int>(n));
    std::size_t keyed = 0;
    for (const Attribute& column : w.attributesRef()) keyed += column.isKey();
    EXPECT_EQ(keyed, n);

    ASSERT_TRUE(engine.isRelation("X"));
    const Relation& x = engine.getTableFromName("X");
    ASSERT_EQ(x.getSize(), static_cast<int>(n + 1));
    EXPECT_EQ(x.attributesRef().front().nameRef(), "c" + std::to_string(n - 1));
    EXPECT_EQ(x.attributesRef()[n - 1].nameRef(), "c0");
    EXPECT_EQ(x.attributesRef().back().nameRef(), "c7");
}

using FileChain = InTemporaryFolder;

TEST_F(FileChain, TenThousandFilesEachOpeningTheNextStopAtTheNestingLimit) {
    const int files = 10 * 1000;
    for (int i = 0; i < files; ++i) {
        const std::string open = i + 1 < files ? "OPEN c" + std::to_string(i + 1) + " ;\n" : "";
        writeFile("c" + std::to_string(i) + ".txt",
                  open + "CREATE TABLE R" + std::to_string(i) + " ( x INTEGER ) ;\n");
    }
    const int descriptors = openDescriptors();
    DBEngine engine;
    loadSampleRelations(engine);
    Outcome outcome = runLines(engine, {"OPEN c0 ;", "SHOW Food ;"});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(countOf(outcome.output, "nested too deeply"), 1u);
    EXPECT_EQ(countOf(outcome.output, "Failure to open: the file c64.txt is nested too deeply.\n"), 1u);
    // 64 files were replayed, c0 to c63, each after the files it opens.
    EXPECT_TRUE(engine.isRelation("R63"));
    EXPECT_FALSE(engine.isRelation("R64"));
    EXPECT_EQ(engine.relationsRef().size(), 2u + 64u);
    EXPECT_EQ(engine.relationsRef()[2].nameRef(), "R63");
    EXPECT_EQ(engine.relationsRef().back().nameRef(), "R0");
    EXPECT_EQ(engine.replayDepth(), 0u);
    EXPECT_EQ(openDescriptors(), descriptors);
    // The run goes on after the chain.
    EXPECT_EQ(countOf(outcome.output, "Command: SHOW\n"), 1u);
}

// Files that each open the next twice: 14 of them would replay 16,383 files from one OPEN.
// Each file also opens itself and a missing file, which are refused with their own messages
// and use up nothing of the limit. One OPEN replays exactly 10,000 files; every OPEN after
// that is refused with the limit message, and each file replayed still runs to its end.
TEST_F(FileChain, FilesOpeningTheNextTwiceStopAtTenThousandReplaysPerOpen) {
    const int files = 14;
    for (int i = 0; i < files; ++i) {
        const std::string self = "d" + std::to_string(i);
        const std::string next = "d" + std::to_string(i + 1);
        std::string text =
            "OPEN " + self + " ;\nOPEN nosuch ;\nINSERT INTO T VALUES FROM ( " + std::to_string(i) + " ) ;\n";
        if (i + 1 < files) text += "OPEN " + next + " ;\nOPEN " + next + " ;\n";
        writeFile(self + ".txt", text + "INSERT INTO U VALUES FROM ( " + std::to_string(i) + " ) ;\n");
    }
    DBEngine engine;
    loadSampleRelations(engine);
    const std::string limit = "Failure to open: one OPEN replays at most 10000 files; ";
    const auto openEntries = [&engine] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < engine.commandsRef().size(); ++i) {
            count += engine.commandsRef()[i].substr(0, 5) == "OPEN ";
        }
        return count;
    };
    Outcome outcome =
        runLines(engine, {"CREATE TABLE T ( a INTEGER ) ;", "CREATE TABLE U ( a INTEGER ) ;", "OPEN d0 ;"});
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(engine.getTableFromName("T").rowCount(), 10000u);
    EXPECT_EQ(engine.getTableFromName("U").rowCount(), 10000u);
    EXPECT_EQ(countOf(outcome.output, " is already being replayed.\n"), 10000u);
    EXPECT_EQ(countOf(outcome.output, "Failure to open: could not read the file nosuch.txt.\n"), 10000u);
    // Every OPEN line either replayed its file or was refused with one of the three messages.
    const std::size_t refusedByLimit = countOf(outcome.output, limit);
    EXPECT_GT(refusedByLimit, 0u);
    EXPECT_EQ(refusedByLimit, openEntries() - 3 * 10000u);
    EXPECT_EQ(countOf(outcome.output, " is not replayed.\n"), refusedByLimit);
    EXPECT_EQ(countOf(outcome.output, "nested too deeply"), 0u);
    EXPECT_EQ(engine.replayDepth(), 0u);
    EXPECT_EQ(engine.replayCount(), 0u);

    // The limit is per outermost OPEN: the next one replays as many again, and the run goes on.
    outcome = runLines(engine, {"OPEN d0 ;", "SHOW Food ;"});
    EXPECT_EQ(engine.getTableFromName("T").rowCount(), 20000u);
    EXPECT_EQ(countOf(outcome.output, limit), refusedByLimit);
    EXPECT_EQ(countOf(outcome.output, "Command: SHOW\n"), 1u);
}

// The product of two relations of two million rows each would hold four trillion rows. It is
// refused before it is built; the expression then gives the empty result and the run goes on
// with every relation as it was. Sanitizers and memory checkers end a program whose
// allocation fails instead of reporting the failure to it, so there the test is skipped.
TEST(HugeProduct, ResultTooLargeForMemoryGivesTheEmptyResult) {
    if (!allocationFailuresReachTheProgram()) GTEST_SKIP() << "a failed allocation ends the program here";
    const std::size_t rows = kTooLargeToCrossRows;
    DBEngine engine;
    loadSampleRelations(engine);
    addRelationsTooLargeToCross(engine);
    Outcome outcome =
        runLines(engine, {"X <- Big * Wide ;", "SHOW ( Big * Wide ) ;", "Y <- Food * MoarFood ;"});
    const std::string message = "Failure to evaluate: the value of the expression does not fit in memory.\n";
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(outcome.output, "Passing query to dbEngine.\n" + message + kEcho + "SHOW\n" + message +
                                  "--------------------------\nTEMP\n--------------------------\n"
                                  "Passing query to dbEngine.\n");
    ASSERT_TRUE(engine.isRelation("X"));
    EXPECT_EQ(engine.getTableFromName("X").getSize(), 0);
    EXPECT_EQ(engine.getTableFromName("Big").rowCount(), rows);
    EXPECT_EQ(engine.getTableFromName("Wide").rowCount(), rows);
    EXPECT_EQ(engine.getTableFromName("Y").rowCount(), 6u);
}

// Where the system refuses an allocation that the budget allows (here the budget sets no
// limit, and the address space ends 256 MiB past what the process holds), the failure reaches
// the statement all the same: the query ends the same way, in a process of its own.
TEST(HugeProduct, AllocationThatFailsAllTheSameGivesTheEmptyResult) {
    if (!allocationFailuresReachTheProgram()) GTEST_SKIP() << "a failed allocation ends the program here";
    DBEngine engine;
    loadSampleRelations(engine);
    addRelationsTooLargeToCross(engine);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit limit{
            pages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)) + (std::size_t{256} << 20),
            RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        setMemoryBudgetForTests(std::numeric_limits<std::size_t>::max());
        const Outcome outcome = runLines(engine, {"X <- Big * Wide ;", "Y <- Food * MoarFood ;"});
        const bool reported =
            outcome.output ==
            "Passing query to dbEngine.\nFailure to evaluate: the value of the expression does "
            "not fit in memory.\nPassing query to dbEngine.\n";
        const bool empty =
            engine.getTableFromName("X").getSize() == 0 && engine.getTableFromName("Y").rowCount() == 6;
        _exit(outcome.status == -1 && reported && empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// Helpers shared by the unit tests: capturing standard output and standard error, reading
// and writing files, running statement lines in-process and catching the end of the run,
// working in a temporary folder, and building and reading small relations row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "MemoryBudget.h"
#include "Relation.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

using Rows = std::vector<std::vector<std::string>>;

// Everything written to the stream while the object lives, instead of where it went.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& captured)
        : stream(captured), saved(captured.rdbuf(buffer.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(saved); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return buffer.str(); }
    // The text so far, which is then forgotten.
    std::string take() {
        std::string seen = buffer.str();
        buffer.str("");
        return seen;
    }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* saved;
};

// Everything written to std::cout while the object lives, instead of the terminal.
class CoutCapture : public StreamCapture {
public:
    CoutCapture() : StreamCapture(std::cout) {}
};

// Everything written to std::cerr while the object lives.
class CerrCapture : public StreamCapture {
public:
    CerrCapture() : StreamCapture(std::cerr) {}
};

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Makes the file hold exactly `text`.
void writeFile(const std::filesystem::path& path, const std::string& text);
// Everything left to read from the descriptor, up to its end or the first error.
std::string readDescriptor(int fd);

// `piece` written `times` times over.
std::string repeat(const std::string& piece, std::size_t times);
// How often `part` stands in `text`, overlapping occurrences included.
std::size_t countOf(const std::string& text, const std::string& part);
// The lines of the text, without their line ends; a last line without one counts.
std::vector<std::string> linesOf(const std::string& text);

// Runs `step` with endRun throwing: the status it ended the run with, or -1 when it did not.
int runEndStatus(const std::function<void()>& step);

// What some statement lines printed, and the status of the run if one of them ended it.
struct Outcome {
    std::string output;
    int status = -1;
};

// Runs the lines through parse, as typed at the prompt, on the given engine; the lines after
// one that ends the run are not run.
Outcome runLines(DBEngine& engine, const std::vector<std::string>& lines);
// What the lines print on standard output when parsed one after another; a line that ends
// the run fails the test.
std::string printedBy(DBEngine& engine, const std::vector<std::string>& lines);

// A fresh empty folder under the system's temporary folder, the current folder while the
// object lives. At its end the previous current folder is current again and the folder is
// removed with everything in it. Tests run side by side in separate processes: every folder
// has a name of its own.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder's full path, without a final '/'.
    const std::string& path() const { return folder; }

private:
    std::string folder;
    std::filesystem::path previous;
};

// What the relation prints with display.
inline std::string displayed(const Relation& relation) {
    CoutCapture out;
    relation.display();
    return out.text();
}

// What the attribute prints with display.
inline std::string displayed(const Attribute& attribute) {
    CoutCapture out;
    attribute.display();
    return out.text();
}

// A relation with VARCHAR(20) columns of these names holding these rows.
inline Relation makeRelation(const std::string& name, const std::vector<std::string>& columns,
                             const Rows& rows = {}) {
    std::vector<Attribute> attributes;
    for (const std::string& column : columns) attributes.emplace_back(column, "VARCHAR", false);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCell(row.at(i));
    }
    return Relation(name, attributes);
}

// The rows of a relation, each in attribute order.
inline Rows rowsOf(const Relation& relation) {
    Rows rows;
    for (std::size_t row = 0; row < relation.rowCount(); ++row) {
        rows.push_back(relation.getTuple(static_cast<int>(row)));
    }
    return rows;
}

// The columns and rows of an operator's result, or "(does not fit)" for none.
struct OperatorResult {
    std::vector<std::string> columns;
    Rows rows;
};

inline OperatorResult resultOf(const std::optional<Relation>& relation) {
    if (!relation) return {{"(does not fit)"}, {}};
    return {relation->getAttributeNames(), rowsOf(*relation)};
}

inline bool operator==(const OperatorResult& x, const OperatorResult& y) {
    return x.columns == y.columns && x.rows == y.rows;
}

inline std::ostream& operator<<(std::ostream& out, const OperatorResult& shape) {
    out << "columns:";
    for (const std::string& name : shape.columns) out << " '" << name << "'";
    out << "\n";
    for (const std::vector<std::string>& row : shape.rows) {
        out << " ";
        for (const std::string& cell : row) out << " '" << cell << "'";
        out << "\n";
    }
    return out;
}

// An operator run once under a memory budget and once without: whether it was refused (gave
// nothing) under it, how far the heap grew meanwhile, and whether it gave a value without it.
struct BudgetRun {
    bool refused;
    std::size_t heapGrowth;
    bool givenWithout;
};

template <typename Run>
BudgetRun runUnderBudget(std::size_t budget, const Run& run) {
    resetHeapPeak();
    const std::size_t before = heapBytesInUse();
    setMemoryBudgetForTests(budget);
    const bool refused = !run();
    setMemoryBudgetForTests(std::nullopt);
    const std::size_t growth = heapBytesPeak() - before;
    return BudgetRun{refused, growth, static_cast<bool>(run())};
}

// Every attribute's cell count, in attribute order.
inline std::vector<int> cellCounts(const Relation& relation) {
    std::vector<int> counts;
    for (const Attribute& attribute : relation.getAttributes()) counts.push_back(attribute.getSize());
    return counts;
}

// Everything a relation holds, as text: its name, then per attribute its name, type, key
// flag, VARCHAR length and cells. Two relations are alike when their descriptions are equal.
inline std::string describe(const Relation& relation) {
    std::ostringstream out;
    out << "relation '" << relation.getTableName() << "' (" << relation.getSize() << " attributes)\n";
    for (const Attribute& attribute : relation.getAttributes()) {
        out << "  '" << attribute.getName() << "' " << attribute.getType()
            << (attribute.isKey() ? " key" : "") << " varchar " << attribute.getVarcharSize() << ":";
        for (const std::string& cell : attribute.getValues()) out << " '" << cell << "'";
        out << "\n";
    }
    return out.str();
}

// Whether a failed allocation reaches the program as std::bad_alloc: AddressSanitizer and
// valgrind end a program whose allocation fails instead of reporting it.
inline bool allocationFailuresReachTheProgram() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
}

// Whether the program's own allocation functions, which hold statements to the memory budget,
// are the ones in use: valgrind puts its own in their place.
inline bool allocationsHeldToTheBudget() {
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
}

// Tests of what the memory budget refuses: skipped where the budget cannot see allocations,
// and the budget is lifted again after each.
class BudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!allocationsHeldToTheBudget())
            GTEST_SKIP() << "valgrind's allocation functions stand in for the program's";
    }
    ~BudgetTest() override { setMemoryBudgetForTests(std::nullopt); }
};

constexpr std::size_t kTooLargeToCrossRows = std::size_t{1} << 21;

// Appends "Big" and "Wide", one INTEGER column of two million rows each: their product would
// hold four trillion rows, which the address space refuses at once.
inline void addRelationsTooLargeToCross(DBEngine& engine) {
    for (const char* name : {"Big", "Wide"}) {
        Attribute column(std::string(name) + "Cell", "INTEGER", false);
        column.reserve(kTooLargeToCrossRows);
        for (std::size_t i = 0; i < kTooLargeToCrossRows; ++i) column.addCell(std::to_string(i % 1000));
        engine.createTable(name, {column});
    }
}

// A cell of the bytes that CSV and the end line of `.import -` make much of: empty, `\.`, or
// up to nine of letters, digits, blanks, commas, quotes, CR, LF, backslashes, points and é.
std::string randomCsvCell(std::mt19937& random);

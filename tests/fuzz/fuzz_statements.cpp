// Feeds arbitrary bytes to the console as statement lines: the bytes are split at line
// feeds and each line goes to parse on a fresh engine holding the sample relations, as if
// typed at the prompt. Output goes nowhere, database files live in memory, and a statement
// that ends the run ends the input.
//
// Cross products multiply row counts, so a few lines can ask for more rows than any
// machine holds. Such lines are legitimate work, not faults; the driver skips the rest of
// an input before a line whose products could exceed a fixed budget.
//
// After every line each relation of the catalogue must still hold equally many cells in
// every column, and no database file may still count as being replayed; anything else is
// reported as a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "DBEngine.h"
#include "DbFileMemory.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

constexpr double kMaxRows = 200000;
constexpr double kMaxCells = 2000000;

std::size_t countProducts(const std::string& text) {
    std::size_t count = 0;
    for (const std::string& token : tokenize(text)) count += token == "*";
    return count;
}

// Whether running `line` stays within the budget: every relation it can build is at most
// the largest relation raised to one more than the number of products it may evaluate.
// A line that opens a database file may evaluate every product of every stored file, which
// the caller counts only for such lines.
bool withinBudget(const std::string& line, DBEngine& engine, std::size_t storedProducts,
                  std::size_t storedLines) {
    const std::size_t products = countProducts(line) + storedProducts;
    double rows = 1;
    double columns = 1;
    double cells = 0;
    for (const Relation& relation : engine.relationsRef()) {
        rows = std::fmax(rows, static_cast<double>(relation.rowCount()));
        columns = std::fmax(columns, static_cast<double>(relation.getSize()));
        cells += static_cast<double>(relation.rowCount()) * relation.getSize();
    }
    if (cells > kMaxCells) return false;
    rows += static_cast<double>(storedLines);
    const double built = std::pow(rows, static_cast<double>(products) + 1);
    return built <= kMaxRows && built * columns * (static_cast<double>(products) + 1) <= kMaxCells;
}

void checkEngine(DBEngine& engine) {
    if (engine.replayDepth() != 0) __builtin_trap();
    for (const Relation& relation : engine.relationsRef()) {
        for (const Attribute& column : relation.attributesRef()) {
            if (column.cellCount() != relation.rowCount()) __builtin_trap();
        }
    }
}

void storeStats(std::size_t& products, std::size_t& lines) {
    products = 0;
    lines = 0;
    for (const auto& [path, text] : memoryDatabaseFiles()) {
        products += countProducts(text);
        for (char c : text) lines += c == '\n';
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Never destroyed: standard output still flushes into it while the program ends.
    static NullBuffer* nowhere = new NullBuffer;
    std::cout.rdbuf(nowhere);
    // The driver's whole run: endRun throws from here on.
    static ThrowingRunEnd throwing;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clearMemoryDatabaseFiles();
    // A few files to open from the start: one that opens itself and one that opens another.
    putMemoryDatabaseFile("loop.txt", "OPEN loop ;\n");
    putMemoryDatabaseFile("b.txt", "CREATE TABLE B ( x INTEGER ) ;\nOPEN a ;\nOPEN b ;\n");

    const std::string input(reinterpret_cast<const char*>(data), size);
    DBEngine engine;
    loadSampleRelations(engine);
    std::size_t start = 0;
    try {
        while (start < input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            std::string line = input.substr(start, end - start);
            std::size_t storedProducts = 0;
            std::size_t storedLines = 0;
            // Only a line that may open a database file can run the stored statements.
            if (line.find("OPEN") != std::string::npos) storeStats(storedProducts, storedLines);
            if (!withinBudget(line, engine, storedProducts, storedLines)) break;
            parse(std::move(line), engine);
            checkEngine(engine);
            start = end + 1;
        }
    } catch (const RunEnded&) {
    }
    return 0;
}

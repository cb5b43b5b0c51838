// Feeds arbitrary bytes to the console as statement lines: the bytes are split at line
// feeds and each line goes to parse on a fresh engine holding the sample relations, as if
// typed at the prompt, with the console's default modes; a command that reads the lines after
// its own takes them from the input. Output goes nowhere, database files live in memory, and a statement
// that ends the run ends the input.
//
// Cross products multiply row counts, so a few lines can ask for more rows than any
// machine holds, and files that open each other can replay thousands of files from one
// OPEN. Such lines are legitimate work, not faults; the driver skips the rest of an input
// before a line whose products, or the cells its lines may add to the catalogue, could
// exceed a fixed budget, or whose lines, with those the input ran before, could exceed a
// fixed number.
//
// After every line each relation of the catalogue must still hold equally many cells in
// every column, and no database file may still count as being replayed, nor any replay as
// begun; anything else is reported as a crash.
//
// An input leaves nothing behind for the next: its database files are forgotten when it ends,
// and under AddressSanitizer the blocks it freed, held back to catch late uses, are given back
// to the system, so that what one input freed never adds to the size of a long run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "DbFileMemory.h"
#include "Hashing.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"
#include "SaveOpenCloseExit.h"
#include "Tokens.h"

// Defined by the AddressSanitizer runtime when it is linked in, and absent otherwise.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace {

// Forgets the input's database files when the input ends, however it ends, and gives the
// memory the allocator keeps for freed blocks back to the system.
class InputEnd {
public:
    InputEnd() = default;
    InputEnd(const InputEnd&) = delete;
    InputEnd& operator=(const InputEnd&) = delete;
    ~InputEnd() {
        clearMemoryDatabaseFiles();
        if (__sanitizer_purge_allocator != nullptr) __sanitizer_purge_allocator();
    }
};

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

constexpr double kMaxRows = 200000;
constexpr double kMaxCells = 2000000;
// Statement lines one input may run, replayed ones included.
constexpr double kMaxLines = 20000;
// Files in the preset chain that each open the next twice: one OPEN of the first begins 63
// replays. A chain long enough to reach the limit of replays per OPEN would spend most of the
// fuzzing time in it.
constexpr int kTwiceFiles = 6;

std::size_t countProducts(const std::string& text) {
    std::size_t count = 0;
    for (const std::string& token : tokenize(text)) count += token == "*";
    return count;
}

// Whether `line` may add a relation or rows to the catalogue: any line but those of the
// statements that leave its cells as they are or only remove some. What an OPEN adds is
// counted through the lines it replays.
bool mayAdd(const std::string& line) {
    static const std::set<std::string> kAddNothing = {"OPEN",   "SHOW",   "CLOSE", "SAVE",
                                                      "UPDATE", "DELETE", "EXIT"};
    const TokenList tokens = tokenize(line);
    return !tokens.empty() && kAddNothing.count(tokens[0]) == 0;
}

// The file a line may open, the word after OPEN with ".txt", or an empty text for a line that
// opens none. Lines that openCMD refuses or never receives count as well.
std::string openedFile(const std::string& line) {
    const TokenList tokens = tokenize(line);
    if (tokens.size() < 2 || tokens[0] != "OPEN") return "";
    return tokens[1] + ".txt";
}

// What a stored file holds that the budget counts.
struct StoredFile {
    std::size_t products = 0;
    std::size_t lines = 0;
    std::size_t adding = 0;          // lines that may add to the catalogue
    std::vector<std::string> opens;  // the files its OPEN lines name, in order
};

// Bounds on what one line runs: the products it may evaluate, the lines it may run and
// those of them that may add to the catalogue, its own included.
struct Work {
    double products = 0;
    double lines = 1;
    double adding = 0;
};

// Counts, per file, the replays that OPEN of `path` may begin: one for each way to reach the
// file through OPEN lines without passing a file twice and no deeper than the nesting limit,
// since openCMD refuses a file already being replayed or nested too deeply. The limit of
// replays per OPEN is left out, so the counts bound what openCMD does whichever OPENs the
// limit refuses. Returns false once the total passes that limit; the counts are then no bound.
bool countReplays(const std::map<std::string, StoredFile>& files, const std::string& path,
                  std::vector<std::string>& stack, std::map<std::string, double>& replays,
                  std::size_t& total) {
    const auto found = files.find(path);
    if (found == files.end() || stack.size() >= kMaxOpenNesting) return true;
    if (std::find(stack.begin(), stack.end(), path) != stack.end()) return true;
    if (++total > kMaxReplaysPerOpen) return false;
    replays[path] += 1;
    stack.push_back(path);
    for (const std::string& next : found->second.opens) {
        if (!countReplays(files, next, stack, replays, total)) return false;
    }
    stack.pop_back();
    return true;
}

// The stored files that OPEN of `path` may reach through OPEN lines, `path` included.
std::set<std::string> reachable(const std::map<std::string, StoredFile>& files, const std::string& path) {
    std::set<std::string> seen;
    std::vector<std::string> pending = {path};
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        const auto found = files.find(next);
        if (found == files.end() || !seen.insert(next).second) continue;
        pending.insert(pending.end(), found->second.opens.begin(), found->second.opens.end());
    }
    return seen;
}

// The work of `line`. A line that opens a file runs each file as often as it may be
// replayed; when those counts pass the limit of replays per OPEN, the line runs at most that
// many replays of the largest file it can reach. Replayed lines never write a file (SAVE
// lines are never saved, and no preset file holds one), so the files stay as they are while
// the line runs.
Work workOf(const std::string& line) {
    Work work;
    work.products = static_cast<double>(countProducts(line));
    work.adding = mayAdd(line) ? 1 : 0;
    const std::string opened = openedFile(line);
    if (opened.empty()) return work;
    std::map<std::string, StoredFile> files;
    for (const auto& [path, text] : memoryDatabaseFiles()) {
        StoredFile& file = files[path];
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string fileLine = text.substr(start, end - start);
            file.products += countProducts(fileLine);
            ++file.lines;
            file.adding += mayAdd(fileLine);
            const std::string next = openedFile(fileLine);
            if (!next.empty()) file.opens.push_back(next);
            start = end + 1;
        }
    }
    std::vector<std::string> stack;
    std::map<std::string, double> replays;
    std::size_t total = 0;
    if (countReplays(files, opened, stack, replays, total)) {
        for (const auto& [path, times] : replays) {
            work.products += times * static_cast<double>(files[path].products);
            work.lines += times * static_cast<double>(files[path].lines);
            work.adding += times * static_cast<double>(files[path].adding);
        }
        return work;
    }
    double products = 0;
    double lines = 0;
    double adding = 0;
    for (const std::string& path : reachable(files, opened)) {
        products = std::fmax(products, static_cast<double>(files[path].products));
        lines = std::fmax(lines, static_cast<double>(files[path].lines));
        adding = std::fmax(adding, static_cast<double>(files[path].adding));
    }
    work.products += static_cast<double>(kMaxReplaysPerOpen) * products;
    work.lines += static_cast<double>(kMaxReplaysPerOpen) * lines;
    work.adding += static_cast<double>(kMaxReplaysPerOpen) * adding;
    return work;
}

// Whether running `line` stays within the budget: every relation it can build is at most
// the largest relation, grown by a row for each line it runs, raised to one more than the
// number of products it may evaluate; the catalogue stays within kMaxCells, each line that
// may add to it adding at most one such relation and a row to every relation that bears the
// name it inserts into; and the input's lines so far and the line's own stay within
// kMaxLines.
bool withinBudget(const std::string& line, DBEngine& engine) {
    const Work work = workOf(line);
    if (static_cast<double>(engine.commandsRef().size()) + work.lines > kMaxLines) return false;
    double rows = 1;
    double columns = 1;
    double cells = 0;
    for (const Relation& relation : engine.relationsRef()) {
        rows = std::fmax(rows, static_cast<double>(relation.rowCount()));
        columns = std::fmax(columns, static_cast<double>(relation.getSize()));
        cells += static_cast<double>(relation.rowCount()) * relation.getSize();
    }
    if (cells > kMaxCells) return false;
    rows += work.lines - 1;
    const double built = std::pow(rows, work.products + 1);
    const double width = columns * (work.products + 1);
    const double relations = static_cast<double>(engine.relationsRef().size()) + work.adding;
    return built <= kMaxRows && built * width <= kMaxCells &&
           cells + work.adding * width * (built + relations) <= kMaxCells;
}

void checkEngine(DBEngine& engine) {
    if (engine.replayDepth() != 0 || engine.replayCount() != 0) __builtin_trap();
    for (const Relation& relation : engine.relationsRef()) {
        for (const Attribute& column : relation.attributesRef()) {
            if (column.cellCount() != relation.rowCount()) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Never destroyed: standard output still flushes into it while the program ends.
    static NullBuffer* nowhere = new NullBuffer;
    std::cout.rdbuf(nowhere);
    // The driver's whole run: endRun throws from here on.
    static ThrowingRunEnd throwing;
    // One hash seed for every run, so that an input found failing fails again when replayed.
    setHashSeedForTests(0x5eed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Destroyed after the engine, so that the engine's blocks are given back as well.
    const InputEnd atEnd;
    // A few files to open from the start: one that opens itself, one that opens another, and
    // a chain of files that each open the next twice, so that one OPEN replays a file again.
    putMemoryDatabaseFile("loop.txt", "OPEN loop ;\n");
    putMemoryDatabaseFile("b.txt", "CREATE TABLE B ( x INTEGER ) ;\nOPEN a ;\nOPEN b ;\n");
    for (int i = 0; i < kTwiceFiles; ++i) {
        const std::string next = "twice" + std::to_string(i + 1);
        putMemoryDatabaseFile(
            "twice" + std::to_string(i) + ".txt",
            i + 1 < kTwiceFiles ? "OPEN " + next + " ;\nOPEN " + next + " ;\n" : "CLOSE B ;\n");
    }

    const std::string input(reinterpret_cast<const char*>(data), size);
    DBEngine engine;
    loadSampleRelations(engine);
    std::size_t start = 0;
    const auto nextLine = [&](std::string& line) {
        if (start >= input.size()) return false;
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        line.assign(input, start, end - start);
        start = end + 1;
        return true;
    };
    // A command that reads the lines after its own (`.import - NAME`) takes them from the input.
    const DBEngine::FollowingLines following(engine, nextLine);
    try {
        // Every input starts with the console's defaults.
        parse(".mode blocks", engine);
        parse(".timer off", engine);
        std::string line;
        while (nextLine(line)) {
            if (!withinBudget(line, engine)) break;
            parse(line, engine);
            checkEngine(engine);
        }
    } catch (const RunEnded&) {
    }
    return 0;
}

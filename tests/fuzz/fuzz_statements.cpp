// Feeds arbitrary bytes to the console as statement lines: the bytes are split at line
// feeds and each line goes to parse on a fresh engine holding the sample relations, as if
// typed at the prompt, with the console's default modes; a command that reads the lines after
// its own takes them from the input. An input whose first byte is 0x01 is read from its second
// byte on in the extended grammar, as `dbms -E` reads its input, and its end is the end of the
// console's input: a statement begun and not ended is reported there. Any other input is read
// from its first byte on in the default grammar. Output goes nowhere, database files live in
// memory, and a statement that ends the run ends the input.
//
// Cross products and natural joins multiply row counts and unions add them, so a few lines can
// ask for more rows than any machine holds, and files that open each other can replay
// thousands of files from one OPEN. Such lines are legitimate work, not faults; the driver
// skips the rest of an input before a line whose operators, or the cells its statements may
// add to the catalogue, could exceed a fixed budget, or whose statements, with those the input
// ran before, could exceed a fixed number. In the extended grammar a line is judged by the
// statements it ends, the part of them that earlier lines began included.
//
// After every line each relation of the catalogue must still hold equally many cells in
// every column, no database file may still count as being replayed, nor any replay as
// begun, no statement begun in a replay may outlive the replay, and a line that is no console
// command must leave the grammar as it found it; anything else is reported as a crash.
//
// An input leaves nothing behind for the next: its database files are forgotten when it ends,
// the grammar goes back to the default one, any statement still begun, at the prompt or in a
// replay that EXIT ended, is forgotten, and under AddressSanitizer the blocks it freed, held
// back to catch late uses, are given back to the system, so that what one input freed never
// adds to the size of a long run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleCommands.h"
#include "DBEngine.h"
#include "DbFileMemory.h"
#include "ExtendedGrammar.h"
#include "ExtendedWords.h"
#include "Hashing.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"
#include "SaveOpenCloseExit.h"
#include "Tokens.h"

// Defined by the AddressSanitizer runtime when it is linked in, and absent otherwise.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace {

// The first byte of an input read in the extended grammar. The seed inputs of the default
// grammar begin with another byte, and a default line that begins with it is rarely more than
// an unknown statement, which ends the run.
constexpr char kExtendedInput = '\x01';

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

// Calls `visit` with the engine at every level of replay that lines can reach, the prompt's
// level first; a level of replay here names no file.
template <typename Visit>
void atEveryLevel(DBEngine& engine, Visit visit) {
    visit();
    if (engine.replayDepth() >= kMaxOpenNesting) return;
    const DBEngine::Replay deeper = engine.beginReplay("");
    atEveryLevel(engine, visit);
}

// Whether a statement is begun at some level of replay below the prompt's.
bool statementBegunInReplay(DBEngine& engine) {
    bool begun = false;
    atEveryLevel(engine,
                 [&] { begun = begun || (engine.replayDepth() > 0 && extendedStatementOpen(engine)); });
    return begun;
}

// Sets the grammar back to the default one and forgets every statement begun, at the prompt
// and in the replays, when the input ends, however it ends: EXIT in a replay ends the input
// before the replay gives back the grammar and ends its statements.
class GrammarEnd {
public:
    explicit GrammarEnd(DBEngine& database) : engine(database) {}
    GrammarEnd(const GrammarEnd&) = delete;
    GrammarEnd& operator=(const GrammarEnd&) = delete;
    ~GrammarEnd() {
        setExtendedGrammar(false);
        atEveryLevel(engine, [this] { openStatements(engine).takeOpen(); });
    }

private:
    DBEngine& engine;
};

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

constexpr double kMaxRows = 200000;
constexpr double kMaxCells = 2000000;
// Statements one input may run, replayed ones included.
constexpr double kMaxLines = 20000;
// Files in the preset chain that each open the next twice: one OPEN of the first begins 63
// replays. A chain long enough to reach the limit of replays per OPEN would spend most of the
// fuzzing time in it.
constexpr int kTwiceFiles = 6;

// The statements that leave the catalogue's cells as they are or only remove some. What an
// OPEN adds is counted through the lines it replays.
const std::set<std::string, std::less<>> kAddNothing = {"OPEN",   "SHOW",   "CLOSE", "SAVE",
                                                        "UPDATE", "DELETE", "EXIT"};

std::size_t countProducts(const std::string& text) {
    std::size_t count = 0;
    for (const std::string& token : tokenize(text)) count += token == "*";
    return count;
}

// Whether `line` may add a relation or rows to the catalogue: any line but those of the
// statements that add nothing.
bool mayAdd(const std::string& line) {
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

// What one statement or console command runs itself: the products, natural joins included,
// and the unions it may evaluate, whether it may add to the catalogue, and the file it may
// open (empty for none).
struct StatementWork {
    double products = 0;
    double unions = 0;
    bool adds = false;
    std::string opens;
};

// A line of the default grammar, statement or console command.
StatementWork defaultWork(const std::string& line) {
    StatementWork work;
    work.products = static_cast<double>(countProducts(line));
    work.adds = mayAdd(line);
    work.opens = openedFile(line);
    return work;
}

// The words of a text as the extended grammar splits it, up to a quote that does not end.
std::vector<Word> extendedWords(std::string_view text) {
    std::vector<Word> words;
    std::size_t openQuote = 0;
    splitWords(text, words, openQuote);
    return words;
}

void countOperators(const std::vector<Word>& words, StatementWork& work) {
    for (const Word& word : words) {
        work.products += word.is("*") || word.is("join");
        work.unions += word.is("+");
    }
}

// The name OPEN names in a statement of the extended grammar: the text after OPEN up to the
// next blank or the final ";", or a name in double quotes; empty for none.
std::string extendedOpenName(std::string_view statement, const Word& open) {
    std::size_t i = open.offset + open.text.size();
    while (i < statement.size() && isTokenBlank(statement[i])) ++i;
    if (i < statement.size() && statement[i] == '"') {
        const std::vector<Word> quoted = extendedWords(statement.substr(i));
        return quoted.empty() || !quoted[0].quoted ? "" : quoted[0].text;
    }
    const std::size_t end = statement.empty() ? 0 : statement.size() - 1;  // the final ";"
    std::size_t j = i;
    while (j < end && !isTokenBlank(statement[j])) ++j;
    return std::string(statement.substr(i, j - i));
}

// A whole statement of the extended grammar, its final ";" included.
StatementWork extendedWork(std::string_view statement) {
    StatementWork work;
    const std::vector<Word> words = extendedWords(statement);
    countOperators(words, work);
    if (words.empty()) return work;
    const bool query = words.size() > 2 && words[1].is("<-");
    work.adds = query || words[0].quoted || kAddNothing.count(words[0].text) == 0;
    if (!query && words[0].is("OPEN")) {
        const std::string name = extendedOpenName(statement, words[0]);
        if (!name.empty()) work.opens = name + ".txt";
    }
    return work;
}

// A console command line read in the extended grammar: its expressions are read as the
// grammar's words, and the line is counted as a line of the default grammar as well.
StatementWork extendedCommandWork(const std::string& line) {
    StatementWork work = defaultWork(line);
    StatementWork words;
    countOperators(extendedWords(line), words);
    work.products = std::fmax(work.products, words.products);
    work.unions = words.unions;
    return work;
}

bool isCommandLine(const std::string& line) { return isConsoleCommand(TokenCursor(tokenize(line))); }

// The grammar a console command line switches to: 1 for `.extended on`, 0 for `.extended off`,
// -1 for a line that leaves it as it is.
int grammarSwitch(const std::string& line) {
    TokenList tokens = tokenize(line);
    if (!tokens.empty() && tokens.back() == ";") tokens.pop_back();
    if (tokens.size() != 2 || tokens[0] != ".extended") return -1;
    if (tokens[1] == "on") return 1;
    if (tokens[1] == "off") return 0;
    return -1;
}

// Reads lines as the console reads them, in the grammar that is current: the statements and
// console commands each line runs, in order. In the extended grammar, what a line leaves begun
// is kept for the next line.
class LineReading {
public:
    explicit LineReading(bool extendedOn) : extended(extendedOn) {}

    // The work of the statements `line` runs, each with its own; `command` tells whether the
    // line is read as a console command.
    std::vector<StatementWork> read(const std::string& line, bool& command) {
        command = (!extended || !begun.open()) && isCommandLine(line);
        if (command) {
            const int grammar = grammarSwitch(line);
            const StatementWork work = extended ? extendedCommandWork(line) : defaultWork(line);
            if (grammar >= 0) extended = grammar == 1;
            return {work};
        }
        if (!extended) return {defaultWork(line)};
        std::vector<std::string> complete;
        std::string broken;
        std::size_t quoteAt = 0;
        begun.addLine(line, complete, broken, quoteAt);
        std::vector<StatementWork> works;
        for (const std::string& statement : complete) works.push_back(extendedWork(statement));
        return works;
    }
    bool readsExtended() const { return extended; }
    bool statementBegun() const { return begun.open(); }

private:
    bool extended;
    StatementText begun;
};

// What a stored file holds that the budget counts, as a replay reads it: from the default
// grammar on, following its `.extended` lines.
struct StoredFile {
    std::size_t products = 0;
    std::size_t unions = 0;
    std::size_t lines = 0;           // statements and console commands, or lines if more
    std::size_t adding = 0;          // statements that may add to the catalogue
    std::vector<std::string> opens;  // the files its OPEN statements name, in order
};

StoredFile storedFile(const std::string& text) {
    StoredFile file;
    LineReading reading(false);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        bool command = false;
        const std::vector<StatementWork> works = reading.read(text.substr(start, end - start), command);
        file.lines += std::max<std::size_t>(works.size(), 1);
        for (const StatementWork& work : works) {
            file.products += static_cast<std::size_t>(work.products);
            file.unions += static_cast<std::size_t>(work.unions);
            file.adding += work.adds;
            if (!work.opens.empty()) file.opens.push_back(work.opens);
        }
        start = end + 1;
    }
    return file;
}

// Bounds on what one line runs: the products and unions it may evaluate, the statements it
// may run and those of them that may add to the catalogue, its own included.
struct Work {
    double products = 0;
    double unions = 0;
    double lines = 0;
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

// Adds the work of OPEN of `opened`: each file runs as often as it may be replayed; when those
// counts pass the limit of replays per OPEN, the OPEN runs at most that many replays of the
// largest file it can reach. Replayed lines never write a file (SAVE lines are never saved,
// and no preset file holds one), so the files stay as they are while the OPEN runs.
void addReplays(const std::map<std::string, StoredFile>& files, const std::string& opened, Work& work) {
    std::vector<std::string> stack;
    std::map<std::string, double> replays;
    std::size_t total = 0;
    if (countReplays(files, opened, stack, replays, total)) {
        for (const auto& [path, times] : replays) {
            const StoredFile& file = files.at(path);
            work.products += times * static_cast<double>(file.products);
            work.unions += times * static_cast<double>(file.unions);
            work.lines += times * static_cast<double>(file.lines);
            work.adding += times * static_cast<double>(file.adding);
        }
        return;
    }
    StoredFile largest;
    for (const std::string& path : reachable(files, opened)) {
        const StoredFile& file = files.at(path);
        largest.products = std::max(largest.products, file.products);
        largest.unions = std::max(largest.unions, file.unions);
        largest.lines = std::max(largest.lines, file.lines);
        largest.adding = std::max(largest.adding, file.adding);
    }
    const auto times = static_cast<double>(kMaxReplaysPerOpen);
    work.products += times * static_cast<double>(largest.products);
    work.unions += times * static_cast<double>(largest.unions);
    work.lines += times * static_cast<double>(largest.lines);
    work.adding += times * static_cast<double>(largest.adding);
}

// The work of a line that runs these statements: a line counts as one statement at least.
Work workOf(const std::vector<StatementWork>& statements) {
    Work work;
    std::map<std::string, StoredFile> files;
    bool filesRead = false;
    for (const StatementWork& statement : statements) {
        work.products += statement.products;
        work.unions += statement.unions;
        work.lines += 1;
        work.adding += statement.adds ? 1 : 0;
        if (statement.opens.empty()) continue;
        if (!filesRead) {
            for (const auto& [path, text] : memoryDatabaseFiles()) files[path] = storedFile(text);
            filesRead = true;
        }
        addReplays(files, statement.opens, work);
    }
    work.lines = std::fmax(work.lines, 1);
    return work;
}

// Whether running the line stays within the budget: every relation it can build is at most
// the largest relation, grown by a row for each statement it runs and multiplied by one more
// than the number of unions it may evaluate, raised to one more than the number of products it
// may evaluate; the catalogue stays within kMaxCells, each statement that may add to it
// adding at most one such relation and a row to every relation that bears the name it inserts
// into; and the input's statements so far and the line's own stay within kMaxLines.
bool withinBudget(const Work& work, DBEngine& engine) {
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
    rows = (rows + work.lines - 1) * (work.unions + 1);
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
    // A database file's statements end within the file.
    if (statementBegunInReplay(engine)) __builtin_trap();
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
    const bool extended = !input.empty() && input[0] == kExtendedInput;
    DBEngine engine;
    const GrammarEnd grammarEnd(engine);
    loadSampleRelations(engine);
    std::size_t start = extended ? 1 : 0;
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
        // Every input starts with the console's defaults, and in its grammar.
        parse(".mode blocks", engine);
        parse(".timer off", engine);
        setExtendedGrammar(extended);
        LineReading typed(extended);
        std::string line;
        while (nextLine(line)) {
            LineReading after = typed;
            bool command = false;
            if (!withinBudget(workOf(after.read(line, command)), engine)) break;
            const bool grammar = extendedGrammar();
            parse(line, engine);
            checkEngine(engine);
            if (!command && extendedGrammar() != grammar) __builtin_trap();
            typed = after;
            // The driver reads on only while it reads the lines as the console does.
            if (extendedGrammar() != typed.readsExtended() ||
                typed.statementBegun() != extendedStatementOpen(engine))
                break;
        }
        endExtendedInput(engine);
    } catch (const RunEnded&) {
    }
    return 0;
}

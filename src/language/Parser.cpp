#include "Parser.h"

#include <cstddef>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Hints.h"
#include "MemoryBudget.h"
#include "OutputMode.h"
#include "RunExit.h"
#include "Statements.h"

namespace {

using Handler = TokenCursor (*)(TokenCursor, DBEngine&);

// The handler of each statement keyword, in the order of kStatementKeywords.
const Handler kHandlers[] = {
    insertCMD, createCMD, deleteCMD, updateCMD, showCMD, exitCMD, openCMD, saveCMD, closeCMD,
};
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kStatementCount,
              "every statement keyword has a handler");

// The word lists of the statements being handled, one per level of replay, kept from line to
// line so that splitting a line needs no heap block once they have grown.
class WordLists {
public:
    explicit WordLists(std::vector<std::unique_ptr<TokenViews>>& pool, std::size_t& depth) : depth(depth) {
        if (pool.size() == depth) pool.push_back(std::make_unique<TokenViews>());
        words = pool[depth++].get();
    }
    ~WordLists() { --depth; }
    WordLists(const WordLists&) = delete;
    WordLists& operator=(const WordLists&) = delete;
    TokenViews& get() { return *words; }

private:
    std::size_t& depth;
    TokenViews* words;
};

// The three lines that name a statement before its handler runs, for each keyword.
const std::vector<std::string> kEchoes = [] {
    std::vector<std::string> echoes;
    for (const StatementKeyword& keyword : kStatementKeywords) {
        echoes.push_back(
            "\nPassing the following arguments to dbEngine: \nCommand: " + std::string(keyword.word) + "\n");
    }
    return echoes;
}();

std::vector<std::unique_ptr<TokenViews>> wordPool;
std::size_t wordDepth = 0;

// Word lists of more words than this are given back once their statement is handled.
constexpr std::size_t kWordsKept = std::size_t{1} << 16;

// A statement that met the end of the memory budget: it stopped where it was, changing
// nothing, and says so in the form of its kind.
void reportNoMemory(std::size_t statement, TokenCursor afterKeyword) {
    const std::string_view word = statement < kStatementCount ? kStatementKeywords[statement].word : "";
    if (word == "INSERT") {
        std::cout << "Failure to insert: the row does not fit in memory.\n";
    } else if (word == "OPEN") {
        std::cout << "Failure to open: the file " << afterKeyword.peek() << ".txt does not fit in memory.\n";
    } else if (word == "SHOW" || statement >= kStatementCount) {
        std::cout << "Failure to evaluate: the value of the expression does not fit in memory.\n";
    } else {
        std::cout << "Failure to run: the statement does not fit in memory.\n";
    }
}

// Runs the handler of the statement (kStatementCount: a query); an allocation refused on the
// way stops it with the memory message of its kind.
void runHandler(std::size_t statement, TokenCursor cursor, DBEngine& engine) {
    try {
        if (statement < kStatementCount) {
            kHandlers[statement](cursor, engine);
        } else {
            query(cursor, engine);
        }
    } catch (const std::bad_alloc&) {
        reportNoMemory(statement, cursor);
    } catch (const std::length_error&) {
        reportNoMemory(statement, cursor);
    }
}

void dispatch(TokenCursor cursor, DBEngine& engine) {
    if (cursor.atEnd() || cursor.peekAt(cursor.remaining() - 1) != ";") {
        std::cout << "ERROR! missing semicolon \n";
        if (cursor.atEnd()) {
            hint(Hint::EmptyLine);
        } else {
            hint(Hint::NoFinalSemicolon, {cursor.peekAt(cursor.remaining() - 1)});
        }
        return;
    }
    const std::size_t statement = statementIndex(cursor.peek());
    const bool quiet = outputMode().quiet;
    if (statement < kStatementCount) {
        if (!quiet) {
            std::cout.write(kEchoes[statement].data(),
                            static_cast<std::streamsize>(kEchoes[statement].size()));
        }
        cursor.take();
        runHandler(statement, cursor, engine);
        return;
    }
    if (cursor.peekAt(1) == "<-") {
        if (!quiet) std::cout << "Passing query to dbEngine.\n";
        runHandler(kStatementCount, cursor, engine);
        return;
    }
    std::cout << "Not a valid command or query.\n";
    if (hintsOn()) {
        const std::size_t likely = statementIndexIgnoringCase(cursor.peek());
        if (likely < kStatementCount) hint(Hint::KeywordCase, {kStatementKeywords[likely].word});
    }
    endRun(1);
}

}  // namespace

void parse(std::string line, DBEngine& engine) { parseLine(line, engine); }

void reportLineTooLong() {
    // Shown at once: the rest of the line may keep the reader busy for long, or for good.
    std::cout << "Failure to read: the line is too long for memory and is skipped.\n" << std::flush;
}

void parseLine(std::string_view line, DBEngine& engine) {
    {
        // Everything the statement builds, its words and its log entry included, is held to
        // the memory budget.
        const BudgetScope budget;
        try {
            WordLists lists(wordPool, wordDepth);
            try {
                tokenizeViews(line, lists.get());
                hintLineLogged(line);
                engine.storeCommands(line);
            } catch (...) {
                // A line whose words or log entry do not fit is never half read as a statement.
                TokenViews().swap(lists.get());
                throw;
            }
            dispatch(TokenCursor(lists.get()), engine);
            if (lists.get().capacity() > kWordsKept) TokenViews().swap(lists.get());
        } catch (const std::bad_alloc&) {
            reportLineTooLong();
        } catch (const std::length_error&) {
            reportLineTooLong();
        }
    }
    try {
        hintStatementEnds();
    } catch (const std::bad_alloc&) {
        // A hint is an aside: without memory for it, there is none.
    }
}

void par_line(TokenList tokens, DBEngine& engine) { dispatch(TokenCursor(tokens), engine); }

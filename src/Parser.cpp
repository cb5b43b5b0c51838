/*
 * Takes a statement line from text to its handler. The line is split into words and stored, then
 * dispatched: the final ";" is checked first, then the first word is looked up as a keyword, then
 * a second word "<-" marks a query. A missing ";" only reports and returns, while an unknown
 * statement ends the run with status 1.
 */
#include "Parser.h"

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Hints.h"
#include "OutputMode.h"
#include "RunExit.h"
#include "Statements.h"

namespace {

using Handler = TokenCursor (*)(TokenCursor, DBEngine&);

// The handler of each statement keyword, in the order of kStatementKeywords.
const Handler kHandlers[] = {
    insertCMD, createCMD, deleteCMD, updateCMD, showCMD, exitCMD, openCMD, saveCMD, closeCMD,
};
// Compares only the counts; the order must be kept by hand, because one index selects keyword,
// echo and handler.
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kStatementCount,
              "every statement keyword has a handler");

// The word lists of the statements being handled, one per level of replay, kept from line to
// line so that splitting a line needs no heap block once they have grown.
class WordLists {
public:
    // A parseLine call made while a handler runs finds depth 1 and takes pool[1], so the outer
    // statement's words are not overwritten. The pool holds pointers, so its growth leaves the
    // outer list in place.
    explicit WordLists(std::vector<std::unique_ptr<TokenViews>>& pool, std::size_t& depth) : depth(depth) {
        if (pool.size() == depth) pool.push_back(std::make_unique<TokenViews>());
        words = pool[depth++].get();
    }
    // Gives the level back also when a handler throws.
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

void dispatch(TokenCursor cursor, DBEngine& engine) {
    // Testing atEnd first keeps remaining() - 1 from wrapping around on an empty line.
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
        // Handlers start after their keyword, whereas query gets the cursor still at its target
        // name.
        cursor.take();
        kHandlers[statement](cursor, engine);
        return;
    }
    if (cursor.peekAt(1) == "<-") {
        if (!quiet) std::cout << "Passing query to dbEngine.\n";
        query(cursor, engine);
        return;
    }
    std::cout << "Not a valid command or query.\n";
    if (hintsOn()) {
        // Ignoring case serves only the hint; the statement is still refused.
        const std::size_t likely = statementIndexIgnoringCase(cursor.peek());
        if (likely < kStatementCount) hint(Hint::KeywordCase, {kStatementKeywords[likely].word});
    }
    endRun(1);
}

}  // namespace

void parse(std::string line, DBEngine& engine) { parseLine(line, engine); }

void parseLine(std::string_view line, DBEngine& engine) {
    // Must live until dispatch returns, since the cursor reads from its list.
    WordLists lists(wordPool, wordDepth);
    tokenizeViews(line, lists.get());
    hintLineLogged(line);
    // Stored before dispatch, so a line that dispatch refuses is stored too.
    engine.storeCommands(line);
    dispatch(TokenCursor(lists.get()), engine);
    hintStatementEnds();
}

void par_line(TokenList tokens, DBEngine& engine) { dispatch(TokenCursor(tokens), engine); }

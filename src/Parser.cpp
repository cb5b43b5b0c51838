#include "Parser.h"

#include <cstddef>
#include <iostream>
#include <utility>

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
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kStatementCount,
              "every statement keyword has a handler");

}  // namespace

void parse(std::string line, DBEngine& engine) {
    TokenList tokens = tokenize(line);
    hintLineLogged(line);
    engine.storeCommands(std::move(line));
    par_line(std::move(tokens), engine);
    hintStatementEnds();
}

void par_line(TokenList tokens, DBEngine& engine) {
    if (tokens.empty() || tokens.back() != ";") {
        std::cout << "ERROR! missing semicolon \n";
        if (tokens.empty()) {
            hint(Hint::EmptyLine);
        } else {
            hint(Hint::NoFinalSemicolon, {tokens.back()});
        }
        return;
    }
    TokenCursor cursor(tokens);
    const std::size_t statement = statementIndex(cursor.peek());
    const bool quiet = outputMode().quiet;
    if (statement < kStatementCount) {
        if (!quiet) {
            std::cout << "\nPassing the following arguments to dbEngine: \nCommand: "
                      << kStatementKeywords[statement].word << '\n';
        }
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
        const std::size_t likely = statementIndexIgnoringCase(cursor.peek());
        if (likely < kStatementCount) hint(Hint::KeywordCase, {kStatementKeywords[likely].word});
    }
    endRun(1);
}

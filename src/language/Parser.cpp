#include "Parser.h"

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleCommands.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "ExtendedStatements.h"
#include "Hints.h"
#include "MemoryBudget.h"
#include "OutputMode.h"
#include "PooledList.h"
#include "RunExit.h"
#include "RunTime.h"
#include "Statements.h"

namespace {

// The three lines that name a statement before its handler runs.
void echo(const Statement& statement) {
    std::cout << "\nPassing the following arguments to dbEngine: \nCommand: " << statement.keyword << '\n';
}

// The words of the lines being handled; lists of more words than kWordsKept are given back
// once their line is handled.
constexpr std::size_t kWordsKept = std::size_t{1} << 16;
using LineWords = PooledList<TokenViews, kWordsKept>;

// A statement that met the end of the memory budget: it stopped where it was, changing
// nothing, and says so in the form of its kind (nullptr: a query).
void reportNoMemory(const Statement* statement, TokenCursor afterKeyword) {
    const std::string_view word = statement != nullptr ? statement->keyword : "";
    if (word == "INSERT") {
        std::cout << "Failure to insert: the row does not fit in memory.\n";
    } else if (word == "OPEN") {
        std::cout << "Failure to open: the file " << afterKeyword.peek() << ".txt does not fit in memory.\n";
    } else if (word == "SHOW" || statement == nullptr) {
        std::cout << "Failure to evaluate: the value of the expression does not fit in memory.\n";
    } else {
        std::cout << "Failure to run: the statement does not fit in memory.\n";
    }
}

// Runs the statement's handler (nullptr: the query's); an allocation refused on the way stops
// it with the memory message of its kind.
void runHandler(const Statement* statement, TokenCursor cursor, DBEngine& engine) {
    try {
        (statement != nullptr ? statement->handler : kQueryHandler)(cursor, engine);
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
    const bool quiet = outputMode().quiet;
    if (const Statement* statement = statementOf(cursor.peek())) {
        if (!quiet) echo(*statement);
        cursor.take();
        runHandler(statement, cursor, engine);
        return;
    }
    if (cursor.peekAt(1) == kQueryArrow) {
        if (!quiet) std::cout << "Passing query to dbEngine.\n";
        runHandler(nullptr, cursor, engine);
        return;
    }
    std::cout << "Not a valid command or query.\n";
    if (hintsOn()) {
        if (const Statement* likely = statementIgnoringCase(cursor.peek()))
            hint(Hint::KeywordCase, {likely->keyword});
    }
    endRun(1);
}

// A console command; one that meets the end of the memory budget stops, changing nothing.
void runCommand(TokenCursor words, std::string_view line, DBEngine& engine) {
    try {
        runConsoleCommand(words, line, engine);
    } catch (const std::bad_alloc&) {
        std::cout << "Failure to run: the statement does not fit in memory.\n";
    } catch (const std::length_error&) {
        std::cout << "Failure to run: the statement does not fit in memory.\n";
    }
}

// `.timer on`: the time a statement took, on a line of its own.
void printRunTime(const RunTime& start) {
    const RunTime end = runTimeNow();
    char text[96];
    std::snprintf(text, sizeof text, "Run Time: real %.3f user %.3f sys %.3f\n", end.real - start.real,
                  end.user - start.user, end.sys - start.sys);
    std::cout << text;
}

// The memory message of a statement of the extended grammar, by its kind.
void reportExtendedNoMemory(std::string_view statement) {
    const std::string_view keyword = extendedFirstWord(statement);
    // OPEN's message names the file: the text after the keyword, without the final ";".
    std::string_view name = statement.substr(statement.find(keyword) + keyword.size());
    while (!name.empty() && (isTokenBlank(name.back()) || name.back() == ';')) name.remove_suffix(1);
    while (!name.empty() && isTokenBlank(name.front())) name.remove_prefix(1);
    const TokenViews words{name};
    reportNoMemory(statementOf(keyword), TokenCursor(words));
}

// A statement of the extended grammar, logged whole and run; one that meets the end of the
// memory budget stops, changing nothing.
void runExtended(const std::string& statement, DBEngine& engine) {
    engine.storeCommands(statement, true);
    const bool timed = timerOn() && engine.replayDepth() == 0;
    const RunTime start = timed ? runTimeNow() : RunTime{};
    try {
        runExtendedStatement(statement, engine);
    } catch (const std::bad_alloc&) {
        reportExtendedNoMemory(statement);
    } catch (const std::length_error&) {
        reportExtendedNoMemory(statement);
    }
    if (timed) printRunTime(start);
}

// A line read in the extended grammar: a console command at the start of a statement, or
// text that begins, goes on with or ends statements.
void parseExtendedLine(std::string_view line, DBEngine& engine) {
    const BudgetScope budget;
    try {
        StatementText& text = openStatements(engine);
        if (!text.open() && firstToken(line).substr(0, 1) == ".") {
            const LineWords lists;
            tokenizeViews(line, lists.get());
            if (isConsoleCommand(TokenCursor(lists.get()))) {
                runCommand(TokenCursor(lists.get()), line, engine);
                return;
            }
        }
        std::vector<std::string> complete;
        std::string broken;
        std::size_t quoteAt = 0;
        const bool whole = text.addLine(line, complete, broken, quoteAt);
        for (const std::string& statement : complete) runExtended(statement, engine);
        if (!whole) {
            ExtendedError error;
            error.offset = quoteAt;
            error.message = "Syntax error! The quoted word does not end on its line.\n";
            reportExtendedError(broken, error);
        }
    } catch (const std::bad_alloc&) {
        reportLineTooLong();
    } catch (const std::length_error&) {
        reportLineTooLong();
    }
}

}  // namespace

// The line and the token list are taken by value, as the language's interface has them.
void parse(std::string line, DBEngine& engine) {  // NOLINT(performance-unnecessary-value-param)
    parseLine(line, engine);
}

void parseLine(std::string_view line, DBEngine& engine) {
    // Lines replayed from database files come in where this line came in.
    if (engine.lineEntry() == nullptr) engine.setLineEntry(parseLine);
    if (extendedGrammar()) {
        parseExtendedLine(line, engine);
        return;
    }
    {
        // Everything the statement builds, its words and its log entry included, is held to
        // the memory budget.
        const BudgetScope budget;
        try {
            const LineWords lists;
            bool command = false;
            try {
                tokenizeViews(line, lists.get());
                command = isConsoleCommand(TokenCursor(lists.get()));
                if (!command) {
                    hintLineLogged(line);
                    engine.storeCommands(line);
                }
            } catch (...) {
                // A line whose words or log entry do not fit is never half read as a statement.
                TokenViews().swap(lists.get());
                throw;
            }
            if (command) {
                runCommand(TokenCursor(lists.get()), line, engine);
            } else if (timerOn() && engine.replayDepth() == 0) {
                const RunTime start = runTimeNow();
                dispatch(TokenCursor(lists.get()), engine);
                printRunTime(start);
            } else {
                dispatch(TokenCursor(lists.get()), engine);
            }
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

void par_line(TokenList tokens, DBEngine& engine) {  // NOLINT(performance-unnecessary-value-param)
    dispatch(TokenCursor(tokens), engine);
}

/*
 * Keeps one process-wide grammar switch and, for each replay depth, a buffer of statement text
 * created on first use. Callers gather through openStatements; when a level's input ends,
 * endExtendedInput reports whatever is still open there. Splitting off a first word uses none of
 * this state.
 */
#include "ExtendedGrammar.h"

#include <memory>
#include <vector>

#include "ExtendedExpression.h"

namespace {

bool extended = false;

// Indexed by replay depth. Held by pointer so that a reference from openStatements stays valid
// when a deeper level grows the vector.
std::vector<std::unique_ptr<StatementText>> levels;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool extendedGrammar() { return extended; }

void setExtendedGrammar(bool on) { extended = on; }

std::string_view extendedFirstWord(std::string_view statement) {
    std::size_t i = 0;
    while (i < statement.size() && blank(statement[i])) ++i;
    std::size_t end = i;
    while (end < statement.size()) {
        const char c = statement[end];
        // A "!" ends the word only before "=": "a!=b" gives "a", "a!b" stays whole.
        if (blank(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' || c == '=' || c == '<' ||
            c == '>' || (c == '!' && end + 1 < statement.size() && statement[end + 1] == '='))
            break;
        ++end;
    }
    return statement.substr(i, end - i);
}

StatementText& openStatements(const DBEngine& engine) {
    const std::size_t level = engine.replayDepth();
    while (levels.size() <= level) levels.push_back(std::make_unique<StatementText>());
    return *levels[level];
}

bool extendedStatementOpen(const DBEngine& engine) {
    const std::size_t level = engine.replayDepth();
    // A depth without a buffer yet counts as not open, and asking creates none.
    return level < levels.size() && levels[level]->open();
}

void endExtendedInput(const DBEngine& engine) {
    if (!extendedStatementOpen(engine)) return;
    const std::string text = openStatements(engine).takeOpen();
    ExtendedError error;
    error.offset = text.size();
    error.message = "Syntax error! The input ended inside this statement; a statement ends with \";\".\n";
    reportExtendedError(text, error);
}

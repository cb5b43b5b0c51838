/*
 * Compares two relations as bags of rows and prints the outcome. compareCommand picks a path by
 * the grammar in use; on either path a helper is called once for each operand, leaves its value as
 * a relation and moves a shared position past what it read, so the operands have to be read left
 * to right. An operand that fails ends the command before anything is compared. compareValues then
 * counts encoded rows in one hash map, up for the first relation and down for the second, and
 * printOnly reads the leftovers of each side out of that map.
 */
#include "CompareCommand.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Executor.h"
#include "ExpressionHints.h"
#include "ExpressionParser.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "ExtendedWords.h"
#include "Planner.h"

namespace {

// The limit counts distinct rows on each side, not their copies.
constexpr std::size_t kRowsShown = 5;

// A cell as a row shows it: bare, or in quotes when it would not read back as one word.
std::string shownCell(std::string_view cell) {
    std::vector<Word> words;
    std::size_t quote = 0;
    // An empty cell would leave nothing to see between two separators, and a bare x,y could be
    // taken for two cells, so both are quoted even before the word test matters.
    const bool plain = !cell.empty() && splitWords(cell, words, quote) && words.size() == 1 &&
                       !words[0].quoted && words[0].text == cell && cell.find(',') == std::string_view::npos;
    return plain ? std::string(cell) : doubleQuoted(cell);
}

std::string rowText(const Relation& relation, std::size_t row) {
    std::string text = "(";
    for (std::size_t c = 0; c < static_cast<std::size_t>(relation.getSize()); ++c) {
        if (c > 0) text += ", ";
        text += shownCell(relation.cell(row, c));
    }
    return text + ")";
}

// The row as a map key. Each cell follows its 4-byte length, so the cells "ab", "c" and the cells
// "a", "bc" give different keys although their text joins to the same "abc".
std::string encodedRow(const Relation& relation, std::size_t row) {
    std::string key;
    for (std::size_t c = 0; c < static_cast<std::size_t>(relation.getSize()); ++c) {
        const std::string_view cell = relation.cell(row, c);
        const auto length = static_cast<std::uint32_t>(cell.size());
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(cell);
    }
    return key;
}

std::string rows(std::size_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

// The rows that one side holds more often than the other, in order of first occurrence.
void printOnly(const char* side, const Relation& relation,
               std::unordered_map<std::string, long long>& surplus, long long sign) {
    std::vector<std::pair<std::size_t, long long>> shown;
    std::size_t distinct = 0;
    std::size_t total = 0;
    for (std::size_t r = 0; r < relation.rowCount(); ++r) {
        // A positive count belongs to the first relation and a negative one to the second;
        // multiplying by `sign` makes the side being printed positive, so one test skips both
        // balanced rows and rows of the other side.
        auto found = surplus.find(encodedRow(relation, r));
        if (found == surplus.end() || found->second * sign <= 0) continue;
        const long long more = found->second * sign;
        // Clearing the count keeps later duplicates of this row from being listed again. It
        // touches only counts of this side's sign, so the call for the other side still finds its
        // own.
        found->second = 0;
        ++distinct;
        total += static_cast<std::size_t>(more);
        if (shown.size() < kRowsShown) shown.emplace_back(r, more);
    }
    if (distinct == 0) return;
    std::cout << "Only in the " << side << " (" << rows(total) << "):\n";
    for (const auto& [row, count] : shown)
        std::cout << "  " << count << " x " << rowText(relation, row) << "\n";
    // The heading counts copies while this line counts distinct rows: seven distinct rows with two
    // extra copies each give "14 rows" above, five lines, then "and 2 rows more".
    if (distinct > shown.size()) std::cout << "  and " << rows(distinct - shown.size()) << " more\n";
}

void compareValues(const Relation& a, const Relation& b) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (const Attribute& x : a.attributesRef()) first.push_back(x.nameRef());
    for (const Attribute& x : b.attributesRef()) second.push_back(x.nameRef());
    // Only names and their order are compared; column types play no part.
    if (first != second) {
        std::cout << "Failure to compare: the columns differ: " << columnList(first) << " and "
                  << columnList(second) << ".\n";
        return;
    }
    // Copies in the first minus copies in the second, by row. A row held three times by the first
    // and once by the second ends at 2; one found only in the second, once, ends at -1.
    std::unordered_map<std::string, long long> surplus;
    for (std::size_t r = 0; r < a.rowCount(); ++r) ++surplus[encodedRow(a, r)];
    for (std::size_t r = 0; r < b.rowCount(); ++r) --surplus[encodedRow(b, r)];
    bool same = true;
    for (const auto& entry : surplus) same = same && entry.second == 0;
    // With every count at zero both relations have equally many rows, so the first's row count
    // speaks for both.
    if (same) {
        std::cout << "Same rows: both hold these " << rows(a.rowCount()) << ", in some order.\n";
        return;
    }
    std::cout << "Different rows: the first holds " << rows(a.rowCount()) << ", the second " << b.rowCount()
              << ".\n";
    printOnly("first", a, surplus, 1);
    printOnly("second", b, surplus, -1);
}

// The value of one operand read in the extended grammar, or false after its error.
bool extendedOperand(const std::vector<Word>& words, std::size_t& at, const std::string& text,
                     DBEngine& engine, ExecutionResult& value) {
    ExpressionTree tree;
    std::vector<std::string> columns;
    ExtendedError error;
    const std::size_t start = at;
    if (!words[at].is("(") && !isNameWord(words[at])) {
        reportExtendedError(text, syntaxErrorAt(words, at, "Expected a relation name or \"(\" here."));
        return false;
    }
    // One operand: a name or a parenthesised expression, read as a primary.
    std::vector<Word> one;
    // Finds where the operand ends by counting parentheses. A name leaves the depth at 0 and stops
    // after one word; a group runs to its matching ")". An unclosed group stops short of the last
    // word, which marks the end of the input.
    std::size_t depth = 0;
    std::size_t end = start;
    do {
        if (words[end].is("(")) ++depth;
        if (words[end].is(")") && depth > 0) --depth;
        ++end;
    } while (depth > 0 && end + 1 < words.size());
    one.assign(words.begin() + static_cast<std::ptrdiff_t>(start),
               words.begin() + static_cast<std::ptrdiff_t>(end));
    // The slice needs its own end word, as the full list has, so that the parser stops there and
    // cannot run on into the second operand.
    one.push_back(words.back());
    std::size_t position = 0;
    if (!readExtendedExpression(one, position, engine, tree, columns, error)) {
        reportExtendedError(text, error);
        return false;
    }
    // All words but the end word must have been used; anything left over inside the slice is a
    // syntax error.
    if (position + 1 != one.size()) {
        reportExtendedError(text, syntaxErrorAt(one, position, "Expected \")\" here."));
        return false;
    }
    // The caller's position moves only once the operand has parsed, to the first word after it.
    at = end;
    resolveTree(tree);
    planTree(tree);
    ExpressionHints hints(false);
    value = execute(tree, engine, hints, false);
    return !value.gaveUp;
}

void compareExtended(const CommandCall& call) {
    std::string text;
    std::vector<Word> words;
    if (!commandWords(call.line, text, words)) return;
    // Word 0 is the command itself.
    std::size_t at = 1;
    ExecutionResult a{Relation("TEMP")};
    ExecutionResult b{Relation("TEMP")};
    if (!extendedOperand(words, at, text, call.engine, a)) return;
    if (!extendedOperand(words, at, text, call.engine, b)) return;
    if (at + 1 != words.size())
        return reportExtendedError(text, syntaxErrorAt(words, at, "Expected the end here."));
    compareValues(a.relation, b.relation);
}

// One operand in the default grammar: a relation name, or a group whose ")" follows it; false
// after a missing name is reported.
bool defaultOperand(TokenCursor& tokens, DBEngine& engine, Relation& value) {
    if (tokens.peek() != "(") {
        const std::string_view name = tokens.take();
        const Relation* found = engine.findRelation(name);
        if (found == nullptr) {
            std::cout << "Failure to compare: no relation is named " << name << ".\n";
            return false;
        }
        value = *found;
        return true;
    }
    ExpressionHints hints(false);
    ExpressionTree tree = parseExpression(tokens, engine, hints);
    resolveTree(tree);
    planTree(tree);
    ExecutionResult result = execute(tree, engine, hints, false);
    // Continues from where the parse stopped. A ")" standing there is taken as well, so that the
    // next operand, or the end of the statement, comes next.
    tokens = tree.rest;
    if (tokens.peek() == ")") tokens.take();
    value = std::move(result.relation);
    return !result.gaveUp;
}

}  // namespace

void compareCommand(const CommandCall& call) {
    // Works on a copy of the cursor, so the call's own arguments stay where they were.
    TokenCursor arguments = call.arguments;
    if (arguments.atStatementEnd())
        return reportCommandUsage(call, "two relations or parenthesised expressions");
    if (extendedGrammar()) return compareExtended(call);
    Relation a("TEMP");
    Relation b("TEMP");
    if (!defaultOperand(arguments, call.engine, a)) return;
    // Checked only after the first operand has been evaluated, so a missing second one gives the
    // usage message after that work is done.
    if (arguments.atStatementEnd())
        return reportCommandUsage(call, "two relations or parenthesised expressions");
    if (!defaultOperand(arguments, call.engine, b)) return;
    if (!arguments.atStatementEnd())
        return reportCommandUsage(call, "two relations or parenthesised expressions");
    compareValues(a, b);
}

/*
 * Carries out one statement of the extended grammar, from its text to a change in the DBEngine or
 * a printed value. runExtendedStatement splits the text into a pooled list of words, and
 * StatementRun chooses a handler from the first two of them. The handlers read onward through one
 * shared position, `at`, which the small reading helpers advance; SAVE, OPEN and CLOSE go back to
 * the raw text for their name instead. Expressions share one path: read, resolved, planned, then
 * executed by the handler that asked. The engine is changed only after the statement has been read
 * through its final ";", so a syntax error leaves the relations as they were.
 */
#include "ExtendedStatements.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "Executor.h"
#include "ExpressionHints.h"
#include "ExtendedExpression.h"
#include "ExtendedInsert.h"
#include "ExtendedWords.h"
#include "Planner.h"
#include "PooledList.h"
#include "RunExit.h"
#include "SaveOpenCloseExit.h"
#include "ShowOutput.h"
#include "Suggestions.h"

namespace {

// Answers a name written as "": splitWords gives a plain word at least one character, so only a
// quoted word can be empty.
const char* const kEmptyName = "Syntax error! A name has at least one character.\n";

// The same six characters as in ExtendedWords.cpp; file() scans raw text with them and has to
// agree with splitWords on where a word begins.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Runs a single statement. The list must not be empty, since run() reads words[0] and word()
// computes words.size() - 1; runExtendedStatement lets no list of fewer than two words through.
class StatementRun {
public:
    StatementRun(std::string_view statementText, std::vector<Word>& statementWords, DBEngine& database)
        : text(statementText), words(statementWords), engine(database) {}

    void run() {
        const Word& first = words[0];
        // Tested before the keywords, so in `SHOW <- r;` SHOW is the target and not a statement.
        // Word::is() is false for a quoted word, so neither a quoted arrow nor a quoted keyword
        // matches here.
        if (words.size() > 2 && words[1].is("<-")) return query();
        if (first.is("CREATE")) return create();
        if (first.is("INSERT")) return insert();
        if (first.is("SHOW")) return show();
        // Passes the keyword's text along because file() both measures it, to find where the name
        // begins, and branches on it.
        if (first.is("SAVE") || first.is("OPEN") || first.is("CLOSE")) return file(first.text);
        if (first.is("EXIT")) return exit();
        // Only the first word is looked at; the rest of such a statement is not checked.
        if (first.is("UPDATE") || first.is("DELETE")) {
            std::cout << "Nothing changed: " << first.text << " statements are not carried out.\n";
            return;
        }
        const std::string suggestion = first.quoted ? "" : keywordSuggestion(first.text);
        syntax(std::string("Expected a statement (CREATE, INSERT, SHOW, SAVE, OPEN, CLOSE, EXIT, or "
                           "name <- expression) here") +
               (suggestion.empty() ? "." : suggestion));
    }

private:
    // Reading past the end gives the last word again instead of running off the list. With ";"
    // last, the loops that wait for ")" then meet a word they refuse, and so stop.
    const Word& word() const { return words[std::min(at, words.size() - 1)]; }

    void syntax(std::string_view expected) {
        reportExtendedError(text, syntaxErrorAt(words, std::min(at, words.size() - 1), expected));
    }
    void fail(const ExtendedError& error) { reportExtendedError(text, error); }
    // Takes a whole message with its line end, where syntax() takes only what was expected. The
    // index is not clamped as it is there, so it must be that of an existing word.
    void failAt(std::size_t wordIndex, std::string message) {
        ExtendedError error;
        error.offset = words[wordIndex].offset;
        error.message = std::move(message);
        fail(error);
    }

    // Steps over the word only when it matches; on a mismatch the error is already printed and the
    // caller just returns.
    bool expect(std::string_view plain, std::string_view expected) {
        if (!word().is(plain)) {
            syntax(expected);
            return false;
        }
        ++at;
        return true;
    }
    bool expectEnd() {
        // A ";" inside parentheses does not end a statement in StatementText, so one can stand
        // among the words; hence the test that this is the last. `at` stays on the ";", which
        // insert() relies on to find the ")" before it.
        if (word().is(";") && at + 1 == words.size()) return true;
        const std::string suggestion = word().quoted ? "" : keywordSuggestion(word().text);
        syntax(std::string("Expected \";\" here") + (suggestion.empty() ? "." : suggestion));
        return false;
    }

    // Reads, checks and plans the expression at the reading place, up to the final ";".
    bool expression(ExpressionTree& tree, std::vector<std::string>& columns) {
        ExtendedError error;
        if (!readExtendedExpression(words, at, engine, tree, columns, error)) {
            fail(error);
            return false;
        }
        // Tested apart from expectEnd() so that the message can also offer an operator, which
        // could still follow a complete expression.
        if (!word().is(";")) {
            const std::string suggestion = word().quoted ? "" : keywordSuggestion(word().text);
            syntax(std::string("Expected an operator or \";\" here") +
                   (suggestion.empty() ? "." : suggestion));
            return false;
        }
        // The word is a ";" by now; this refuses one with more words after it. Resolving and
        // planning wait until the whole statement has been accepted.
        if (!expectEnd()) return false;
        resolveTree(tree);
        planTree(tree);
        return true;
    }

    void query() {
        if (!isNameWord(words[0])) {
            syntax(expectedName(words[0], "the name of the relation to store"));
            return;
        }
        if (words[0].text.empty()) return failAt(0, kEmptyName);
        const std::string target = words[0].text;
        // Skips the target and the arrow.
        at = 2;
        ExpressionTree tree;
        std::vector<std::string> columns;
        if (!expression(tree, columns)) return;
        ExpressionHints hints(false);
        ExecutionResult value = execute(tree, engine, hints, false);
        // Nothing is stored when execution gave up, so what the engine held under the name stays.
        if (value.gaveUp) return;
        value.relation.setTableName(target);
        engine.createTable(std::move(value.relation));
    }

    void show() {
        at = 1;
        ExpressionTree tree;
        std::vector<std::string> columns;
        if (!expression(tree, columns)) return;
        // A bare name needs no execution: the relation its node points to is shown directly.
        if (tree[tree.root].kind == NodeKind::Lookup) {
            showRelation(*tree[tree.root].relation);
            return;
        }
        ExpressionHints hints(true);
        const ExecutionResult value = execute(tree, engine, hints, true);
        // Execution may already have printed the value here, and showing it again would print it
        // twice.
        if (value.gaveUp || value.printed) return;
        showRelation(value.relation);
    }

    // CREATE TABLE name ( column TYPE , ... ) [ PRIMARY KEY ( column , ... ) ] ;
    void create() {
        at = 1;
        if (!expect("TABLE", "Expected TABLE after CREATE.")) return;
        if (!isNameWord(word())) return syntax(expectedName(word(), "the name of the relation"));
        if (word().text.empty()) return failAt(at, kEmptyName);
        const std::string name = words[at++].text;
        if (!expect("(", "Expected \"(\" and the columns here.")) return;
        std::vector<Attribute> columns;
        while (!word().is(")")) {
            if (!isNameWord(word())) return syntax(expectedName(word(), "a column name or \")\""));
            if (word().text.empty()) return failAt(at, kEmptyName);
            std::string column = words[at++].text;
            int length = 0;
            std::string type;
            if (!readType(type, length)) return;
            columns.emplace_back(std::move(column), std::move(type), false, length);
            if (word().is(",")) {
                ++at;
                // Refuses a comma with no column after it, as in `(a INTEGER, )`; without this the
                // loop would end at the ")" and accept it.
                if (word().is(")")) return syntax("Expected a column name here.");
            }
        }
        ++at;
        if (word().is("PRIMARY")) {
            ++at;
            if (!expect("KEY", "Expected KEY after PRIMARY.")) return;
            if (!expect("(", "Expected \"(\" and the key columns here.")) return;
            // Views of the names inside `columns`, kept for the suggestions, so `columns` must not
            // change while the key list is read.
            std::vector<std::string_view> names;
            names.reserve(columns.size());
            for (const Attribute& a : columns) names.emplace_back(a.nameRef());
            // One flag per column, set while the list is read and applied after it. Naming a
            // column twice just sets its flag again, and the order of the list is not kept.
            std::vector<bool> key(columns.size(), false);
            while (!word().is(")")) {
                if (!isNameWord(word())) return syntax(expectedName(word(), "a column name or \")\""));
                bool found = false;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    // Goes on after a match, so columns that share the name are marked alike.
                    if (columns[i].nameRef() == word().text) found = key[i] = true;
                }
                if (!found) {
                    return failAt(at, "Failure to create: no column is named " + writtenName(word().text) +
                                          didYouMean(nearNames(word().text, names)) + "\n");
                }
                ++at;
                if (word().is(",")) ++at;
            }
            ++at;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (key[i]) {
                    // Built anew with the key flag true, the other properties carried over from
                    // the column that line replaces.
                    columns[i] = Attribute(columns[i].getName(), columns[i].getType(), true,
                                           columns[i].getVarcharSize());
                }
            }
        }
        if (!expectEnd()) return;
        engine.createTable(name, std::move(columns));
    }

    // INTEGER, or VARCHAR ( n ) with n at least 1.
    bool readType(std::string& type, int& length) {
        if (word().is("INTEGER")) {
            ++at;
            type = "INTEGER";
            return true;
        }
        if (!word().is("VARCHAR")) {
            // Tells a missing type from an unknown one: `(a, b INTEGER)` stops at the comma and is
            // told a type was expected, while `(a TEXT)` is told that TEXT is no type.
            if (word().is(";") || word().is(")") || word().is(",")) {
                syntax("Expected a type (INTEGER or VARCHAR(n)) here.");
            } else {
                failAt(at, "Syntax error! The type " + word().text +
                               " is no type here: INTEGER or VARCHAR(n).\n");
            }
            return false;
        }
        // Kept so that a bad length puts the caret under VARCHAR rather than under the number.
        const std::size_t typeAt = at++;
        if (!expect("(", "Expected \"(\" and the length after VARCHAR.")) return false;
        const std::string& number = word().text;
        long long n = 0;
        // At most nine digits, so the largest length is 999999999, which stoll reads without
        // overflow and a 32-bit int holds. `007` gives 7; `0` passes this test but fails n < 1;
        // `-3` and a quoted "20" fail here.
        bool valid = !word().quoted && !number.empty() && number.size() <= 9 &&
                     number.find_first_not_of("0123456789") == std::string::npos;
        if (valid) n = std::stoll(number);
        if (!valid || n < 1) {
            failAt(typeAt, "Syntax error! The type VARCHAR(" + number + ") has no valid length.\n");
            return false;
        }
        ++at;
        if (!expect(")", "Expected \")\" after the length.")) return false;
        type = "VARCHAR";
        length = static_cast<int>(n);
        return true;
    }

    // INSERT INTO name VALUES FROM ( value , ... ) ;  or  ... VALUES FROM RELATION expression ;
    void insert() {
        at = 1;
        if (!expect("INTO", "Expected INTO after INSERT.")) return;
        if (!isNameWord(word())) return syntax(expectedName(word(), "the name of the relation"));
        const std::size_t nameAt = at++;
        const std::string name = words[nameAt].text;
        if (!expect("VALUES", "Expected VALUES FROM here.") || !expect("FROM", "Expected FROM here.")) return;
        // Looked up before the values are read, so an unknown name is reported first even when the
        // values are malformed too.
        if (engine.findRelation(name) == nullptr) {
            std::vector<std::string_view> names;
            for (const Relation& r : engine.relationsRef()) names.emplace_back(r.nameRef());
            return failAt(nameAt, "Failure to insert: no relation is named " + writtenName(name) +
                                      didYouMean(nearNames(name, names)) + "\n");
        }
        InsertRows rows;
        if (word().is("RELATION")) {
            const std::size_t relationAt = at++;
            ExpressionTree tree;
            std::vector<std::string> columns;
            if (!expression(tree, columns)) return;
            ExpressionHints hints(false);
            const ExecutionResult value = execute(tree, engine, hints, false);
            if (value.gaveUp) return;
            const Relation& source = value.relation;
            rows.width = static_cast<std::size_t>(source.getSize());
            // Copied: the source may be the relation the rows go into.
            rows.held.reserve(rows.width * source.rowCount());
            for (std::size_t r = 0; r < source.rowCount(); ++r) {
                for (std::size_t c = 0; c < rows.width; ++c) rows.held.emplace_back(source.cell(r, c));
            }
            // Made only once `held` is complete: if it grew afterwards its strings could move,
            // leaving views of short ones dangling. `quoted` stays empty, which InsertRows defines
            // as no cell written in quotes.
            rows.cells.assign(rows.held.begin(), rows.held.end());
            InsertRefusal refusal;
            // These cells were never written in the statement, so refusal.cell has no word to
            // point at and the caret goes under RELATION.
            if (!insertChecked(name, rows, true, engine, refusal)) failAt(relationAt, refusal.message);
            return;
        }
        if (!expect("(", "Expected \"(\" and the values, or RELATION, here.")) return;
        std::vector<std::size_t> valueWords;
        // At most one value in two words up to the final ";".
        const std::size_t most = (words.size() - at) / 2;
        rows.cells.reserve(most);
        rows.quoted.reserve(most);
        valueWords.reserve(most);
        while (!word().is(")")) {
            const Word& value = word();
            // Unquoted punctuation is no value, but a quoted ";" or "," is.
            if (!value.quoted && (value.is(";") || value.is("(") || value.is(","))) {
                return syntax("Expected a value or \")\" here.");
            }
            // A view into `words`, which this class holds as const, so it stays valid through
            // insertChecked.
            rows.cells.push_back(value.text);
            rows.quoted.push_back(value.quoted);
            // Entry i is the word index of cell i, so that a refusal about a cell can be shown
            // under its word.
            valueWords.push_back(at++);
            if (word().is(",")) {
                ++at;
                if (word().is(")")) return syntax("Expected a value here.");
            }
        }
        ++at;
        if (!expectEnd()) return;
        // The ")" word, as expectEnd() left `at` on the ";".
        const std::size_t closeAt = at - 1;
        // The whole list is one row, so the width is the number of values.
        rows.width = rows.cells.size();
        InsertRefusal refusal;
        if (!insertChecked(name, rows, false, engine, refusal)) {
            // In `INSERT INTO r VALUES FROM (1, x);` the values are words 6 and 8 and the ")" is
            // word 9: a refusal of cell 1 points at word 8. kNoCell is the largest size_t, so it
            // fails the comparison and the caret goes to the ")".
            failAt(refusal.cell < valueWords.size() ? valueWords[refusal.cell] : closeAt, refusal.message);
        }
    }

    // SAVE, OPEN and CLOSE: the name is the text up to the next blank or the final ";", or a
    // name in double quotes.
    void file(const std::string& keyword) {
        // Works on the raw text because splitWords would break a name such as `a=b` or `a(1)` into
        // several words.
        std::size_t i = words[0].offset + keyword.size();
        while (i < text.size() && blank(text[i])) ++i;
        std::string name;
        std::size_t nameAt = i;
        if (i < text.size() && text[i] == '"') {
            std::vector<Word> quoted;
            std::size_t open = 0;
            // Used only to decode the first word, doubled quotes included. The whole statement has
            // been split once already, so the closing quote is known to exist.
            splitWords(text.substr(i), quoted, open);
            name = quoted.empty() ? "" : quoted[0].text;
            // Past the closing quote.
            std::size_t j = i + 1;
            for (; j < text.size(); ++j) {
                if (text[j] == '"') {
                    // A doubled quote is stepped over as a pair: in `"a""b"` the scan passes the
                    // quotes at 2 and 3 and stops at 5, one short of where reading goes on.
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j + 1;
        } else {
            const std::size_t end = text.size() - 1;  // the final ";"
            std::size_t j = i;
            while (j < end && !blank(text[j])) ++j;
            name.assign(text.substr(i, j - i));
            i = j;
            // `SAVE ;` comes here, with the caret under the ";".
            if (name.empty()) {
                ExtendedError error;
                error.offset = nameAt;
                error.message = "Syntax error! The statement ended too early.\n";
                return fail(error);
            }
        }
        while (i < text.size() && blank(text[i])) ++i;
        // Exactly one character may be left, the final ";". In `SAVE a b;` the caret goes under
        // `b`.
        if (i + 1 != text.size()) {
            ExtendedError error;
            error.offset = i;
            error.message = "Syntax error! Expected \";\" after the name here.\n";
            return fail(error);
        }
        if (keyword == "SAVE") return saveDatabase(name, engine);
        if (keyword == "OPEN") return openDatabase(name, engine);
        // CLOSE is what remains, since run() passes only three keywords.
        if (engine.findRelation(name) == nullptr) {
            std::vector<std::string_view> names;
            for (const Relation& r : engine.relationsRef()) names.emplace_back(r.nameRef());
            ExtendedError error;
            error.offset = nameAt;
            error.message = "Failure to close: no relation is named " + writtenName(name) +
                            didYouMean(nearNames(name, names)) + "\n";
            return fail(error);
        }
        engine.deleteRelation(name);
    }

    void exit() {
        at = 1;
        // `EXIT now;` is refused here and the run goes on.
        if (!expectEnd()) return;
        endRun(0);
    }

    std::string_view text;
    const std::vector<Word>& words;
    DBEngine& engine;
    // Index of the next word to read; it can reach words.size(), which is why word() and syntax()
    // clamp it.
    std::size_t at = 0;
};

// The words of the statements being run; lists of more words than this are given back.
using StatementWords = PooledList<std::vector<Word>, std::size_t{1} << 12>;

}  // namespace

void runExtendedStatement(std::string_view statement, DBEngine& engine) {
    // Has to outlive the StatementRun below, which keeps a reference to this list. Words left from
    // an earlier statement do no harm, as splitWords clears the list first.
    const StatementWords held;
    std::vector<Word>& words = held.get();
    std::size_t quote = 0;
    if (!splitWords(statement, words, quote)) {
        ExtendedError error;
        error.offset = quote;
        error.message = "Syntax error! The quoted word does not end on its line.\n";
        reportExtendedError(statement, error);
        return;
    }
    // A lone ";" is one word and ends here.
    if (words.size() < 2) {
        ExtendedError error;
        error.offset = 0;
        error.message = "Syntax error! The statement ended too early.\n";
        reportExtendedError(statement, error);
        return;
    }
    StatementRun(statement, words, engine).run();
}

/*
 * Reads an expression by precedence climbing over a statement's words and appends its nodes to an
 * ExpressionTree, operands before the node that uses them. In Reader, unary reads one operand,
 * operatorsAfter folds in the binary operators that follow it, and add records the finished node
 * with its column names and height. Column names in a form stand before its operand, so they are
 * kept as word positions and checked once the operand's columns are known. A failure fills the one
 * ExtendedError and returns false through the callers, so reading stops at the first. The free
 * functions split a command line into words and phrase and print errors.
 */
#include "ExtendedExpression.h"

#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ConditionText.h"
#include "ExpressionParser.h"
#include "Suggestions.h"

namespace {

// A higher level binds tighter. With + at 1, intersect at 2 and * at 3, A + B intersect C * D
// reads as A + (B intersect (C * D)).
struct BinaryOperator {
    std::string_view word;
    NodeKind kind;
    int level;
};

const BinaryOperator kBinaryOperators[] = {
    {"+", NodeKind::Union, 1},
    {"-", NodeKind::Difference, 1},
    {"intersect", NodeKind::Intersect, 2},
    {"*", NodeKind::Product, 3},
    {"join", NodeKind::NaturalJoin, 3},
    {"/", NodeKind::Divide, 3},
    {"semijoin", NodeKind::Semijoin, 3},
    {"antijoin", NodeKind::Antijoin, 3},
};

// One above the highest level in the table. operatorsAfter uses it to know that nothing can bind
// tighter than a level 3 operator, so a new operator at level 4 would need this raised too.
constexpr int kUnaryLevel = 4;

// The binary operator the word is, when it binds at `level` or tighter.
const BinaryOperator* binaryOperator(const Word& word, int level) {
    // Quoting turns a word into a name or value, so a quoted "join" after an operand does not join
    // anything.
    if (word.quoted) return nullptr;
    for (const BinaryOperator& op : kBinaryOperators) {
        if (op.level >= level && op.word == word.text) return &op;
    }
    return nullptr;
}

// Serves keywordSuggestion alone: adding a word here changes what is suggested, not what is read.
// The exact case matters, since the suggestion shows the word as it is spelt here.
const std::string_view kKeywords[] = {"select",   "project",  "rename",  "intersect", "join",   "semijoin",
                                      "antijoin", "distinct", "order",   "group",     "INSERT", "CREATE",
                                      "DELETE",   "UPDATE",   "SHOW",    "EXIT",      "OPEN",   "SAVE",
                                      "CLOSE",    "TABLE",    "INTO",    "VALUES",    "FROM",   "RELATION",
                                      "PRIMARY",  "KEY",      "INTEGER", "VARCHAR"};

// Folds the ASCII letters only and ignores the locale; other bytes pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool comparisonWord(const Word& word) { return !word.quoted && comparisonOf(word.text).has_value(); }

// None of these can be an unquoted name or value. The signs + - * / are left out on purpose of
// conditions: a plain - is accepted as a value by valueWord, while isNameWord rules the four out
// itself.
bool punctuationWord(const Word& word) {
    return !word.quoted && (word.text == "(" || word.text == ")" || word.text == "," || word.text == ";" ||
                            word.text == "<-" || word.text == "->" || comparisonWord(word));
}

// A value of a condition: a quoted word, or a plain word that is no punctuation.
bool valueWord(const Word& word) { return word.quoted || !punctuationWord(word); }

// Every column of each name, in list order, as the engine's projection chooses them.
std::vector<std::string> projectedColumns(const std::vector<std::string>& names,
                                          const std::vector<std::string>& operand) {
    // The keys are views into the strings of `operand`, which therefore must not change while the
    // map is in use. For the names (sid, age) over the columns (sid, age, sid) the result is sid,
    // sid, age: a name brings every column that bears it.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < operand.size(); ++i) byName[operand[i]].push_back(i);
    std::vector<std::string> chosen;
    for (const std::string& name : names) {
        const auto found = byName.find(name);
        // namesForm has already refused names the operand lacks, so this skip does not hide an
        // error from its user.
        if (found == byName.end()) continue;
        for (const std::size_t i : found->second) chosen.push_back(operand[i]);
    }
    return chosen;
}

// The views point into the strings of `names`, so that list must outlive the result.
std::vector<std::string_view> viewsOf(const std::vector<std::string>& names) {
    return std::vector<std::string_view>(names.begin(), names.end());
}

std::vector<std::string> written(std::vector<std::string> names) {
    for (std::string& name : names) name = writtenName(name);
    return names;
}

// One Reader reads one expression. It indexes `columns` and `depth` by a node's position in the
// tree, so the tree must be empty when reading starts and must gain its nodes through add alone.
class Reader {
public:
    Reader(const std::vector<Word>& statementWords, std::size_t& position, const DBEngine& database,
           ExpressionTree& target, ExtendedError& failure)
        : words(statementWords), at(position), engine(database), tree(target), error(failure) {}

    // An expression whose operators bind at `level` or tighter. The calls go down once per
    // parenthesis or form, not once per level, so that deep nesting needs little stack.
    bool expression(std::size_t& out, int level) {
        if (!unary(out)) return false;
        // `out` goes in as the first operand and comes back as the node that combines it with what
        // follows, or unchanged when no operator follows.
        return operatorsAfter(out, level);
    }

    // What follows a whole expression where `closer` must come.
    bool expectAfterExpression(std::string_view closer) {
        if (word().is(closer)) return true;
        std::string expected = "Expected an operator or \"" + std::string(closer) + "\" here";
        // A suggestion ends in its own question mark, so the full stop is added only when there is
        // none.
        return syntax(expected + keywordSuggestion(word().text) +
                      (keywordSuggestion(word().text).empty() ? "." : ""));
    }

    // Entry i belongs to node i of the tree. A reference into this vector may dangle once add has
    // pushed another entry, so the forms finish with such references, or copy the names, before
    // they call add.
    std::vector<std::vector<std::string>> columns;  // per node

private:
    // Past the end this keeps answering with the final word, so looking at the next word stays
    // inside the list. It needs at least one word: on an empty list size() - 1 would wrap round.
    const Word& word() const { return words[std::min(at, words.size() - 1)]; }
    // Tells the last word from the others; group needs this because ";" both ends a statement and
    // separates its keys from its aggregates.
    bool atFinal() const { return at + 1 >= words.size(); }

    // Places the error at the word being looked at, so it must be called before that word is
    // passed. It returns false so that a caller can return its result directly.
    bool syntax(std::string_view expected) {
        error = syntaxErrorAt(words, std::min(at, words.size() - 1), expected);
        return false;
    }
    // For words that are well formed but do not fit the relations. The caller names the word,
    // since by the time an operand's columns are known the position has moved beyond the form's
    // list.
    bool failAt(std::size_t wordIndex, std::string message) {
        error.offset = words[wordIndex].offset;
        error.message = "Failure to evaluate: " + std::move(message) + "\n";
        return false;
    }
    // When add calls this, the words of the node have been read already, so the error stands at
    // the word after them.
    bool tooDeep() {
        error.offset = word().offset;
        error.message = "Syntax error! The expression is nested too deeply.\n";
        return false;
    }

    // The one place where nodes are made. It keeps the tree, `columns` and `depth` in step, and
    // sets `width` from the names, so the names given must be exactly the columns of the node's
    // value.
    bool add(ExprNode node, std::vector<std::string> names, std::size_t& out) {
        std::size_t deepest = 0;
        if (node.left != kNoNode) deepest = std::max(deepest, depth[node.left]);
        if (node.right != kNoNode) deepest = std::max(deepest, depth[node.right]);
        // Long chains grow the tree without any parenthesis: a relation name has height 1 and each
        // further + adds one, so 999 operators in a row reach 1000 and pass, and the next one
        // fails.
        if (deepest + 1 > static_cast<std::size_t>(kMaxExpressionDepth)) return tooDeep();
        node.width = names.size();
        out = tree.add(std::move(node));
        columns.push_back(std::move(names));
        depth.push_back(deepest + 1);
        return true;
    }

    // Leaves the position on the wrong word, so that the error points at it.
    bool expectWord(std::string_view text, std::string_view expected) {
        if (!word().is(text)) return syntax(expected);
        ++at;
        return true;
    }

    // Left-associative: each operator takes the operand after it, and the operators binding
    // tighter that follow that operand take it first.
    bool operatorsAfter(std::size_t& left, int level) {
        // In A - B - C the inner call made for B looks for level 2 or tighter and leaves the
        // second - alone. This loop then combines A - B first and takes C on the next round,
        // giving (A - B) - C.
        while (const BinaryOperator* op = binaryOperator(word(), level)) {
            // Kept for combine, which places its error and the node's offset at the operator.
            const std::size_t opAt = at++;
            std::size_t right = kNoNode;
            if (!unary(right)) return false;
            // In A + B * C this call, with level 2, turns `right` from B into B * C before the +
            // is combined. After a level 3 operator it is skipped, since 4 is the unary level and
            // no binary operator reaches it.
            if (op->level + 1 < kUnaryLevel && !operatorsAfter(right, op->level + 1)) return false;
            if (!combine(*op, opAt, left, right)) return false;
        }
        return true;
    }

    // A unary form, a parenthesised expression or a relation name. The forms and the name are
    // read in calls of their own, so that this frame, which each parenthesis adds, stays small.
    bool unary(std::size_t& out) {
        const Word& w = word();
        if (w.is("(")) {
            // Guards the call stack, which add cannot do: a parenthesis makes no node, so a name
            // inside thousands of them would recurse deeply while the tree stays at height 1. The
            // 1001st level open at once fails.
            if (++parentheses > kMaxExpressionDepth) return tooDeep();
            ++at;
            // Level 1 admits every binary operator again, whatever level the surrounding
            // expression was reading at.
            if (!expression(out, 1)) return false;
            if (!expectAfterExpression(")")) return false;
            ++at;
            --parentheses;
            return true;
        }
        if (w.is("select")) return select(out);
        if (w.is("project") || w.is("rename")) return namesForm(out, w.text == "project");
        if (w.is("distinct")) return distinct(out);
        if (w.is("order")) return order(out);
        if (w.is("group")) return group(out);
        // Whatever begins no form is tried as a relation name, so this call also produces the
        // error for a word that can begin no operand.
        return relationName(out);
    }

    [[gnu::noinline]] bool relationName(std::size_t& out) {
        const Word& w = word();
        if (!isNameWord(w)) {
            if (!w.quoted && isReservedWord(w.text))
                return syntax("Expected a relation name or \"(\" here (a relation named " + w.text +
                              " is written \"" + w.text + "\").");
            return syntax("Expected a relation name or \"(\" here.");
        }
        const Relation* relation = engine.findRelation(w.text);
        if (relation == nullptr) {
            std::vector<std::string_view> names;
            for (const Relation& r : engine.relationsRef()) names.emplace_back(r.nameRef());
            // A form's keyword typed in the wrong case can arrive here as a name, so a match that
            // differs only in case is tried before relation names that are merely close.
            std::string suggestion = keywordSuggestion(w.text);
            if (suggestion.empty()) suggestion = didYouMean(written(nearNames(w.text, names)));
            return failAt(at, "no relation is named " + writtenName(w.text) + suggestion);
        }
        ExprNode node;
        node.kind = NodeKind::Lookup;
        node.relation = relation;
        node.offset = w.offset;
        std::vector<std::string> names;
        for (const Attribute& a : relation->attributesRef()) names.push_back(a.nameRef());
        ++at;
        return add(std::move(node), std::move(names), out);
    }

    // The operand of a unary form.
    bool operand(std::size_t& out) {
        // Forms nest without parentheses too, as in distinct distinct R, so each one counts
        // towards the same limit.
        if (++parentheses > kMaxExpressionDepth) return tooDeep();
        // Calls unary and not expression, so a form takes just the next operand: project ( sid ) A
        // - B is (project ( sid ) A) - B. To project the difference, A - B has to stand in
        // parentheses.
        const bool read = unary(out);
        --parentheses;
        return read;
    }

    // The column a name stands for in the operand's columns, or an error at the name's word.
    bool columnOf(const std::vector<std::string>& operandColumns, std::size_t nameWord) {
        const std::string& name = words[nameWord].text;
        // One match is enough here, even when several columns share the name; which of them is
        // meant is settled by projectedColumns or positionOf.
        if (std::find(operandColumns.begin(), operandColumns.end(), name) != operandColumns.end())
            return true;
        return failAt(nameWord, "no column of the operand is named " + writtenName(name) +
                                    didYouMean(written(nearNames(name, viewsOf(operandColumns)))));
    }

    [[gnu::noinline]] bool select(std::size_t& out) {
        const std::size_t formAt = at++;
        if (!expectWord("(", "Expected \"(\" after select.")) return false;
        std::vector<ConditionText> conditions;
        std::vector<std::size_t> columnWords;
        // An empty list is accepted and gives a Select without conditions. After a "," another
        // condition must follow, because condition refuses the ")".
        if (!word().is(")")) {
            for (;;) {
                if (!condition(conditions, columnWords)) return false;
                if (word().is(",")) {
                    ++at;
                    continue;
                }
                if (word().is(")")) break;
                return syntax("Expected \",\" or \")\" here.");
            }
        }
        ++at;
        std::size_t inner = kNoNode;
        if (!operand(inner)) return false;
        // A selection keeps its operand's columns. They are copied because add moves the list it
        // is given and the operand's entry must stay intact.
        std::vector<std::string> names = columns[inner];
        // Only the column side of a condition is checked; the value is stored as written, with
        // nothing said when it matches no column.
        for (const std::size_t c : columnWords) {
            if (!columnOf(names, c)) return false;
        }
        ExprNode node;
        node.kind = NodeKind::Select;
        node.left = inner;
        node.conditions = std::move(conditions);
        node.offset = words[formAt].offset;
        return add(std::move(node), std::move(names), out);
    }

    bool condition(std::vector<ConditionText>& conditions, std::vector<std::size_t>& columnWords) {
        if (!isNameWord(word())) return syntax(expectedName(word(), "a column name"));
        const std::size_t columnAt = at++;
        std::size_t valueAt = 0;
        std::size_t opAt = 0;
        // The two orders are age > 30 and age 30 >. The word after the column decides: a
        // comparison word means the first order. A quoted ">" is no comparison word, so it can be
        // the value in either order.
        if (comparisonWord(word())) {
            opAt = at++;
            if (!valueWord(word())) return syntax("Expected a value here.");
            valueAt = at++;
        } else if (valueWord(word()) && comparisonWord(words[std::min(at + 1, words.size() - 1)])) {
            valueAt = at++;
            opAt = at++;
        } else {
            // Reached when the second word is neither an operator nor a value with an operator
            // after it, so age 30 ) fails here, with the error at 30.
            return syntax("Expected a comparison operator (= != < <= > >=) here.");
        }
        const Word& value = words[valueAt];
        // A quoted value is a constant: the condition holds it in quotes.
        std::string text = value.quoted ? "\"" + value.text + "\"" : value.text;
        conditions.push_back(
            ConditionText{words[columnAt].text, *comparisonOf(words[opAt].text), std::move(text)});
        columnWords.push_back(columnAt);
        return true;
    }

    [[gnu::noinline]] bool namesForm(std::size_t& out, bool projecting) {
        const std::size_t formAt = at++;
        if (!expectWord("(", projecting ? "Expected \"(\" after project." : "Expected \"(\" after rename."))
            return false;
        std::vector<std::string> names;
        std::vector<std::size_t> nameWords;
        // The comma between names is optional: ( sid bid ) and ( sid , bid ) read the same. An
        // empty list is accepted here as well. The loop cannot run past the statement, since a
        // final ";" is no name and ends it with an error.
        while (!word().is(")")) {
            if (!isNameWord(word())) return syntax(expectedName(word(), "a name or \")\""));
            names.push_back(word().text);
            nameWords.push_back(at++);
            if (word().is(",")) {
                ++at;
                if (word().is(")")) return syntax("Expected a name here.");
            }
        }
        ++at;
        std::size_t inner = kNoNode;
        if (!operand(inner)) return false;
        // Refers into `columns`, so it must not be used after the add at the end.
        const std::vector<std::string>& operandColumns = columns[inner];
        std::vector<std::string> result;
        if (projecting) {
            for (const std::size_t n : nameWords) {
                if (!columnOf(operandColumns, n)) return false;
            }
            result = projectedColumns(names, operandColumns);
        } else {
            // Renaming goes by position, so there must be one name per column: two names over
            // three columns fail, with the error at the word rename because no single name is at
            // fault.
            if (names.size() != operandColumns.size()) {
                return failAt(formAt, "rename gives " + std::to_string(names.size()) +
                                          (names.size() == 1 ? " name" : " names") + " to the " +
                                          std::to_string(operandColumns.size()) +
                                          (operandColumns.size() == 1 ? " column " : " columns ") +
                                          columnList(operandColumns) + ".");
            }
            result = names;
        }
        ExprNode node;
        node.kind = projecting ? NodeKind::Project : NodeKind::Rename;
        node.left = inner;
        node.names = std::move(names);
        node.offset = words[formAt].offset;
        return add(std::move(node), std::move(result), out);
    }

    [[gnu::noinline]] bool distinct(std::size_t& out) {
        const std::size_t formAt = at++;
        std::size_t inner = kNoNode;
        if (!operand(inner)) return false;
        ExprNode node;
        node.kind = NodeKind::Distinct;
        node.left = inner;
        node.offset = words[formAt].offset;
        std::vector<std::string> names = columns[inner];
        return add(std::move(node), std::move(names), out);
    }

    // The position of the operand's first column of the name at words[nameWord], or an error.
    bool positionOf(const std::vector<std::string>& operandColumns, std::size_t nameWord,
                    std::size_t& position) {
        if (!columnOf(operandColumns, nameWord)) return false;
        // Takes the first column of that name, unlike a projection, which takes them all. columnOf
        // has just confirmed that one exists, so the position is in range.
        position = static_cast<std::size_t>(
            std::find(operandColumns.begin(), operandColumns.end(), words[nameWord].text) -
            operandColumns.begin());
        return true;
    }

    // order ( c1 [asc|desc] , c2 ... ) U
    [[gnu::noinline]] bool order(std::size_t& out) {
        const std::size_t formAt = at++;
        if (!expectWord("(", "Expected \"(\" after order.")) return false;
        std::vector<std::size_t> nameWords;
        std::vector<bool> descending;
        // An empty list is accepted and gives an Order with no sort columns.
        if (!word().is(")")) {
            for (;;) {
                // After a column these two words give the direction, so unquoted they are refused
                // as column names, although isNameWord might let them through.
                if (!isNameWord(word()) || word().is("asc") || word().is("desc")) {
                    return syntax(word().is("asc") || word().is("desc")
                                      ? "Expected a column name here (a column named " + word().text +
                                            " is written \"" + word().text + "\")."
                                      : std::string("Expected a column name here."));
                }
                nameWords.push_back(at++);
                // One entry is pushed per name, ascending unless desc follows, so `descending`
                // stays parallel to the positions found later. For ( rating desc , sname ) it
                // becomes true, false.
                descending.push_back(false);
                if (word().is("asc") || word().is("desc")) descending.back() = words[at++].text == "desc";
                if (word().is(",")) {
                    ++at;
                    continue;
                }
                if (word().is(")")) break;
                return syntax("Expected asc, desc, \",\" or \")\" here.");
            }
        }
        ++at;
        std::size_t inner = kNoNode;
        if (!operand(inner)) return false;
        ExprNode node;
        node.kind = NodeKind::Order;
        node.left = inner;
        node.offset = words[formAt].offset;
        for (const std::size_t n : nameWords) {
            std::size_t position = 0;
            if (!positionOf(columns[inner], n, position)) return false;
            node.positions.push_back(position);
        }
        node.descending = std::move(descending);
        std::vector<std::string> names = columns[inner];
        return add(std::move(node), std::move(names), out);
    }

    // group ( k1 k2 ... ; agg -> name , ... ) U, agg one of count, sum c, min c, max c, avg c.
    [[gnu::noinline]] bool group(std::size_t& out) {
        const std::size_t formAt = at++;
        if (!expectWord("(", "Expected \"(\" after group.")) return false;
        std::vector<std::size_t> keyWords;
        // A ";" that is the statement's last word does not separate keys from aggregates. In group
        // ( sid ; with nothing after it, the loop goes on, finds no name, and the error becomes
        // that the statement ended too early.
        while (!word().is(";") || atFinal()) {
            if (word().is(")") && !atFinal()) break;
            if (!isNameWord(word())) return syntax("Expected a key column, \";\" or \")\" here.");
            keyWords.push_back(at++);
            if (word().is(",")) {
                ++at;
                if (!isNameWord(word())) return syntax("Expected a key column here.");
            }
        }
        // The list is held as word positions until the operand has been read, since its columns
        // are not known before that.
        struct Written {
            AggregateOf kind;
            // Zero cannot be a real position here, because the words group and "(" always come
            // before the aggregate's column.
            std::size_t columnWord;  // 0: count
            std::size_t nameWord;
        };
        std::vector<Written> aggregates;
        if (word().is(";")) {
            ++at;
            while (!word().is(")")) {
                Written aggregate{AggregateOf::Count, 0, 0};
                const Word& function = word();
                static const std::pair<std::string_view, AggregateOf> kFunctions[] = {
                    {"count", AggregateOf::Count},
                    {"sum", AggregateOf::Sum},
                    {"min", AggregateOf::Min},
                    {"max", AggregateOf::Max},
                    {"avg", AggregateOf::Avg}};
                // Without a match the position stays on the word, so the error points at the
                // unknown function.
                const auto named = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                                [&](const auto& f) { return function.is(f.first); });
                if (named == std::end(kFunctions)) {
                    return syntax(
                        "Expected an aggregate (count, sum c, min c, max c, avg c) here" +
                        (function.quoted
                             ? std::string(".")
                             : didYouMean(nearNames(function.text, {"count", "sum", "min", "max", "avg"}))));
                }
                aggregate.kind = named->second;
                ++at;
                // count takes no column, so its "->" follows directly; the other four need a
                // column name first.
                if (aggregate.kind != AggregateOf::Count) {
                    if (!isNameWord(word())) return syntax("Expected the column of the aggregate here.");
                    aggregate.columnWord = at++;
                }
                if (!expectWord("->", "Expected \"->\" and the name of the aggregate's column here."))
                    return false;
                if (!isNameWord(word())) return syntax("Expected the name of the aggregate's column here.");
                aggregate.nameWord = at++;
                aggregates.push_back(aggregate);
                if (word().is(",")) {
                    ++at;
                    continue;
                }
                if (!word().is(")")) return syntax("Expected \",\" or \")\" here.");
            }
        }
        ++at;
        std::size_t inner = kNoNode;
        if (!operand(inner)) return false;
        const std::vector<std::string>& operandColumns = columns[inner];
        ExprNode node;
        node.kind = NodeKind::Group;
        node.left = inner;
        node.offset = words[formAt].offset;
        std::vector<std::string> names;
        for (const std::size_t k : keyWords) {
            std::size_t position = 0;
            if (!positionOf(operandColumns, k, position)) return false;
            // Result columns are found by name, so a key may stand only once. The check comes
            // after positionOf, so an unknown key is reported as unknown.
            if (std::find(names.begin(), names.end(), words[k].text) != names.end())
                return failAt(k, "the key " + writtenName(words[k].text) + " is named twice.");
            node.positions.push_back(position);
            names.push_back(words[k].text);
        }
        // `names` holds the keys first and then the aggregates, so this count marks the border
        // that tells the two kinds of name clash apart.
        const std::size_t keyCount = names.size();
        for (const Written& a : aggregates) {
            AggregateColumn column;
            column.kind = a.kind;
            if (a.columnWord != 0 && !positionOf(operandColumns, a.columnWord, column.column)) return false;
            const std::string& name = words[a.nameWord].text;
            const auto clash = std::find(names.begin(), names.end(), name);
            // In group ( sid ; count -> n , sum age -> n ) the names are sid, n when the second n
            // is checked. The clash is at index 1, which is not below the key count of 1, so two
            // aggregates share the name; -> sid would clash at 0, a key.
            if (clash != names.end()) {
                return failAt(a.nameWord, clash - names.begin() < static_cast<std::ptrdiff_t>(keyCount)
                                              ? "the aggregate " + writtenName(name) + " is named like a key."
                                              : "two aggregates are named " + writtenName(name) + ".");
            }
            column.name = name;
            names.push_back(name);
            node.aggregates.push_back(std::move(column));
        }
        return add(std::move(node), std::move(names), out);
    }

    // Checks that the operands' columns suit the operator, works out the result's columns and
    // replaces `left` with the new node. The references `a` and `b` point into `columns`, so they
    // are used up before add is called.
    [[gnu::noinline]] bool combine(const BinaryOperator& op, std::size_t opAt, std::size_t& left,
                                   std::size_t right) {
        const std::vector<std::string>& a = columns[left];
        const std::vector<std::string>& b = columns[right];
        std::vector<std::string> result;
        switch (op.kind) {
            case NodeKind::Union:
            case NodeKind::Difference:
            case NodeKind::Intersect:
                // The names must agree in number, spelling and order; (sid, bid) and (bid, sid) do
                // not fit each other.
                if (a != b) {
                    return failAt(opAt, "the operands of " + std::string(op.word) +
                                            " are not union-compatible: " + columnList(a) + " and " +
                                            columnList(b) + ".");
                }
                result = a;
                break;
            case NodeKind::Product:
                // A product keeps every column of both sides, so a name the two share appears
                // twice.
                result = a;
                result.insert(result.end(), b.begin(), b.end());
                break;
            case NodeKind::NaturalJoin: {
                result = a;
                const std::unordered_set<std::string_view> inLeft(a.begin(), a.end());
                for (const std::string& name : b) {
                    // The shared columns stay where the left has them and the rest of the right
                    // follows: (sid, sname) join (sid, bid) gives (sid, sname, bid).
                    if (inLeft.count(name) == 0) result.push_back(name);
                }
                break;
            }
            case NodeKind::Semijoin:
            case NodeKind::Antijoin:
                result = a;
                break;
            case NodeKind::Divide:
                if (!divisionFits(a, b, result)) {
                    return failAt(opAt, "the columns of the divisor " + columnList(b) +
                                            " do not fit the dividend " + columnList(a) +
                                            ": each must be one column of the dividend, named once, "
                                            "and the dividend must have a column besides them.");
                }
                break;
            default:
                break;
        }
        ExprNode node;
        node.kind = op.kind;
        node.left = left;
        node.right = right;
        node.offset = words[opAt].offset;
        // `left` is copied into the node before add overwrites it with the new node's position.
        return add(std::move(node), std::move(result), left);
    }

    // Fills `result`, which must come in empty, with the dividend's columns that the divisor
    // lacks, in their order: (sid, bid) / (bid) leaves (sid).
    static bool divisionFits(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             std::vector<std::string>& result) {
        std::unordered_map<std::string_view, std::size_t> inA;
        for (const std::string& name : a) ++inA[name];
        std::unordered_set<std::string_view> seen;
        for (const std::string& name : b) {
            if (!seen.insert(name).second) return false;
            const auto found = inA.find(name);
            // A divisor column found twice in the dividend would be ambiguous, so the count must
            // be exactly one. A repeated column outside the divisor does no harm.
            if (found == inA.end() || found->second != 1) return false;
        }
        for (const std::string& name : a) {
            if (seen.count(name) == 0) result.push_back(name);
        }
        // False when the divisor names every column of the dividend, since no column would be left
        // for the quotient.
        return !result.empty();
    }

    const std::vector<Word>& words;
    // The caller's own position, advanced as words are read, so after a success it stands at the
    // first word that the expression did not take.
    std::size_t& at;
    const DBEngine& engine;
    ExpressionTree& tree;
    ExtendedError& error;
    // Height of the tree under each node, parallel to `columns`; a relation name has 1.
    std::vector<std::size_t> depth;
    // Parentheses and unary forms open at the moment. A failure inside a parenthesis leaves the
    // count raised, which does not matter because reading ends there.
    int parentheses = 0;
};

}  // namespace

ExtendedError syntaxErrorAt(const std::vector<Word>& words, std::size_t word, std::string_view expected) {
    ExtendedError error;
    error.offset = words[word].offset;
    // The last word of a statement is normally its closing ";". Failing there means something is
    // still missing, so the message says that and `expected` is dropped.
    if (word + 1 >= words.size() && words[word].is(";")) {
        error.message = "Syntax error! The statement ended too early.\n";
    } else {
        error.message = "Syntax error! " + std::string(expected) + "\n";
    }
    return error;
}

void reportExtendedError(std::string_view statement, const ExtendedError& error) {
    if (error.offset != ExtendedError::kNoWord) {
        std::string caret;
        // The error may stand at the " ;" that commandWords adds, which is beyond the line as
        // shown; the caret then goes just after its last character.
        const std::size_t end = std::min(error.offset, statement.size());
        for (std::size_t i = 0; i < end; ++i) {
            const char c = statement[i];
            // A tab is repeated as a tab, so the caret's line advances by the same width as the
            // statement above it.
            if (c == '\t') {
                caret += '\t';
            } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
                caret += ' ';
            }
        }
        std::cout << statement << '\n' << caret << "^\n";
    }
    std::cout << error.message;
}

std::string columnList(const std::vector<std::string>& names) {
    std::string text = "(";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += writtenName(names[i]);
    }
    return text + ")";
}

// Decides what may stand as a relation or column name. Quoting lifts every restriction, so a name
// spelt like a reserved word or an operator sign can still be written.
bool isNameWord(const Word& word) {
    if (word.quoted) return true;
    if (punctuationWord(word) || isReservedWord(word.text)) return false;
    return !(word.text == "+" || word.text == "-" || word.text == "*" || word.text == "/");
}

std::string expectedName(const Word& word, std::string_view what) {
    std::string text = "Expected " + std::string(what) + " here";
    if (!word.quoted && isReservedWord(word.text))
        return text + " (a name spelt " + word.text + " is written \"" + word.text + "\").";
    return text + ".";
}

std::string keywordSuggestion(std::string_view word) {
    for (const std::string_view keyword : kKeywords) {
        // The same word in the same case needs no suggestion, and a different length cannot differ
        // by case alone. Thus Join leads to join, while join itself and jion lead to nothing.
        if (keyword.size() != word.size() || keyword == word) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) same = lower(word[i]) == lower(keyword[i]);
        if (same) return "; did you mean " + std::string(keyword) + "?";
    }
    return "";
}

// Help text only: the Reader does not consult it, so a change to the grammar has to be made here
// as well. The row for + also covers -.
std::vector<FormHelp> extendedForms() {
    return {
        {"+", "E + E   E - E", "union and difference, the loosest, left to right",
         "X <- project ( sid ) Sailors - project ( sid ) Reserves ;"},
        {"intersect", "E intersect E",
         "the rows of the left that the right holds, duplicates of the left kept",
         "X <- project ( sid ) Sailors intersect project ( sid ) Reserves ;"},
        {"join", "E join E", "natural join: pairs that agree on every column name the two share",
         "X <- project ( sname ) ( Sailors join Reserves ) ;"},
        {"/", "E / E", "division: the left's other columns that stand with every row of the right",
         "X <- project ( sid bid ) Reserves / project ( bid ) Boats ;"},
        {"semijoin", "E semijoin E", "the rows of the left with a partner in the right",
         "X <- Sailors semijoin Reserves ;"},
        {"antijoin", "E antijoin E", "the rows of the left without a partner in the right",
         "X <- Sailors antijoin Reserves ;"},
        {"distinct", "distinct E", "each distinct row of E once, at its first occurrence",
         "X <- distinct project ( sid ) Reserves ;"},
        {"order", "order ( column [asc|desc] , ... ) E",
         "E's rows sorted by the columns in turn, integers by value before other texts; stable",
         "X <- order ( rating desc , sname ) Sailors ;"},
        {"group", "group ( key ... ; count -> n , sum c -> s , min c -> a , max c -> b , avg c -> m ) E",
         "one row per distinct key, in order of first occurrence, with the aggregates of its rows",
         "X <- group ( sid ; count -> boats ) Reserves ;"},
        {"\"", "\"name\"  \"a value\"", "a quoted name or value; \"\" is one quote inside it",
         "X <- select ( sname = \"Art Vandelay\" ) \"Sailors 2\" ;"},
    };
}

// `shown` receives the trimmed line for use in error messages. On false the error has been printed
// already, so the caller must not report it again.
bool commandWords(std::string_view line, std::string& shown, std::vector<Word>& words) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    shown.assign(first == std::string_view::npos ? "" : line.substr(first, last + 1 - first));
    // Text is only ever appended to the copy, so a word's offset in it is also its offset in
    // `shown`.
    std::string text = shown;
    // The closing ";" may be left off a command; adding it gives the word list an end mark, which
    // syntaxErrorAt recognises. A blank line becomes just " ;".
    if (text.empty() || text.back() != ';') text += " ;";
    std::size_t quote = 0;
    if (splitWords(text, words, quote)) return true;
    ExtendedError error;
    error.offset = quote;
    error.message = "Syntax error! The quoted word does not end on its line.\n";
    reportExtendedError(shown, error);
    return false;
}

bool readExtendedExpression(const std::vector<Word>& words, std::size_t& position, const DBEngine& engine,
                            ExpressionTree& tree, std::vector<std::string>& columns, ExtendedError& error) {
    Reader reader(words, position, engine, tree, error);
    std::size_t root = kNoNode;
    // On failure `error` is set and `columns` and the root are left alone, but the tree may
    // already hold nodes and `position` has moved, so neither should be used further.
    if (!reader.expression(root, 1)) return false;
    // Success does not mean that the statement is finished: the words from `position` on are for
    // the caller to check.
    tree.root = root;
    columns = reader.columns[root];
    return true;
}

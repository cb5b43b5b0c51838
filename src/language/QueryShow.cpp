#include "QueryShow.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ConditionText.h"
#include "Hints.h"
#include "Join.h"
#include "Parser.h"
#include "RunExit.h"
#include "ShowOutput.h"
#include "SizeEstimate.h"

// Each form of the evaluator keeps a frame of its own: merged into one, their locals would make
// every level of a nested expression take the frame of all of them.
#if defined(__GNUC__) || defined(__clang__)
#define NOT_INLINED __attribute__((noinline))
#else
#define NOT_INLINED
#endif

namespace {

const char* const kDoesNotFit = "Failure to evaluate: the value of the expression does not fit in memory.\n";

// A binary operator: its token, the engine operation it applies, the operation that prints
// its value without building it, where there is one (SHOW needs the text, not the rows), and
// the test whether its value fits in memory, where the value can outgrow its operands.
// A union or a difference holds only rows of its operands, which are in memory already.
struct BinaryOperator {
    std::string_view token;
    Relation (DBEngine::*apply)(const Relation&, const Relation&) const;
    void (*printUnbuilt)(const Relation&, const Relation&);
    bool (*fits)(const Relation&, const Relation&);
};

const BinaryOperator kBinaryOperators[] = {
    {"+", &DBEngine::setUnion, nullptr, nullptr},
    {"-", &DBEngine::setDiff, nullptr, nullptr},
    {"*", &DBEngine::crossProduct, showCrossProduct, &productFits},
};

const BinaryOperator* findOperator(std::string_view token) {
    for (const BinaryOperator& op : kBinaryOperators) {
        if (op.token == token) return &op;
    }
    return nullptr;
}

// A token that opens a quoted value and does not close it.
bool opensOnly(std::string_view token) {
    return !token.empty() && token[0] == '"' && token.find('"', 1) == std::string_view::npos;
}

// One pass over an expression's tokens: the first token chooses the form, operators apply as
// soon as their operands are read, and a parenthesised operand is evaluated by a nested call.
// Stored relations are read by reference; the catalogue does not change during an expression.
// A form consumes the tokens it reads, up to its last operand; a group's closing ")" is never
// read. Where the tokens run out, the form gives the empty result without a message.
class Evaluator {
public:
    explicit Evaluator(DBEngine& engine) : engine(engine) {}
    // An operator value of the whole expression that can be printed without being built is
    // then printed as it is formed: SHOW needs its text, not its rows.
    Evaluator(DBEngine& engine, bool printUnbuilt) : engine(engine), printUnbuilt(printUnbuilt) {}
    // For hints: the expression is SHOW's (a lone unknown name is then a missing relation).
    void evaluatesShow() { inShow = true; }
    // Whether the value has been printed already.
    bool valuePrinted() const { return printed; }
    // The expression gave up as a whole (it did not fit in memory).
    void giveUp() { abandoned = true; }

    // For hints: the tokens the whole expression left unread, other than the ")" that close
    // the groups it opened and the final ";", unless a hint already explained its value.
    void explainRest(TokenCursor rest) const {
        if (!hintsForTypedLine() || explained || abandoned) return;
        for (int i = 0; i < groupsOpened && rest.peekIs(")"); ++i) rest.take();
        if (rest.atStatementEnd()) return;
        TokenCursor last = rest;
        while (last.remaining() > 1) last.take();
        if (!last.peekIs(";")) last.take();
        hint(Hint::NotRead, {HintWord(rest, last, 5)});
    }

    // The value of the expression at the cursor. A call that would nest deeper than
    // kMaxExpressionDepth prints "Syntax error! The expression is nested too deeply." once,
    // and then every level gives the empty result without applying its operator; so do a
    // malformed selection condition and a selection or a product that does not fit in memory.
    ExprResult evaluate(TokenCursor cursor) {
        if (++depth > kMaxExpressionDepth) {
            --depth;
            if (!tooDeep) std::cout << "Syntax error! The expression is nested too deeply.\n";
            tooDeep = true;
            abandoned = true;
            return empty(cursor);
        }
        ExprResult result = evaluateForm(cursor);
        --depth;
        if (abandoned) result.relation = Relation("TEMP");
        return result;
    }

private:
    static ExprResult empty(TokenCursor cursor) { return ExprResult{cursor, Relation("TEMP")}; }

    NOT_INLINED ExprResult evaluateForm(TokenCursor cursor) {
        if (cursor.atEnd()) return empty(cursor);
        const std::string_view first = cursor.peek();
        if (first == "select") return selectForm(cursor);
        if (first == "project") return projectForm(cursor);
        if (first == "rename") return renameForm(cursor);
        if (const Relation* left = engine.findRelation(first)) {
            const std::string_view name = cursor.take();
            return binaryTail(cursor, name, *left);
        }
        if (first == "(") {
            cursor.take();
            ++groupsOpened;
            const std::string_view after = groupAfter;
            groupAfter = {};
            if (cursor.atEnd()) return empty(cursor);
            const std::string_view name = cursor.peek();
            if (hintsOn() && !engine.isRelation(name)) explainGroupStart(name, after);
            // The group's left operand is looked up without a name test: a missing name
            // reports itself and the lookup's fallback relation stands in.
            const Relation& left = std::as_const(engine).getTableFromName(cursor.take());
            return binaryTail(cursor, name, left);
        }
        if (hintsOn()) {
            if (first == ";" && cursor.remaining() == 1) {
                explain(Hint::ExpressionMissing, {});
            } else if (inShow && depth == 1 && cursor.remaining() == 2 && cursor.peekAt(1) == ";") {
                explain(Hint::NoRelationShow, {first});
            } else {
                explain(Hint::UnknownFirstWord, {first});
            }
        }
        return empty(cursor);
    }

    // A hint that explains why the expression gave the empty result.
    void explain(Hint code, std::initializer_list<HintWord> words) {
        if (!explained) hint(code, words);
        explained = true;
    }

    // A group whose first word names no relation.
    void explainGroupStart(std::string_view name, std::string_view after) {
        if (name == "select" || name == "project" || name == "rename" || name == "(") {
            if (after.empty()) {
                explain(Hint::GroupStartNotRelation, {name});
            } else {
                explain(Hint::GroupNotRelation, {name, after});
            }
            return;
        }
        const Catalogue& catalogue = engine.relationsRef();
        hint(Hint::NoRelationStoodIn,
             {name, catalogue.empty() ? std::string_view("TEMP") : catalogue.front().nameRef()});
    }

    // An operand that is neither a relation name nor a group.
    void explainOperand(std::string_view word, std::string_view form) {
        if (!hintsOn()) return;
        if (word == ";") {
            explain(Hint::OperandMissing, {form});
        } else {
            explain(Hint::OperandNoRelation, {word, form});
        }
    }

    // Operator and right operand of a binary or grouped form whose left operand, written
    // `leftName`, is read.
    ExprResult binaryTail(TokenCursor cursor, std::string_view leftName, const Relation& left) {
        if (cursor.atEnd()) return empty(cursor);
        const BinaryOperator* op = findOperator(cursor.peek());
        if (op == nullptr) {
            if (hintsOn()) {
                if (cursor.peek() == ";" || cursor.peek() == ")") {
                    explain(Hint::NameAlone, {leftName});
                } else {
                    explain(Hint::NotAnOperator, {leftName, cursor.peek()});
                }
            }
            return empty(cursor);
        }
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (const Relation* right = engine.findRelation(cursor.peek())) {
            cursor.take();
            return combine(cursor, *op, left, *right);
        }
        if (cursor.peek() == "(") {
            // The catalogue does not change while an expression is evaluated, so `left` stays valid.
            groupAfter = op->token;
            ExprResult group = evaluate(cursor);
            if (abandoned) return empty(group.rest);
            return combine(group.rest, *op, left, group.relation);
        }
        explainOperand(cursor.peek(), op->token);
        return empty(cursor);
    }

    ExprResult combine(TokenCursor rest, const BinaryOperator& op, const Relation& left,
                       const Relation& right) {
        // A product under a selection selects its rows without being built, and judges them itself.
        if (join.conditions != nullptr && join.depth == depth && op.apply == &DBEngine::crossProduct) {
            const std::vector<ConditionText>& conditions = *join.conditions;
            join = PendingJoin{};
            joined = true;
            return ExprResult{rest, selectFromProduct(conditions, op, left, right)};
        }
        // Judged before anything is built, also where it would only be printed: a product too
        // large to build fails in SHOW as it would in a query.
        if (op.fits != nullptr && !op.fits(left, right)) return ExprResult{rest, doesNotFit()};
        if (printUnbuilt && depth == 1 && op.printUnbuilt != nullptr) {
            op.printUnbuilt(left, right);
            printed = true;
            return empty(rest);
        }
        return ExprResult{rest, (engine.*op.apply)(left, right)};
    }

    // The operand after a projection's or rename's list: a relation name, or a group.
    // `wholeGroup`: the group holds a complete expression of any form (rename), rather than
    // a grouped form whose first token is looked up as a relation name (projection).
    template <typename Apply>
    ExprResult listOperand(TokenCursor cursor, bool wholeGroup, std::string_view form, Apply apply) {
        if (cursor.atEnd()) return empty(cursor);
        if (const Relation* operand = engine.findRelation(cursor.peek())) {
            cursor.take();
            return ExprResult{cursor, apply(*operand)};
        }
        if (cursor.peek() == "(") {
            if (wholeGroup) {
                cursor.take();
                ++groupsOpened;
            } else {
                groupAfter = "project's list";
            }
            ExprResult group = evaluate(cursor);
            if (abandoned) return empty(group.rest);
            return ExprResult{group.rest, apply(std::move(group.relation))};
        }
        explainOperand(cursor.peek(), form);
        return empty(cursor);
    }

    // The name list of project or rename after its keyword; a missing "(" prints the form's
    // message and ends the run with status 1. False when the tokens ran out.
    bool readNameList(TokenCursor& cursor, const char* syntaxMessage, bool commaSeparates,
                      std::vector<std::string>& names) {
        const std::string_view form = cursor.peek();
        cursor.take();
        if (cursor.atEnd()) return false;
        if (cursor.peek() != "(") {
            std::cout << syntaxMessage;
            endRun(1);
        }
        cursor.take();
        const auto ranOut = [](const TokenCursor& tokens) { return tokens.atEnd(); };
        const bool closed = readListItems(cursor, ranOut, [&](TokenCursor& tokens) {
            // In a rename a comma is a separator: the token after it is the name, whatever it
            // is. In a projection it is a name like any other.
            if (commaSeparates && tokens.peek() == ",") {
                tokens.take();
                if (tokens.atEnd()) return false;
            }
            names.emplace_back(tokens.take());
            return true;
        });
        if (!closed) {
            if (hintsOn()) explain(Hint::RanOut, {form});
            return false;
        }
        cursor.take();
        return true;
    }

    NOT_INLINED ExprResult projectForm(TokenCursor cursor) {
        std::vector<std::string> names;
        if (!readNameList(cursor, "Projection syntax incorrect.\n", false, names)) return empty(cursor);
        return listOperand(cursor, false, "project", [&](const Relation& operand) {
            if (hintsOn()) explainProjection(names, operand);
            return engine.projection(names, operand);
        });
    }

    NOT_INLINED ExprResult renameForm(TokenCursor cursor) {
        std::vector<std::string> names;
        if (!readNameList(cursor, "Rename syntax incorrect.\n", true, names)) return empty(cursor);
        // A stored operand is renamed as a copy; an evaluated one is renamed in place.
        return listOperand(cursor, true, "rename",
                           [&](Relation operand) { return engine.rename(names, std::move(operand)); });
    }

    // The select form: "select", "(", conditions, ")", operand; "select" without its "(" is
    // the empty result and consumes nothing.
    NOT_INLINED ExprResult selectForm(TokenCursor cursor) {
        if (cursor.peekAt(1) != "(") {
            if (hintsOn()) explain(Hint::SelectWithoutParen, {cursor.peekAt(1)});
            return empty(cursor);
        }
        cursor.take();
        cursor.take();
        std::vector<ConditionText> conditions;
        switch (readConditions(cursor, conditions)) {
            case ConditionList::Closed:
                break;
            case ConditionList::RanOut:
                if (hintsOn()) explain(Hint::RanOut, {"select"});
                return empty(cursor);
            case ConditionList::Malformed:
                std::cout << "Syntax error! A selection condition is a column, an operator and a value.\n";
                abandoned = true;
                return empty(cursor);
        }
        cursor.take();  // ")"
        if (cursor.atEnd()) return empty(cursor);
        if (const Relation* operand = engine.findRelation(cursor.peek())) {
            cursor.take();
            return ExprResult{cursor, select(conditions, *operand)};
        }
        if (cursor.peek() != "(") {
            explainOperand(cursor.peek(), "select");
            return empty(cursor);
        }
        cursor.take();
        ++groupsOpened;
        // A product at the top of the group is handed the conditions, so that it can select
        // its rows without being built.
        const PendingJoin outer = join;
        const bool outerJoined = joined;
        join = PendingJoin{depth + 1, &conditions};
        joined = false;
        ExprResult group = evaluate(cursor);
        const bool filtered = joined;
        join = outer;
        joined = outerJoined;
        if (abandoned) return empty(group.rest);
        if (filtered) return group;
        return ExprResult{group.rest, select(conditions, group.relation)};
    }

    enum class ConditionList { Closed, RanOut, Malformed };

    // The conditions up to the list's ")", which stays unread. A condition is three tokens,
    // `column operator value` or `column value operator`; one "," after each is skipped.
    static ConditionList readConditions(TokenCursor& cursor, std::vector<ConditionText>& conditions) {
        for (;;) {
            if (cursor.atEnd()) return ConditionList::RanOut;
            if (cursor.peek() == ")") return ConditionList::Closed;
            std::string_view places[3];
            for (std::string_view& place : places) {
                if (cursor.atEnd()) return ConditionList::RanOut;
                place = cursor.take();
            }
            for (const std::string_view place : places) {
                if (place == ")") return ConditionList::Malformed;
            }
            if (hintsOn()) explainSplitValue(places);
            if (const std::optional<Comparison> middle = comparisonOf(places[1])) {
                conditions.push_back({std::string(places[0]), *middle, std::string(places[2])});
            } else if (const std::optional<Comparison> last = comparisonOf(places[2])) {
                conditions.push_back({std::string(places[0]), *last, std::string(places[1])});
            } else {
                return ConditionList::Malformed;
            }
            if (cursor.peekIs(",")) cursor.take();
        }
    }

    // A quoted value without its closing quote: a value with a blank, split into two tokens.
    static void explainSplitValue(const std::string_view (&places)[3]) {
        for (const std::string_view place : {places[1], places[2]}) {
            if (opensOnly(place)) {
                hint(Hint::SplitValue, {place});
                return;
            }
        }
    }

    // The first name of a projection's list, other than ",", that no column bears; not for
    // the empty result of an operand already explained.
    void explainProjection(const std::vector<std::string>& names, const Relation& operand) {
        if (explained) return;
        const std::vector<std::string_view> columns = columnNamesOf(operand);
        for (const std::string& name : names) {
            if (name == "," || std::find(columns.begin(), columns.end(), name) != columns.end()) continue;
            hint(Hint::NoColumnProject, {name, operand.nameRef()});
            return;
        }
    }

    // The first condition's column that no column bears.
    void explainSelection(const std::vector<ConditionText>& conditions,
                          const std::vector<std::string_view>& columns, std::string_view relation) const {
        if (explained) return;
        for (const ConditionText& condition : conditions) {
            if (std::find(columns.begin(), columns.end(), condition.column) != columns.end()) continue;
            hint(Hint::NoColumnSelect, {condition.column, relation});
            return;
        }
    }

    // The operand's rows that satisfy every condition, or the empty result of a value that
    // does not fit in memory. A condition whose column the operand lacks selects no row.
    Relation select(const std::vector<ConditionText>& conditions, const Relation& operand) {
        std::vector<ResolvedCondition> resolved;
        if (!resolveConditions(conditions, columnNamesOf(operand), resolved)) {
            if (hintsOn()) explainSelection(conditions, columnNamesOf(operand), operand.nameRef());
            return operand.withoutRows("TEMP");
        }
        std::optional<Relation> result = selectRows(operand, resolved);
        if (!result) return doesNotFit();
        return std::move(*result);
    }

    // A selection over the product of `left` and `right`, without building the product: its
    // pairs are found through an index when a condition compares a column of each by "=",
    // else tested one by one.
    Relation selectFromProduct(const std::vector<ConditionText>& conditions, const BinaryOperator& product,
                               const Relation& left, const Relation& right) {
        std::vector<std::string_view> names = columnNamesOf(left);
        for (const std::string_view name : columnNamesOf(right)) names.push_back(name);
        std::vector<ResolvedCondition> resolved;
        if (!resolveConditions(conditions, names, resolved)) {
            if (hintsOn()) explainSelection(conditions, names, "the product");
            return (engine.*product.apply)(left.withoutRows("TEMP"), right.withoutRows("TEMP"));
        }
        std::optional<Relation> result = ::selectFromProduct(left, right, resolved);
        if (!result) return doesNotFit();
        return std::move(*result);
    }

    // Prints the memory message; the whole expression then gives the empty result.
    Relation doesNotFit() {
        std::cout << kDoesNotFit;
        abandoned = true;
        return Relation("TEMP");
    }

    // The conditions of a selection whose operand group begins at level `depth`.
    struct PendingJoin {
        int depth = 0;
        const std::vector<ConditionText>* conditions = nullptr;
    };

    DBEngine& engine;
    int depth = 0;
    bool tooDeep = false;
    // The expression as a whole gives the empty result; no operator is applied any more.
    bool abandoned = false;
    PendingJoin join;
    // The pending join's selection has been applied by the product.
    bool joined = false;
    bool printUnbuilt = false;
    bool printed = false;
    // For hints: groups whose "(" was read, what the next group follows, whether a hint
    // explained the value, and whether the expression is SHOW's.
    int groupsOpened = 0;
    std::string_view groupAfter;
    bool explained = false;
    bool inShow = false;
};

// The value of the expression at the cursor. A value larger than memory, such as the product
// of two large relations, prints "Failure to evaluate: the value of the expression does not
// fit in memory." and gives the empty result: evaluation changes no stored relation, so the
// statement goes on. Relations are judged before they are built; an allocation that fails
// all the same ends the same way.
ExprResult evaluateWithinMemory(Evaluator& evaluator, TokenCursor tokens) {
    try {
        return evaluator.evaluate(tokens);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    evaluator.giveUp();
    std::cout << kDoesNotFit;
    return ExprResult{tokens, Relation("TEMP")};
}

}  // namespace

ExprResult expression(TokenCursor tokens, DBEngine& engine) {
    Evaluator evaluator(engine);
    ExprResult result = evaluateWithinMemory(evaluator, tokens);
    evaluator.explainRest(result.rest);
    return result;
}

namespace {

// SHOW of a stored relation followed by more than the final ";".
void explainShowRest(std::string_view name, TokenCursor rest) {
    if (rest.remaining() == 3 && findOperator(rest.peek()) != nullptr && rest.peekAt(2) == ";") {
        hint(Hint::ShowAlone, {name, rest.peek(), rest.peekAt(1)});
        return;
    }
    TokenCursor last = rest;
    while (last.remaining() > 1) last.take();
    hint(Hint::ShowAloneNotRead, {name, HintWord(rest, last, 5)});
}

}  // namespace

// Also when the value is the empty result; a name already taken gets a second relation of
// that name.
TokenCursor query(TokenCursor tokens, DBEngine& engine) {
    PRelation target(std::string(tokens.take()));
    tokens.take();  // "<-", checked by the dispatcher
    ExprResult result = expression(tokens, engine);
    result.relation.setTableName(target.getName());
    if (hintsOn() && engine.isRelation(target.getName())) hint(Hint::SecondRelation, {target.getName()});
    engine.createTable(std::move(result.relation));
    return result.rest;
}

// A stored relation named by the first token is printed without reading anything after it;
// an expression's value is printed consuming nothing.
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine) {
    const Relation* named = tokens.atEnd() ? nullptr : engine.findRelation(tokens.peek());
    if (named != nullptr) {
        const std::string_view name = tokens.take();
        showRelation(*named);
        if (hintsOn() && !tokens.atStatementEnd()) explainShowRest(name, tokens);
        return tokens;
    }
    Evaluator evaluator(engine, true);
    evaluator.evaluatesShow();
    ExprResult result = evaluateWithinMemory(evaluator, tokens);
    if (!evaluator.valuePrinted()) showRelation(result.relation);
    evaluator.explainRest(result.rest);
    return tokens;
}

#include "QueryShow.h"

#include <cstddef>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Parser.h"
#include "RunExit.h"
#include "SizeEstimate.h"

namespace {

// A binary operator: its token, the engine operation it applies, the operation that prints
// its value without building it, where there is one (SHOW needs the text, not the rows), and
// the test whether its value fits in memory, where the value can outgrow its operands.
// A union or a difference holds only rows of its operands, which are in memory already.
struct BinaryOperator {
    std::string_view token;
    Relation (DBEngine::*apply)(const Relation&, const Relation&) const;
    void (DBEngine::*printUnbuilt)(const Relation&, const Relation&) const;
    bool (*fits)(const Relation&, const Relation&);
};

const BinaryOperator kBinaryOperators[] = {
    {"+", &DBEngine::setUnion, nullptr, nullptr},
    {"-", &DBEngine::setDiff, nullptr, nullptr},
    {"*", &DBEngine::crossProduct, &DBEngine::displayCrossProduct, &productFits},
};

const BinaryOperator* findOperator(std::string_view token) {
    for (const BinaryOperator& op : kBinaryOperators) {
        if (op.token == token) return &op;
    }
    return nullptr;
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
    // Whether the value has been printed already.
    bool valuePrinted() const { return printed; }
    // Whether some relation of the expression would not fit in memory; every level then gave
    // the empty result without building anything.
    bool valueTooLarge() const { return tooLarge; }

    // The value of the expression at the cursor. A call that would nest deeper than
    // kMaxExpressionDepth prints "Syntax error! The expression is nested too deeply." once,
    // and then every level gives the empty result without applying its operator.
    ExprResult evaluate(TokenCursor cursor) {
        if (++depth > kMaxExpressionDepth) {
            --depth;
            if (!tooDeep) std::cout << "Syntax error! The expression is nested too deeply.\n";
            tooDeep = true;
            return empty(cursor);
        }
        ExprResult result = evaluateForm(cursor);
        --depth;
        if (failed()) result.relation = Relation("TEMP");
        return result;
    }

private:
    static ExprResult empty(TokenCursor cursor) { return ExprResult{cursor, Relation("TEMP")}; }
    bool failed() const { return tooDeep || tooLarge; }

    ExprResult evaluateForm(TokenCursor cursor) {
        if (cursor.atEnd()) return empty(cursor);
        const std::string_view first = cursor.peek();
        if (first == "select") return empty(cursor);
        if (first == "project") return projectForm(cursor);
        if (first == "rename") return renameForm(cursor);
        if (engine.isRelation(first)) {
            const Relation& left = engine.getTableFromName(cursor.take());
            return binaryTail(cursor, left);
        }
        if (first == "(") {
            cursor.take();
            if (cursor.atEnd()) return empty(cursor);
            // The group's left operand is looked up without a name test: a missing name
            // reports itself and the lookup's fallback relation stands in.
            const Relation& left = engine.getTableFromName(cursor.take());
            return binaryTail(cursor, left);
        }
        return empty(cursor);
    }

    // Operator and right operand of a binary or grouped form whose left operand is read.
    ExprResult binaryTail(TokenCursor cursor, const Relation& left) {
        if (cursor.atEnd()) return empty(cursor);
        const BinaryOperator* op = findOperator(cursor.peek());
        if (op == nullptr) return empty(cursor);
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (engine.isRelation(cursor.peek())) {
            const Relation& right = engine.getTableFromName(cursor.take());
            return combine(cursor, *op, left, right);
        }
        if (cursor.peek() == "(") {
            // The catalogue does not change while an expression is evaluated, so `left` stays valid.
            ExprResult group = evaluate(cursor);
            if (failed()) return empty(group.rest);
            return combine(group.rest, *op, left, group.relation);
        }
        return empty(cursor);
    }

    ExprResult combine(TokenCursor rest, const BinaryOperator& op, const Relation& left,
                       const Relation& right) {
        // Judged before anything is built, also where it would only be printed: a product too
        // large to build fails in SHOW as it would in a query.
        if (op.fits != nullptr && !op.fits(left, right)) {
            tooLarge = true;
            return empty(rest);
        }
        if (printUnbuilt && depth == 1 && op.printUnbuilt != nullptr) {
            (engine.*op.printUnbuilt)(left, right);
            printed = true;
            return empty(rest);
        }
        return ExprResult{rest, (engine.*op.apply)(left, right)};
    }

    // The operand after a projection's or rename's list: a relation name, or a group.
    // `wholeGroup`: the group holds a complete expression of any form (rename), rather than
    // a grouped form whose first token is looked up as a relation name (projection).
    template <typename Apply>
    ExprResult listOperand(TokenCursor cursor, bool wholeGroup, Apply apply) {
        if (cursor.atEnd()) return empty(cursor);
        if (engine.isRelation(cursor.peek())) {
            const Relation& operand = engine.getTableFromName(cursor.take());
            return ExprResult{cursor, apply(operand)};
        }
        if (cursor.peek() == "(") {
            if (wholeGroup) cursor.take();
            ExprResult group = evaluate(cursor);
            if (failed()) return empty(group.rest);
            return ExprResult{group.rest, apply(std::move(group.relation))};
        }
        return empty(cursor);
    }

    // The name list of project or rename after its keyword; a missing "(" prints the form's
    // message and ends the run with status 1. False when the tokens ran out.
    bool readNameList(TokenCursor& cursor, const char* syntaxMessage, bool commaSeparates,
                      std::vector<std::string>& names) {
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
        if (!closed) return false;
        cursor.take();
        return true;
    }

    ExprResult projectForm(TokenCursor cursor) {
        std::vector<std::string> names;
        if (!readNameList(cursor, "Projection syntax incorrect.\n", false, names)) return empty(cursor);
        return listOperand(cursor, false,
                           [&](const Relation& operand) { return engine.projection(names, operand); });
    }

    ExprResult renameForm(TokenCursor cursor) {
        std::vector<std::string> names;
        if (!readNameList(cursor, "Rename syntax incorrect.\n", true, names)) return empty(cursor);
        // A stored operand is renamed as a copy; an evaluated one is renamed in place.
        return listOperand(cursor, true,
                           [&](Relation operand) { return engine.rename(names, std::move(operand)); });
    }

    DBEngine& engine;
    int depth = 0;
    bool tooDeep = false;
    bool tooLarge = false;
    bool printUnbuilt = false;
    bool printed = false;
};

// The value of the expression at the cursor. A value larger than memory, such as the product
// of two large relations, prints "Failure to evaluate: the value of the expression does not
// fit in memory." and gives the empty result: evaluation changes no stored relation, so the
// statement goes on. Relations are judged before they are built; an allocation that fails
// all the same ends the same way.
ExprResult evaluateWithinMemory(Evaluator& evaluator, TokenCursor tokens) {
    try {
        ExprResult result = evaluator.evaluate(tokens);
        if (!evaluator.valueTooLarge()) return result;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::cout << "Failure to evaluate: the value of the expression does not fit in memory.\n";
    return ExprResult{tokens, Relation("TEMP")};
}

}  // namespace

ExprResult expression(TokenCursor tokens, DBEngine& engine) {
    Evaluator evaluator(engine);
    return evaluateWithinMemory(evaluator, tokens);
}

// Also when the value is the empty result; a name already taken gets a second relation of
// that name.
TokenCursor query(TokenCursor tokens, DBEngine& engine) {
    PRelation target(std::string(tokens.take()));
    tokens.take();  // "<-", checked by the dispatcher
    ExprResult result = expression(tokens, engine);
    result.relation.setTableName(target.getName());
    engine.createTable(std::move(result.relation));
    return result.rest;
}

// A stored relation named by the first token is printed without reading anything after it;
// an expression's value is printed consuming nothing.
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine) {
    if (!tokens.atEnd() && engine.isRelation(tokens.peek())) {
        engine.getTableFromName(tokens.take()).display();
        return tokens;
    }
    Evaluator evaluator(engine, true);
    ExprResult result = evaluateWithinMemory(evaluator, tokens);
    if (!evaluator.valuePrinted()) result.relation.display();
    return tokens;
}

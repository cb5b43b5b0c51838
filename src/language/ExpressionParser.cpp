#include "ExpressionParser.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RunExit.h"

// Each form keeps a frame of its own: merged into one, their locals would make every level of
// a nested expression take the frame of all of them.
#if defined(__GNUC__) || defined(__clang__)
#define NOT_INLINED __attribute__((noinline))
#else
#define NOT_INLINED
#endif

namespace {

// A form read: the tokens it left unread and its node.
struct Parsed {
    TokenCursor rest;
    std::size_t node;
};

NodeKind binaryKind(std::string_view token) {
    if (token == "+") return NodeKind::Union;
    if (token == "-") return NodeKind::Difference;
    if (token == "*") return NodeKind::Product;
    return NodeKind::Empty;
}

class Parser {
public:
    Parser(const DBEngine& engine, ExpressionHints& hints, ExpressionTree& tree)
        : engine(engine), hints(hints), tree(tree) {}

    // The form at the cursor, one level deeper.
    Parsed form(TokenCursor cursor) {
        if (++depth > kMaxExpressionDepth) {
            --depth;
            if (tree.abandoned != Abandoned::TooDeep) {
                std::cout << "Syntax error! The expression is nested too deeply.\n";
            }
            tree.abandoned = Abandoned::TooDeep;
            return empty(cursor);
        }
        Parsed parsed = formAtLevel(cursor);
        --depth;
        return parsed;
    }

private:
    bool gaveUp() const { return tree.abandoned != Abandoned::No; }

    Parsed empty(TokenCursor cursor) { return Parsed{cursor, tree.add(ExprNode{})}; }

    std::size_t lookup(const Relation& relation) {
        ExprNode node;
        node.kind = NodeKind::Lookup;
        node.relation = &relation;
        return tree.add(std::move(node));
    }

    std::size_t unary(NodeKind kind, std::size_t operand) {
        ExprNode node;
        node.kind = kind;
        node.left = operand;
        return tree.add(std::move(node));
    }

    NOT_INLINED Parsed formAtLevel(TokenCursor cursor) {
        if (cursor.atEnd()) return empty(cursor);
        const std::string_view first = cursor.peek();
        if (first == "select") return selectForm(cursor);
        if (first == "project") return listForm(cursor, NodeKind::Project);
        if (first == "rename") return listForm(cursor, NodeKind::Rename);
        if (const Relation* left = engine.findRelation(first)) {
            const std::string_view name = cursor.take();
            return binaryTail(cursor, name, lookup(*left));
        }
        if (first == "(") {
            cursor.take();
            ++tree.groupsOpened;
            const std::string_view after = groupAfter;
            groupAfter = {};
            if (cursor.atEnd()) return empty(cursor);
            const std::string_view name = cursor.peek();
            if (hintsOn() && !engine.isRelation(name)) {
                const Catalogue& catalogue = engine.relationsRef();
                hints.groupStart(name, after,
                                 catalogue.empty() ? std::string_view("TEMP") : catalogue.front().nameRef());
            }
            // The group's first word is looked up without a name test: a missing name reports
            // itself and the lookup's fallback relation stands in.
            const Relation& left = engine.getTableFromName(cursor.take());
            return binaryTail(cursor, name, lookup(left));
        }
        hints.noForm(first, cursor, depth);
        return empty(cursor);
    }

    // The operator and right operand after a left operand, written `leftName`, that is read.
    Parsed binaryTail(TokenCursor cursor, std::string_view leftName, std::size_t left) {
        if (cursor.atEnd()) return empty(cursor);
        const NodeKind kind = binaryKind(cursor.peek());
        if (kind == NodeKind::Empty) {
            hints.notAnOperator(leftName, cursor.peek());
            return empty(cursor);
        }
        const std::string_view op = cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        std::size_t right = kNoNode;
        if (const Relation* stored = engine.findRelation(cursor.peek())) {
            cursor.take();
            right = lookup(*stored);
        } else if (cursor.peek() == "(") {
            groupAfter = op;
            const Parsed group = form(cursor);
            if (gaveUp()) return empty(group.rest);
            cursor = group.rest;
            right = group.node;
        } else {
            hints.operand(cursor.peek(), op);
            return empty(cursor);
        }
        ExprNode node;
        node.kind = kind;
        node.left = left;
        node.right = right;
        return Parsed{cursor, tree.add(std::move(node))};
    }

    // The operand after a form's list: a relation name, or a group. `wholeGroup`: the group
    // holds a complete expression of any form, rather than a group whose first word is
    // looked up as a relation name (projection).
    Parsed listOperand(TokenCursor cursor, bool wholeGroup, std::string_view form, ExprNode node) {
        if (cursor.atEnd()) return empty(cursor);
        if (const Relation* stored = engine.findRelation(cursor.peek())) {
            cursor.take();
            node.left = lookup(*stored);
            return Parsed{cursor, tree.add(std::move(node))};
        }
        if (cursor.peek() == "(") {
            if (wholeGroup) {
                cursor.take();
                ++tree.groupsOpened;
            } else {
                groupAfter = "project's list";
            }
            const Parsed group = this->form(cursor);
            if (gaveUp()) return empty(group.rest);
            node.left = group.node;
            return Parsed{group.rest, tree.add(std::move(node))};
        }
        hints.operand(cursor.peek(), form);
        return empty(cursor);
    }

    // project or rename: the name list after the keyword, then the operand. A missing "("
    // prints the form's message and ends the run with status 1.
    NOT_INLINED Parsed listForm(TokenCursor cursor, NodeKind kind) {
        const bool isRename = kind == NodeKind::Rename;
        const std::string_view form = cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (cursor.peek() != "(") {
            std::cout << (isRename ? "Rename syntax incorrect.\n" : "Projection syntax incorrect.\n");
            endRun(1);
        }
        cursor.take();
        ExprNode node;
        node.kind = kind;
        const auto ranOut = [](const TokenCursor& tokens) { return tokens.atEnd(); };
        const bool closed = readListItems(cursor, ranOut, [&](TokenCursor& tokens) {
            // In a rename a comma is a separator: the token after it is the name, whatever it
            // is. In a projection it is a name like any other.
            if (isRename && tokens.peek() == ",") {
                tokens.take();
                if (tokens.atEnd()) return false;
            }
            node.names.emplace_back(tokens.take());
            return true;
        });
        if (!closed) {
            hints.ranOut(form);
            return empty(cursor);
        }
        cursor.take();
        return listOperand(cursor, isRename, form, std::move(node));
    }

    // "select", "(", conditions, ")", operand; "select" without its "(" is the empty result
    // and consumes nothing.
    NOT_INLINED Parsed selectForm(TokenCursor cursor) {
        if (cursor.peekAt(1) != "(") {
            hints.selectWithoutParen(cursor.peekAt(1));
            return empty(cursor);
        }
        cursor.take();
        cursor.take();
        ExprNode node;
        node.kind = NodeKind::Select;
        switch (readConditions(cursor, node.conditions)) {
            case ConditionList::Closed:
                break;
            case ConditionList::RanOut:
                hints.ranOut("select");
                return empty(cursor);
            case ConditionList::Malformed:
                std::cout << "Syntax error! A selection condition is a column, an operator and a value.\n";
                tree.abandoned = Abandoned::MalformedCondition;
                return empty(cursor);
        }
        cursor.take();  // ")"
        if (cursor.atEnd()) return empty(cursor);
        if (const Relation* stored = engine.findRelation(cursor.peek())) {
            cursor.take();
            node.left = lookup(*stored);
            return Parsed{cursor, tree.add(std::move(node))};
        }
        if (cursor.peek() != "(") {
            hints.operand(cursor.peek(), "select");
            return empty(cursor);
        }
        cursor.take();
        ++tree.groupsOpened;
        const Parsed group = form(cursor);
        if (gaveUp()) return empty(group.rest);
        node.left = group.node;
        return Parsed{group.rest, tree.add(std::move(node))};
    }

    enum class ConditionList { Closed, RanOut, Malformed };

    // The conditions up to the list's ")", which stays unread. A condition is three tokens,
    // `column operator value` or `column value operator`; one "," after each is skipped.
    ConditionList readConditions(TokenCursor& cursor, std::vector<ConditionText>& conditions) {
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
            hints.conditionRead(places);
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

    const DBEngine& engine;
    ExpressionHints& hints;
    ExpressionTree& tree;
    int depth = 0;
    // For hints: what the next group follows.
    std::string_view groupAfter;
};

}  // namespace

ExpressionTree parseExpression(TokenCursor tokens, const DBEngine& engine, ExpressionHints& hints) {
    ExpressionTree tree;
    Parser parser(engine, hints, tree);
    const Parsed parsed = parser.form(tokens);
    tree.root = parsed.node;
    tree.rest = parsed.rest;
    return tree;
}

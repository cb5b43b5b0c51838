#include "ExpressionParser.h"

#include <cstdint>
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

// The forms that begin with a keyword: a list in parentheses, then one operand, a relation
// name or a group holding a whole expression.
enum class ListKind : std::uint8_t { Conditions, Names, NamesCommaSeparated };
struct Form {
    std::string_view keyword;
    NodeKind kind;
    ListKind list;
    // Without the "(" after the keyword: nullptr, the form is the empty result and reads
    // nothing; or the message printed before the run ends with status 1.
    const char* withoutParen;
    FormHelp help;
};
const Form kForms[] = {
    {"select",
     NodeKind::Select,
     ListKind::Conditions,
     nullptr,
     {"select", "select ( column op value , ... ) operand",
      "the operand's rows that satisfy every condition (op: = != < <= > >=)",
      "X <- select ( Lunch = Pizza , Dinner != Steak ) Food ;"}},
    {"project",
     NodeKind::Project,
     ListKind::Names,
     "Projection syntax incorrect.\n",
     {"project", "project ( column ... ) operand", "the named columns, in list order, every row kept",
      "X <- project ( Lunch Dinner ) Food ;"}},
    {"rename",
     NodeKind::Rename,
     ListKind::NamesCommaSeparated,
     "Rename syntax incorrect.\n",
     {"rename", "rename ( name , ... ) operand", "the operand's columns renamed in order, one name each",
      "X <- rename ( a , b , c ) Food ;"}},
};

// The binary operators, which stand after a relation name.
struct Operator {
    std::string_view token;
    NodeKind kind;
    FormHelp help;
};
const Operator kOperators[] = {
    {"+",
     NodeKind::Union,
     {"+", "name + operand", "the union: the left's rows, then the right's that the result lacks",
      "X <- Food + MoarFood ;"}},
    {"-",
     NodeKind::Difference,
     {"-", "name - operand", "the difference: the left's rows that the right lacks",
      "X <- Food - MoarFood ;"}},
    {"*",
     NodeKind::Product,
     {"*", "name * operand", "the cross product: every left row with every right row",
      "X <- Food * MoarFood ;"}},
};

const Form* formOf(std::string_view word) {
    for (const Form& form : kForms) {
        if (form.keyword == word) return &form;
    }
    return nullptr;
}

const Operator* operatorOf(std::string_view word) {
    for (const Operator& op : kOperators) {
        if (op.token == word) return &op;
    }
    return nullptr;
}

class Parser {
public:
    Parser(const DBEngine& database, ExpressionHints& found, ExpressionTree& into)
        : engine(database), hints(found), tree(into) {}

    // The form at the cursor, one level deeper.
    Parsed form(TokenCursor cursor) {
        if (++depth > kMaxExpressionDepth) {
            --depth;
            if (tree.abandoned != Abandoned::TooDeep) {
                std::cout << "Syntax error! The expression is nested too deeply.\n";
            }
            tree.abandoned = Abandoned::TooDeep;
            return empty(cursor, EmptyReason::TooDeep);
        }
        Parsed parsed = formAtLevel(cursor);
        --depth;
        return parsed;
    }

private:
    bool gaveUp() const { return tree.abandoned != Abandoned::No; }

    Parsed empty(TokenCursor cursor, EmptyReason why) {
        ExprNode node;
        node.why = why;
        return done(cursor, tree.add(std::move(node)));
    }
    Parsed done(TokenCursor rest, std::size_t node) {
        tree[node].unread = rest;
        return Parsed{rest, node};
    }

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
        if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
        const std::string_view first = cursor.peek();
        if (const Form* form = formOf(first)) return keywordForm(cursor, *form);
        if (const Relation* left = engine.findRelation(first)) {
            const std::string_view name = cursor.take();
            return binaryTail(cursor, name, lookup(*left));
        }
        if (first == "(") {
            cursor.take();
            ++tree.groupsOpened;
            const std::string_view after = groupAfter;
            groupAfter = {};
            if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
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
        return empty(cursor, EmptyReason::NoForm);
    }

    // The operator and right operand after a left operand, written `leftName`, that is read.
    Parsed binaryTail(TokenCursor cursor, std::string_view leftName, std::size_t left) {
        if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
        const Operator* found = operatorOf(cursor.peek());
        if (found == nullptr) {
            hints.notAnOperator(leftName, cursor.peek());
            return empty(cursor, EmptyReason::NoOperator);
        }
        const std::string_view op = cursor.take();
        if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
        std::size_t right = kNoNode;
        if (const Relation* stored = engine.findRelation(cursor.peek())) {
            cursor.take();
            right = lookup(*stored);
        } else if (cursor.peek() == "(") {
            groupAfter = op;
            const Parsed group = form(cursor);
            if (gaveUp()) return empty(group.rest, EmptyReason::GaveUp);
            cursor = group.rest;
            right = group.node;
        } else {
            hints.operand(cursor.peek(), op);
            return empty(cursor, EmptyReason::NoOperand);
        }
        ExprNode node;
        node.kind = found->kind;
        node.left = left;
        node.right = right;
        return done(cursor, tree.add(std::move(node)));
    }

    // A form that begins with its keyword: the list, then the operand, a relation name or a
    // group. A selection's or a rename's group holds a whole expression; a projection's is a
    // group whose first word is looked up as a relation name.
    NOT_INLINED Parsed keywordForm(TokenCursor cursor, const Form& form) {
        if (form.withoutParen == nullptr && cursor.peekAt(1) != "(") {
            hints.selectWithoutParen(cursor.peekAt(1));
            return empty(cursor, EmptyReason::NoForm);
        }
        const std::string_view keyword = cursor.take();
        if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
        if (cursor.peek() != "(") {
            std::cout << form.withoutParen;
            endRun(1);
        }
        cursor.take();
        ExprNode node;
        node.kind = form.kind;
        if (!readList(cursor, form, node)) {
            const bool malformed = tree.abandoned == Abandoned::MalformedCondition;
            return empty(cursor, malformed ? EmptyReason::MalformedCondition : EmptyReason::RanOut);
        }
        cursor.take();  // ")"
        if (cursor.atEnd()) return empty(cursor, EmptyReason::RanOut);
        if (const Relation* stored = engine.findRelation(cursor.peek())) {
            cursor.take();
            node.left = lookup(*stored);
            return done(cursor, tree.add(std::move(node)));
        }
        if (cursor.peek() != "(") {
            hints.operand(cursor.peek(), keyword);
            return empty(cursor, EmptyReason::NoOperand);
        }
        if (form.kind == NodeKind::Project) {
            groupAfter = "project's list";
        } else {
            cursor.take();
            ++tree.groupsOpened;
        }
        const Parsed group = this->form(cursor);
        if (gaveUp()) return empty(group.rest, EmptyReason::GaveUp);
        node.left = group.node;
        return done(group.rest, tree.add(std::move(node)));
    }

    // The form's list up to its ")", which stays unread; false when the tokens ran out or a
    // condition is malformed.
    bool readList(TokenCursor& cursor, const Form& form, ExprNode& node) {
        if (form.list == ListKind::Conditions) {
            switch (readConditions(cursor, node.conditions)) {
                case ConditionList::Closed:
                    return true;
                case ConditionList::RanOut:
                    hints.ranOut(form.keyword);
                    return false;
                case ConditionList::Malformed:
                    std::cout
                        << "Syntax error! A selection condition is a column, an operator and a value.\n";
                    tree.abandoned = Abandoned::MalformedCondition;
                    return false;
            }
        }
        const auto ranOut = [](const TokenCursor& tokens) { return tokens.atEnd(); };
        const bool closed = readListItems(cursor, ranOut, [&](TokenCursor& tokens) {
            // In a rename a comma is a separator: the token after it is the name, whatever it
            // is. In a projection it is a name like any other.
            if (form.list == ListKind::NamesCommaSeparated && tokens.peek() == ",") {
                tokens.take();
                if (tokens.atEnd()) return false;
            }
            node.names.emplace_back(tokens.take());
            return true;
        });
        if (!closed) hints.ranOut(form.keyword);
        return closed;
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

std::vector<FormHelp> expressionForms() {
    std::vector<FormHelp> forms;
    for (const Form& form : kForms) forms.push_back(form.help);
    for (const Operator& op : kOperators) forms.push_back(op.help);
    forms.push_back({"(", "( name op operand )",
                     "a group: after an operator or a list, a group begins with a relation name",
                     "X <- Food + ( MoarFood - Food ) ;"});
    return forms;
}

ExpressionTree parseExpression(TokenCursor tokens, const DBEngine& engine, ExpressionHints& hints) {
    ExpressionTree tree;
    Parser parser(engine, hints, tree);
    const Parsed parsed = parser.form(tokens);
    tree.root = parsed.node;
    tree.rest = parsed.rest;
    return tree;
}

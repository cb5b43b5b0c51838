// The planner's rules keep every value: random selections over nested products, selections
// of selections and products of selections, on relations full of duplicate cells whose two
// sides share column names, give the same relation planned as evaluated as written (every
// product built, then filtered). The planned form also finds its joins where they stand.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Executor.h"
#include "ExpressionHints.h"
#include "ExpressionParser.h"
#include "Planner.h"
#include "RunExit.h"
#include "Tokens.h"
#include "test_support.h"

namespace {

class PlannedTrees : public ::testing::Test {
protected:
    ThrowingRunEnd throwing;

    void SetUp() override {
        // Two columns of each relation share their name with a column of another.
        addRelation("A", {"a", "k", "x"});
        addRelation("B", {"k", "b", "x"});
        addRelation("C", {"b", "c", "y"});
    }

    void addRelation(const std::string& name, const std::vector<std::string>& columns) {
        static const std::vector<std::string> cells = {"1", "2", "1", "01", "x", "2", ""};
        std::uniform_int_distribution<std::size_t> pick(0, cells.size() - 1);
        std::uniform_int_distribution<std::size_t> count(1, 8);
        Rows rows(count(random));
        for (auto& row : rows) {
            for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(cells[pick(random)]);
        }
        engine.createTable(makeRelation(name, columns, rows));
    }

    std::string condition() {
        static const std::vector<std::string> columns = {"a", "k", "x", "b", "c", "y"};
        static const std::vector<std::string> ops = {"=", "=", "=", "!=", "!=", "<", ">="};
        static const std::vector<std::string> constants = {"1", "2", "\"x\"", "01"};
        std::uniform_int_distribution<std::size_t> column(0, columns.size() - 1);
        std::uniform_int_distribution<std::size_t> op(0, ops.size() - 1);
        std::uniform_int_distribution<std::size_t> constant(0, constants.size() - 1);
        const std::string value = random() % 3 != 0 ? columns[column(random)] : constants[constant(random)];
        return columns[column(random)] + " " + ops[op(random)] + " " + value;
    }

    std::string conditions() {
        std::string list = condition();
        for (std::size_t more = random() % 4 == 0 ? 1 : 0; more > 0; --more) list += " , " + condition();
        return list;
    }

    // An operand: a relation, a product of two or three, or a selection of one of them.
    std::string operand(int depth) {
        static const std::vector<std::string> products = {"A * B", "B * C", "A * ( B * C )", "C * ( A * B )",
                                                          "A * ( B * ( C * A ) )"};
        switch (depth > 2 ? 0 : random() % 4) {
            case 0:
                return "( " + products[random() % products.size()] + " )";
            case 1:
                return "( select ( " + conditions() + " ) " + operand(depth + 1) + " )";
            case 2:
                return "( A * ( select ( " + conditions() + " ) " + operand(depth + 1) + " ) )";
            default:
                return "( " + products[random() % 2] + " )";
        }
    }

    // The value of the expression, planned or as written, and what evaluating it printed.
    std::string evaluate(const std::string& text, bool planned) {
        CoutCapture out;
        const TokenList tokens = tokenize(text + " ;");
        ExpressionHints hints;
        ExpressionTree tree = parseExpression(TokenCursor(tokens), engine, hints);
        resolveTree(tree);
        if (planned) planTree(tree);
        const ExecutionResult value = execute(tree, engine, hints, false);
        if (planned && value.relation.rowCount() > 0) ++withRows;
        return describe(value.relation) + out.text();
    }

    DBEngine engine;
    std::mt19937 random{20261225};
    int withRows = 0;
};

TEST_F(PlannedTrees, GiveTheRowsOfEveryProductBuiltAndFiltered) {
    for (int round = 0; round < 3000; ++round) {
        if (round % 100 == 99) {
            for (const char* name : {"A", "B", "C"}) engine.deleteRelation(name);
            SetUp();
        }
        const std::string text = "select ( " + conditions() + " ) " + operand(0);
        ASSERT_EQ(evaluate(text, true), evaluate(text, false)) << text;
    }
    // A good share of the values have rows to compare.
    EXPECT_GT(withRows, 750);
}

TEST_F(PlannedTrees, FindJoinsInsideNestedProductsAndMergeSelections) {
    // Over A(a k x) * ( B(k b x) * C(b c y) ), b names B's b and x A's x.
    const TokenList tokens =
        tokenize("select ( a = b , b = c , k = 1 ) ( select ( x = 2 ) ( A * ( B * C ) ) ) ;");
    ExpressionHints hints;
    ExpressionTree tree = parseExpression(TokenCursor(tokens), engine, hints);
    resolveTree(tree);
    planTree(tree);
    // A join over A, whose own conditions stay with it, and a join over B and C on b = c.
    const ExprNode& outer = tree[tree.root];
    ASSERT_EQ(outer.kind, NodeKind::Join);
    EXPECT_EQ(outer.resolved.size(), 3u);
    EXPECT_EQ(tree[outer.left].kind, NodeKind::Lookup);
    const ExprNode& inner = tree[outer.right];
    ASSERT_EQ(inner.kind, NodeKind::Join);
    ASSERT_EQ(inner.resolved.size(), 1u);
    EXPECT_EQ(inner.resolved[0].column, 1u);
    EXPECT_EQ(inner.resolved[0].valueColumn, 4u);
    EXPECT_EQ(tree[inner.left].relation, engine.findRelation("B"));
    EXPECT_EQ(tree[inner.right].relation, engine.findRelation("C"));
}

}  // namespace

// How deeply expressions may nest: the statement's expression is level 1 and every nested
// evaluation one more; an expression that would reach level 1001 reports that once and is the
// empty result as a whole, and the statement goes on with it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

const std::string kTooDeep = "Syntax error! The expression is nested too deeply.\n";
const std::string kEmptyShown = "--------------------------\nTEMP\n--------------------------\n";
const std::string kShowEcho = "\nPassing the following arguments to dbEngine: \nCommand: SHOW\n";

// Expressions of any number of levels built from one shape: a prefix, a head repeated once
// for every level beyond the shape's fewest, the innermost part, and the closing tokens.
struct Shape {
    const char* label;
    std::size_t fewestLevels;
    const char* prefix;
    const char* head;
    const char* innermost;
    const char* close;
    const char* suffix;
    // Column names of the value when it is evaluated.
    std::vector<std::string> columns;
};

const Shape kShapes[] = {
    {"unions nested to the right",
     1,
     "",
     "Food + ( ",
     "Food + Food",
     " )",
     "",
     {"Breakfast", "Lunch", "Dinner"}},
    {"renames of renames", 1, "", "rename ( a b c ) ( ", "rename ( x y z ) Food", " )", "", {"a", "b", "c"}},
    {"renames of a projection", 1, "", "rename ( a ) ( ", "project ( Lunch ) Food", " )", "", {"a"}},
    {"selections of selections",
     1,
     "",
     "select ( Lunch != x , ) ( ",
     "select ( ) Food",
     " )",
     "",
     {"Breakfast", "Lunch", "Dinner"}},
    {"a projection of nested unions",
     2,
     "project ( Lunch ) ",
     "( Food + ",
     "( Food + Food )",
     " )",
     "",
     {"Lunch"}},
    {"a rename of nested unions",
     3,
     "rename ( a b c ) ( Food + ",
     "( Food + ",
     "( Food + Food )",
     " )",
     " )",
     {"a", "b", "c"}},
};

std::string nested(const Shape& shape, std::size_t levels) {
    const std::size_t heads = levels - shape.fewestLevels;
    return shape.prefix + repeat(shape.head, heads) + shape.innermost + repeat(shape.close, heads) +
           shape.suffix;
}

// Output and run status of statements or an expression driven in-process.
class ExpressionDepth : public ::testing::Test {
protected:
    ExpressionDepth() { loadSampleRelations(engine); }

    // What the line printed; fails the test if it ended the run.
    std::string run(const std::string& line) { return printedBy(engine, {line}); }

    // The value of the expression and what evaluating it printed.
    ExprResult evaluate(const std::string& text, std::string& output) {
        CoutCapture out;
        tokens = tokenize(text + " ;");
        ExprResult result{TokenCursor(tokens), Relation("none")};
        const int status = runEndStatus([&] { result = expression(TokenCursor(tokens), engine); });
        if (status != -1) ADD_FAILURE() << "the run ended with status " << status;
        output = out.text();
        return result;
    }

    DBEngine engine;
    TokenList tokens;
};

TEST_F(ExpressionDepth, LevelsUpToTheLimitAreEvaluated) {
    for (const Shape& shape : kShapes) {
        for (std::size_t levels : {shape.fewestLevels + 1, std::size_t{kMaxExpressionDepth - 1},
                                   std::size_t{kMaxExpressionDepth}}) {
            std::string output;
            ExprResult result = evaluate(nested(shape, levels), output);
            const std::string row = std::string(shape.label) + ", " + std::to_string(levels) + " levels";
            EXPECT_EQ(output, "") << row;
            EXPECT_EQ(result.relation.getAttributeNames(), shape.columns) << row;
            EXPECT_EQ(result.relation.rowCount(), 3u) << row;
        }
    }
}

TEST_F(ExpressionDepth, BeyondTheLimitReportsOnceAndTheWholeExpressionIsEmpty) {
    for (const Shape& shape : kShapes) {
        for (std::size_t levels : {std::size_t{kMaxExpressionDepth + 1}, std::size_t{kMaxExpressionDepth + 2},
                                   std::size_t{100 * 1000 + 1}}) {
            std::string output;
            ExprResult result = evaluate(nested(shape, levels), output);
            const std::string row = std::string(shape.label) + ", " + std::to_string(levels) + " levels";
            // Nothing else: no operator or rename is applied to the levels' results.
            EXPECT_EQ(output, kTooDeep) << row;
            EXPECT_EQ(result.relation.getTableName(), "TEMP") << row;
            EXPECT_EQ(result.relation.getSize(), 0) << row;
        }
    }
}

TEST_F(ExpressionDepth, StatementsGoOnWithTheEmptyResult) {
    const std::string deep = nested(kShapes[1], kMaxExpressionDepth + 1);

    EXPECT_EQ(run("X <- " + deep + " ;"), "Passing query to dbEngine.\n" + kTooDeep);
    ASSERT_TRUE(engine.isRelation("X"));
    EXPECT_EQ(engine.getTableFromName("X").getSize(), 0);

    EXPECT_EQ(run("SHOW " + deep + " ;"), kShowEcho + kTooDeep + kEmptyShown);

    const std::size_t before = engine.relationsRef().size();
    EXPECT_EQ(run("INSERT INTO Food VALUES FROM RELATION " + deep + " ;"),
              "\nPassing the following arguments to dbEngine: \nCommand: INSERT\n" + kTooDeep);
    ASSERT_EQ(engine.relationsRef().size(), before + 1);
    EXPECT_EQ(engine.relationsRef().back().getTableName(), "TEMP");
    EXPECT_EQ(engine.relationsRef().back().getSize(), 0);
    EXPECT_EQ(engine.getTableFromName("Food").rowCount(), 3u);
}

TEST_F(ExpressionDepth, EveryStatementStartsCountingAgain) {
    const std::string deep = nested(kShapes[0], kMaxExpressionDepth + 1);
    const std::string limit = nested(kShapes[0], kMaxExpressionDepth);
    run("X <- " + deep + " ;");
    EXPECT_EQ(run("Y <- " + limit + " ;"), "Passing query to dbEngine.\n");
    EXPECT_EQ(engine.getTableFromName("Y").getSize(), 3);
    EXPECT_EQ(run("Z <- " + deep + " ;"), "Passing query to dbEngine.\n" + kTooDeep);
}

TEST_F(ExpressionDepth, RunningOutOfTokensDeepInsideIsSilent) {
    // The innermost projection's name list reaches the end; every enclosing rename of an
    // empty list goes on with the empty result.
    std::string output;
    ExprResult result =
        evaluate(repeat("rename ( ) ( ", kMaxExpressionDepth - 1) + "project ( Lunch", output);
    EXPECT_EQ(output, "");
    EXPECT_EQ(result.relation.getTableName(), "TEMP");
    EXPECT_EQ(result.relation.getSize(), 0);
    EXPECT_TRUE(result.rest.atEnd());

    // Without the final ";" the nesting limit is met first.
    EXPECT_EQ(run("X <- " + repeat("Food + ( ", 100 * 1000) + ";"),
              "Passing query to dbEngine.\n" + kTooDeep);
    EXPECT_EQ(engine.getTableFromName("X").getSize(), 0);
}

}  // namespace

// Selection in the command language: the order of cell texts, and properties of selections
// and joins on relations full of duplicate and look-alike cells, each checked against an
// independent way of computing the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Condition.h"
#include "DBEngine.h"
#include "QueryShow.h"
#include "RunExit.h"
#include "Tokens.h"
#include "test_support.h"

namespace {

// Reduces a comparison result to -1, 0 or 1. std::string::compare promises only the sign of its
// result, so two comparators can be checked against each other only after both pass through here.
int orderSign(int value) { return (value > 0) - (value < 0); }

// Runs every ordered pair within each list, a text with itself included, and every text against
// every integer. Two integers follow numeric order, and one operand that is no integer is enough
// to switch the pair to byte order.
TEST(CellOrder, MatchesIntegerOrderWhereValuesFitAndByteOrderElsewhere) {
    // Texts that strtoll reads whole as decimal integers, and texts that are no integer.
    const std::vector<std::string> integers = {"0",
                                               "-0",
                                               "+0",
                                               "000",
                                               "7",
                                               "007",
                                               "+7",
                                               "-7",
                                               "-07",
                                               "9",
                                               "10",
                                               "-9",
                                               "-10",
                                               "+5",
                                               "4",
                                               "123",
                                               "99",
                                               "100",
                                               "-1",
                                               "+00",
                                               "9223372036854775807",
                                               "-9223372036854775808"};
    // Each entry fails to be a whole decimal integer in its own way: empty, a sign alone, a
    // doubled sign, or something after the digits. strtoll would still read 1 from "1 " and 9 from
    // "9a", so a leading number is not enough.
    const std::vector<std::string> texts = {"",  "apple", "banana", "9a",  "+",  "-",
                                            "a", "\xff",  "1 ",     "--1", "+-1"};
    for (const std::string& a : integers) {
        for (const std::string& b : integers) {
            // The list ends with the largest and smallest long long, so strtoll never saturates
            // here and x and y are exact.
            const long long x = std::strtoll(a.c_str(), nullptr, 10);
            const long long y = std::strtoll(b.c_str(), nullptr, 10);
            // The sign comes from two comparisons because x - y would overflow for the smallest
            // value against the largest.
            EXPECT_EQ(orderSign(compareCells(a, b)), (x > y) - (x < y)) << a << " vs " << b;
        }
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int bytes = orderSign(a.compare(b));  // char_traits<char>: unsigned bytes
            // "\xff" must sort after "a", which a comparison of signed chars would reverse.
            EXPECT_EQ(orderSign(compareCells(a, b)), bytes) << a << " vs " << b;
        }
        for (const std::string& b : integers) {
            // For "9a" against "10" the bytes decide: '9' is above '1', so the result is 1,
            // although "9" against "10" as numbers gives -1.
            EXPECT_EQ(orderSign(compareCells(a, b)), orderSign(a.compare(b))) << a << " vs " << b;
        }
    }
}

// Expected signs are written by hand because many of these values do not fit in long long, so
// strtoll cannot serve as the reference.
TEST(CellOrder, LongNumbersSignedZeroAndBytes) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Between long negatives more digits mean a smaller value, hence -1 in the third case. Leading
    // zeros do not count as length: thirty zeros and a 1 equal "1". "-" is no integer, so against
    // "-0" it is a plain prefix and sorts first.
    const Case cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"123456789012345678901234567890", "999999999999999999999", 1},
        {"-123456789012345678901234567890", "-999999999999999999999", -1},
        {"-123456789012345678901234567890", "5", -1},
        {"0000000000000000000000000000001", "1", 0},
        {"-0", "+0", 0},
        {"-0", "0", 0},
        {"-000", "+0000000000000000000000000", 0},
        {"-1", "-0", -1},
        {"-10", "-9", -1},
        {"9", "10", -1},
        {"10", "9a", -1},
        {"apple", "apples", -1},
        {"\x80", "z", 1},
        {"-", "-0", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orderSign(compareCells(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must negate the sign, and 0 stays 0. Sorting or splitting rows by
        // this order relies on that symmetry.
        EXPECT_EQ(orderSign(compareCells(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
    // Equal in order is not equal as text.
    EXPECT_TRUE(holds(Comparison::LessOrEqual, "007", "7"));
    EXPECT_TRUE(holds(Comparison::GreaterOrEqual, "007", "7"));
    // Both <= and >= hold for "007" and "7" while = does not, so <= cannot be rewritten as "< or
    // =" without losing such rows.
    EXPECT_FALSE(holds(Comparison::Equal, "007", "7"));
    EXPECT_TRUE(holds(Comparison::NotEqual, "-0", "0"));
}

TEST(CellOrder, OnlyTheSixOperatorsAreComparisons) {
    for (const char* token : {"=", "!=", "<", "<=", ">", ">="}) EXPECT_TRUE(comparisonOf(token)) << token;
    // The whole token has to match: a trailing space, a reversed spelling such as "=<", or an
    // equals sign inside quotes makes it something else.
    for (const char* token : {"<>", "==", "=<", "=>", "!", "", "= ", "(", ")", ",", "\"=\""}) {
        EXPECT_FALSE(comparisonOf(token)) << token;
    }
}

// Relations of random cells drawn from a few look-alike texts, evaluated in-process.
class SelectionProperties : public ::testing::Test {
protected:
    ThrowingRunEnd throwing;

    // Accepts zero rows and repeated column names; cells are drawn by position, so two columns of
    // one name get independent values.
    Relation randomRelation(const std::string& name, const std::vector<std::string>& columns,
                            std::size_t rows) {
        // Groups such as "0", "-0", "+0" and "1", "01" tie in order but differ as text, so code
        // that confuses the two kinds of equality gives wrong rows. With only 15 texts, duplicates
        // and join matches are frequent.
        static const std::vector<std::string> pool = {"0",  "-0", "+0", "1", "01", "-1", "10", "9",
                                                      "9a", "x",  "",   "y", "+5", "4",  "-10"};
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        Rows cells(rows);
        for (auto& row : cells) {
            for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(pool[pick(random)]);
        }
        return makeRelation(name, columns, cells);
    }

    // Builds one condition as space-separated tokens: a column, an operator, then a column or a
    // constant with equal chance. The left side is always one of the given columns, so callers
    // must pass a non-empty list.
    std::string randomCondition(const std::vector<std::string>& columns) {
        static const std::vector<std::string> ops = {"=", "!=", "<", "<=", ">", ">="};
        static const std::vector<std::string> constants = {"0", "-0", "9", "10", "x", "\"x\"", "\"\"", "01"};
        std::uniform_int_distribution<std::size_t> column(0, columns.size() - 1);
        std::uniform_int_distribution<std::size_t> op(0, ops.size() - 1);
        std::uniform_int_distribution<std::size_t> constant(0, constants.size() - 1);
        const std::string value = random() % 2 ? columns[column(random)] : constants[constant(random)];
        return columns[column(random)] + " " + ops[op(random)] + " " + value;
    }

    // The value of the expression and what it printed.
    Relation evaluate(const std::string& text, std::string* printed = nullptr) {
        // Captures std::cout from before tokenizing until return, so nothing the evaluation prints
        // reaches the test log.
        CoutCapture out;
        const TokenList tokens = tokenize(text + " ;");
        Relation result = expression(TokenCursor(tokens), *engine).relation;
        // Assigns instead of appending, so a string reused for a second call holds only that
        // call's output.
        if (printed != nullptr) *printed = out.text();
        return result;
    }

    // Held by pointer so that a test can swap in an empty catalogue each round and create
    // relations under the same names again.
    std::unique_ptr<DBEngine> engine = std::make_unique<DBEngine>();
    // The seed is fixed, and googletest builds a new fixture for each test, so every test starts
    // from the same sequence whichever tests ran before it.
    std::mt19937 random{20240611};
};

TEST_F(SelectionProperties, AListOfTwoConditionsIsOneSelectionInsideTheOther) {
    const std::vector<std::string> columns = {"a", "b", "c"};
    for (int round = 0; round < 200; ++round) {
        engine = std::make_unique<DBEngine>();
        engine->createTable(randomRelation("R", columns, 1 + round % 40));
        const std::string first = randomCondition(columns);
        const std::string second = randomCondition(columns);
        const Relation both = evaluate("select ( " + first + " , " + second + " ) R");
        // The second condition runs innermost and the first filters what is left, so rows, their
        // order and duplicates must all survive two passes as they do one.
        const Relation nested = evaluate("select ( " + first + " ) ( select ( " + second + " ) R )");
        ASSERT_EQ(describe(both), describe(nested)) << first << " and " << second;
    }
}

TEST_F(SelectionProperties, LessAndAtLeastSplitTheRowsInOrder) {
    const std::vector<std::string> columns = {"a", "b"};
    for (int round = 0; round < 200; ++round) {
        const Relation r = randomRelation("R", columns, 1 + round % 40);
        const bool toColumn = round % 2 == 0;
        // Even rounds compare with column b. Odd rounds compare with "9", which names no column of
        // r and so stands for a constant.
        const std::vector<ConditionText> less = {{"a", Comparison::Less, toColumn ? "b" : "9"}};
        const std::vector<ConditionText> atLeast = {{"a", Comparison::GreaterOrEqual, toColumn ? "b" : "9"}};
        std::vector<ResolvedCondition> resolvedLess;
        std::vector<ResolvedCondition> resolvedAtLeast;
        ASSERT_TRUE(resolveConditions(less, columnNamesOf(r), resolvedLess));
        ASSERT_TRUE(resolveConditions(atLeast, columnNamesOf(r), resolvedAtLeast));
        const std::vector<std::size_t> below = selectedRows(r, resolvedLess);
        const std::vector<std::size_t> above = selectedRows(r, resolvedAtLeast);
        // Merged by row number they are every row once, each part in the relation's order.
        ASSERT_TRUE(std::is_sorted(below.begin(), below.end()));
        // std::merge requires both inputs sorted, so these checks must come before it.
        ASSERT_TRUE(std::is_sorted(above.begin(), above.end()));
        std::vector<std::size_t> all;
        // merge keeps equal elements from both sides: {0, 2} and {1, 3} give {0, 1, 2, 3}, whereas
        // a row in both parts would appear twice and a row in neither would leave a gap. Either
        // one breaks the match with 0 to rowCount() - 1.
        std::merge(below.begin(), below.end(), above.begin(), above.end(), std::back_inserter(all));
        std::vector<std::size_t> expected(r.rowCount());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        ASSERT_EQ(all, expected) << describe(r);
    }
}

TEST_F(SelectionProperties, OneEqualityWithAConstantIsTheEngineSelection) {
    // The name "a" occurs twice and "z" below not at all, so both paths must also agree on a
    // repeated and on an unknown column, in rows and in printed text.
    const std::vector<std::string> columns = {"a", "b", "a"};
    for (const std::string column : {"a", "b", "z"}) {
        for (const std::string value : {"0", "-0", "x", "", "9a"}) {
            engine = std::make_unique<DBEngine>();
            engine->createTable(randomRelation("R", columns, 50));
            std::string engineOutput;
            std::string formOutput;
            // The lambda runs at once and confines the capture to the engine's own call; it ends
            // before evaluate starts a capture of its own.
            const Relation expected = [&] {
                CoutCapture out;
                Relation r = engine->selection(column, value, engine->getTableFromName("R"));
                engineOutput = out.text();
                return r;
            }();
            // The quotes make the value a string token, which the empty value needs in order to
            // appear in the statement at all.
            const Relation selected =
                evaluate("select ( " + column + " = \"" + value + "\" ) R", &formOutput);
            EXPECT_EQ(describe(selected), describe(expected)) << column << " = " << value;
            EXPECT_EQ(formOutput, engineOutput) << column << " = " << value;
        }
    }
}

TEST_F(SelectionProperties, TheHashedJoinIsTheFilteredProduct) {
    // Column names shared by both sides resolve to the left one, as in the built product.
    const std::vector<std::string> leftColumns = {"k", "a", "s"};
    const std::vector<std::string> rightColumns = {"j", "s", "k"};
    const std::vector<std::string> productColumns = {"k", "a", "s", "j"};
    for (int round = 0; round < 150; ++round) {
        engine = std::make_unique<DBEngine>();
        // Sizes run from 0 to 24 and both are 0 when round is a multiple of 25, which covers the
        // empty join. Round 4 gives 4 rows against 28 % 25 = 3.
        engine->createTable(randomRelation("A", leftColumns, round % 25));
        engine->createTable(randomRelation("B", rightColumns, (round * 7) % 25));
        // Alternates the infix form with one that puts the operator last and names the right
        // side's column first, so the join key must be recognised in either form and operand
        // order.
        const std::string on = round % 2 ? "k = j" : "j k =";
        std::string conditions = on;
        for (int extra = 0; extra < round % 3; ++extra) conditions += " , " + randomCondition(productColumns);
        std::string joinedOutput;
        std::string filteredOutput;
        const Relation joined = evaluate("select ( " + conditions + " ) ( A * B )", &joinedOutput);
        // The reference path builds the whole product without a condition and stores it as P, so
        // the selection below filters an ordinary table. Whatever the product prints is dropped;
        // only the selection's output is compared.
        Relation product = evaluate("A * B");
        product.setTableName("P");
        engine->createTable(product);
        const Relation built = evaluate("select ( " + conditions + " ) P", &filteredOutput);
        ASSERT_EQ(describe(joined), describe(built)) << conditions;
        ASSERT_EQ(joinedOutput, filteredOutput) << conditions;
    }
}

TEST_F(SelectionProperties, AJoinTooLargeForMemoryReportsAndIsEmpty) {
    addRelationsTooLargeToCross(*engine);
    std::string printed;
    const Relation joined = evaluate("select ( BigCell = WideCell ) ( Big * Wide )", &printed);
    // Compares the entire output, so the message must appear exactly once with nothing around it,
    // and evaluation must return normally with an empty relation.
    EXPECT_EQ(printed, "Failure to evaluate: the value of the expression does not fit in memory.\n");
    EXPECT_EQ(joined.getSize(), 0);
    // Without an equality across the sides the product would be built: it is judged first.
    const Relation filtered = evaluate("select ( BigCell < WideCell ) ( Big * Wide )", &printed);
    EXPECT_EQ(printed, "Failure to evaluate: the value of the expression does not fit in memory.\n");
    EXPECT_EQ(filtered.getSize(), 0);
}

}  // namespace

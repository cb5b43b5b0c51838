// The relational-algebra operators: cross product, union, difference, selection, projection
// and rename. Results keep the first input's column properties, successful results are named
// "TEMP" (projection and rename name theirs after the input), a failed union or difference
// hands back the first relation under its own name, and no operator changes its inputs
// except rename, which renames the relation it is given.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Condition.h"
#include "DBEngine.h"
#include "RowIndex.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

const char* const kUnionFailure =
    "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
const char* const kDiffFailure =
    "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
const char* const kMissingAttribute = "Failure to return: the requested attribute does not exist.";
const char* const kRenameFailure = "FAILURE TO RENAME: number of attributes do not match.\n";

// The fixture is built anew for each test, so loading the sample relations in the constructor
// gives each one its own engine with unchanged tables. food and moarFood hand out const
// references; a test that wants to alter a sample relation takes a copy first.
class Operators : public ::testing::Test {
protected:
    Operators() { loadSampleRelations(engine); }
    const Relation& food() { return engine.getTableFromName("Food"); }
    const Relation& moarFood() { return engine.getTableFromName("MoarFood"); }
    DBEngine engine;
};

// ---------------------------------------------------------------------------------------
// Cross product

TEST_F(Operators, CrossProductOfTheSampleTables) {
    const std::string before = describe(food()) + describe(moarFood());
    CoutCapture out;
    Relation product = engine.crossProduct(food(), moarFood());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(product.getTableName(), "TEMP");
    EXPECT_EQ(product.getAttributeNames(),
              (std::vector<std::string>{"Breakfast", "Lunch", "Dinner", "Dessert", "Midnight Snack"}));
    // Three Food rows times two MoarFood rows give six. The first relation's row changes slowest:
    // Pancakes is paired with both snacks before Waffles starts.
    EXPECT_EQ(rowsOf(product),
              (Rows{{"Pancakes", "Turkey Sandwich", "Steak", "Ice Cream Sundae", "Hummus and Carrots"},
                    {"Pancakes", "Turkey Sandwich", "Steak", "Chocolate Bar", "Potato Chips"},
                    {"Waffles", "Caesar Salad", "Shrimp", "Ice Cream Sundae", "Hummus and Carrots"},
                    {"Waffles", "Caesar Salad", "Shrimp", "Chocolate Bar", "Potato Chips"},
                    {"Biscuits", "Pizza", "Ribs", "Ice Cream Sundae", "Hummus and Carrots"},
                    {"Biscuits", "Pizza", "Ribs", "Chocolate Bar", "Potato Chips"}}));
    EXPECT_EQ(cellCounts(product), (std::vector<int>{6, 6, 6, 6, 6}));
    EXPECT_EQ(describe(food()) + describe(moarFood()), before);
}

// Columns add up while tuples multiply: one and three columns with three rows and one row give 4
// columns and 3 tuples. An input without rows, or without columns, leaves no tuples, yet the
// columns of the other input still appear in the result.
TEST_F(Operators, CrossProductShapeDependsOnColumnsAndRowsSeparately) {
    struct Row {
        Relation first, second;
        int columns, tuples;
    };
    const std::vector<Row> rows = {
        {makeRelation("A", {"a"}, {{"1"}, {"2"}, {"3"}}),
         makeRelation("B", {"b", "c", "d"}, {{"x", "y", "z"}}), 4, 3},
        {makeRelation("A", {"a", "b"}, {{"1", "2"}}), makeRelation("B", {"c"}, {{"w"}, {"x"}, {"y"}, {"z"}}),
         3, 4},
        {makeRelation("A", {"a", "b"}), makeRelation("B", {"c"}, {{"w"}, {"x"}}), 3, 0},
        {makeRelation("A", {"a", "b"}, {{"1", "2"}}), makeRelation("B", {"c"}), 3, 0},
        {Relation("A"), makeRelation("B", {"c"}, {{"w"}}), 1, 0},
        {makeRelation("A", {"a"}, {{"1"}}), Relation("B"), 1, 0},
        {Relation("A"), Relation("B"), 0, 0},
    };
    for (const Row& row : rows) {
        Relation product = engine.crossProduct(row.first, row.second);
        EXPECT_EQ(product.getSize(), row.columns) << describe(row.first) << describe(row.second);
        EXPECT_EQ(product.rowCount(), row.tuples) << describe(row.first) << describe(row.second);
        EXPECT_EQ(cellCounts(product), std::vector<int>(static_cast<std::size_t>(row.columns), row.tuples));
    }
}

TEST_F(Operators, CrossProductOrderAndColumnPropertiesFollowTheInputs) {
    Relation first("F", {Attribute("n", "INTEGER", true), Attribute("s", "VARCHAR", false, 8)});
    first.insertTuple({"A", "a"});
    first.insertTuple({"B", "b"});
    first.insertTuple({"A", "a"});
    Relation second = makeRelation("S", {"n"}, {{"x"}, {"y"}, {"z"}});
    Relation product = engine.crossProduct(first, second);
    EXPECT_EQ(product.getAttributeNames(), (std::vector<std::string>{"n", "s", "n"}));
    EXPECT_EQ(rowsOf(product), (Rows{{"A", "a", "x"},
                                     {"A", "a", "y"},
                                     {"A", "a", "z"},
                                     {"B", "b", "x"},
                                     {"B", "b", "y"},
                                     {"B", "b", "z"},
                                     {"A", "a", "x"},
                                     {"A", "a", "y"},
                                     {"A", "a", "z"}}));
    // Dropping the rows leaves the column properties to compare. The two columns called n come out
    // as INTEGER from first and VARCHAR from second, so properties follow the position and not the
    // name.
    EXPECT_EQ(describe(product.withoutRows("TEMP")),
              describe(Relation("TEMP", {Attribute("n", "INTEGER", true), Attribute("s", "VARCHAR", false, 8),
                                         Attribute("n", "VARCHAR", false)})));

    Relation self = engine.crossProduct(second, second);
    EXPECT_EQ(self.getAttributeNames(), (std::vector<std::string>{"n", "n"}));
    EXPECT_EQ(self.rowCount(), 9);
    // The product is an ordinary relation: it can be crossed again.
    EXPECT_EQ(engine.crossProduct(self, product).rowCount(), 81);
}

// ---------------------------------------------------------------------------------------
// Union and difference

TEST_F(Operators, IncompatibleRelationsGiveTheFirstUnderItsOwnName) {
    const Relation first = makeRelation("First", {"a", "b"}, {{"1", "x"}, {"1", "x"}});
    // Compatibility means the same attribute names in the same positions. These relations break it
    // by order, by too few or too many columns, by case, and by having no columns at all.
    const std::vector<Relation> others = {makeRelation("O", {"b", "a"}, {{"1", "x"}}),
                                          makeRelation("O", {"a"}, {{"1"}}),
                                          makeRelation("O", {"a", "b", "c"}, {{"1", "x", "y"}}),
                                          makeRelation("O", {"a", "B"}, {{"1", "x"}}), Relation("O")};
    for (const Relation& other : others) {
        CoutCapture out;
        EXPECT_EQ(describe(engine.setUnion(first, other)), describe(first)) << describe(other);
        EXPECT_EQ(out.take(), kUnionFailure);
        EXPECT_EQ(describe(engine.setDiff(first, other)), describe(first)) << describe(other);
        EXPECT_EQ(out.take(), kDiffFailure);
        // With the arguments swapped, other is the first relation and must come back, so the
        // fallback follows the argument position.
        EXPECT_EQ(describe(engine.setUnion(other, first)), describe(other));
        EXPECT_EQ(out.take(), kUnionFailure);
    }
}

struct SetCase {
    const char* what;
    Rows first, second, unionRows, diffRows;
};

TEST_F(Operators, UnionAndDifferenceKeepTheFirstsOrderAndDuplicates) {
    // In the first case the union keeps both copies of 1, x from the first input and adds 3, z
    // once, although the second input holds it twice. The difference drops both copies of 1, x,
    // since a single match in the second input is enough. The pair ab, c and a, bc would be
    // confused by code that joined cells without marking where one stops.
    const std::vector<SetCase> cases = {
        {"duplicates in either input",
         {{"1", "x"}, {"2", "y"}, {"1", "x"}},
         {{"1", "x"}, {"3", "z"}, {"3", "z"}},
         {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"3", "z"}},
         {{"2", "y"}}},
        {"a tuple sharing only some cells stays whole",
         {{"1", "x"}},
         {{"1", "y"}},
         {{"1", "x"}, {"1", "y"}},
         {{"1", "x"}}},
        {"cells compared exactly as text",
         {{"1", "x"}},
         {{"01", "x"}, {"1", "X"}, {"1 ", "x"}},
         {{"1", "x"}, {"01", "x"}, {"1", "X"}, {"1 ", "x"}},
         {{"1", "x"}}},
        {"cell boundaries matter", {{"ab", "c"}}, {{"a", "bc"}}, {{"ab", "c"}, {"a", "bc"}}, {{"ab", "c"}}},
        {"empty second", {{"1", "x"}, {"1", "x"}}, {}, {{"1", "x"}, {"1", "x"}}, {{"1", "x"}, {"1", "x"}}},
        {"empty first", {}, {{"2", "y"}, {"1", "x"}, {"2", "y"}}, {{"2", "y"}, {"1", "x"}}, {}},
        {"both empty", {}, {}, {}, {}},
        {"every copy of a second tuple goes",
         {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"", ""}, {"1", "x"}},
         {{"1", "x"}, {"1", "x"}},
         {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"", ""}, {"1", "x"}},
         {{"2", "y"}, {"", ""}}},
        {"empty cells are values", {{"", ""}}, {{"", ""}, {"", "x"}}, {{"", ""}, {"", "x"}}, {}},
    };
    for (const SetCase& c : cases) {
        // The second relation's own column properties never reach the result.
        const Relation first("First", {Attribute("a", "INTEGER", true), Attribute("b", "VARCHAR", false, 3)});
        // first stays empty so that it can serve twice: as the base of the filled input here, and
        // of the expected results below, which therefore carry its INTEGER key and VARCHAR(3)
        // columns.
        Relation firstFilled = first;
        for (const std::vector<std::string>& row : c.first) firstFilled.insertTuple(row);
        const Relation second = makeRelation("Second", {"a", "b"}, c.second);
        const std::string before = describe(firstFilled) + describe(second);

        CoutCapture out;
        Relation united = engine.setUnion(firstFilled, second);
        Relation subtracted = engine.setDiff(firstFilled, second);
        EXPECT_EQ(out.text(), "") << c.what;

        Relation expectedUnion = first;
        expectedUnion.setTableName("TEMP");
        // This copy must be made before the union rows go in, or the expected difference would
        // start with them.
        Relation expectedDiff = expectedUnion;
        for (const std::vector<std::string>& row : c.unionRows) expectedUnion.insertTuple(row);
        for (const std::vector<std::string>& row : c.diffRows) expectedDiff.insertTuple(row);
        EXPECT_EQ(describe(united), describe(expectedUnion)) << c.what;
        EXPECT_EQ(describe(subtracted), describe(expectedDiff)) << c.what;
        EXPECT_EQ(describe(firstFilled) + describe(second), before) << c.what;
    }
}

TEST_F(Operators, UnionAndDifferenceOfARelationWithItself) {
    const Relation r = makeRelation("R", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"1", "x"}});
    Relation expected = r;
    expected.setTableName("TEMP");
    // The same object is passed for both parameters. The union finds the tuples of the second
    // input already there and adds nothing, so the doubled 1, x stays doubled; the difference is
    // left with the columns alone.
    EXPECT_EQ(describe(engine.setUnion(r, r)), describe(expected));
    EXPECT_EQ(describe(engine.setDiff(r, r)), describe(r.withoutRows("TEMP")));

    const Relation none("None");
    EXPECT_EQ(describe(engine.setUnion(none, none)), describe(Relation("TEMP")));
    EXPECT_EQ(describe(engine.setDiff(none, none)), describe(Relation("TEMP")));
}

// Union and difference by plain scans over the tuples, one at a time: the reference that the
// hashed operators must agree with.
Relation scanUnion(const Relation& first, const Relation& second) {
    Relation result = first;
    result.setTableName("TEMP");
    for (int i = 0; i < static_cast<int>(second.rowCount()); ++i) {
        const std::vector<std::string> tuple = second.getTuple(i);
        bool found = false;
        // The inner loop runs over the growing result, so a tuple just added from second is found
        // when it comes again and goes in once. Copies already in first are not checked against
        // each other and stay.
        for (int j = 0; j < static_cast<int>(result.rowCount()) && !found; ++j)
            found = result.getTuple(j) == tuple;
        if (!found) result.insertTuple(tuple);
    }
    return result;
}

Relation scanDiff(const Relation& first, const Relation& second) {
    Relation result = first;
    result.setTableName("TEMP");
    // The bound is read again on each pass because rows vanish on the way. The step is left out of
    // the loop header: after a removal the next tuple has moved to the same j, and advancing would
    // skip it.
    for (int j = 0; j < static_cast<int>(result.rowCount());) {
        const std::vector<std::string> tuple = result.getTuple(j);
        bool found = false;
        for (int i = 0; i < static_cast<int>(second.rowCount()) && !found; ++i)
            found = second.getTuple(i) == tuple;
        if (!found) {
            ++j;
            continue;
        }
        // The tuple is taken out one column at a time, at the same j in each. All columns must be
        // done before rowCount or getTuple is used again, since the columns are uneven in between.
        for (int column = 0; column < result.getSize(); ++column) result.removeFromTuple(column, j);
    }
    return result;
}

// Random rows over a few similar cells, many of them repeated whole or with one cell changed.
Rows randomRows(std::mt19937& random, std::size_t columns, std::size_t count, const Rows& pool) {
    // Many of these cells are near misses of each other: ab with c joins to the same text as a
    // with bc, and others differ only in case, in a trailing space or in a repeated 0.
    static const std::vector<std::string> cells = {"a", "b", "ab", "", "A", "a ", "0", "00", "bc", "c"};
    std::uniform_int_distribution<std::size_t> cell(0, cells.size() - 1);
    std::uniform_int_distribution<int> choice(0, 9);
    Rows rows;
    for (std::size_t i = 0; i < count; ++i) {
        // Once there is a row, half of the draws choose this call's own rows, which gives
        // duplicates within one relation; the others choose pool, which gives tuples shared with
        // it. An empty pool falls through to fresh cells below. Both operands are lvalues, so
        // source is a reference and no table is copied.
        const Rows& source = !rows.empty() && choice(random) < 5 ? rows : pool;
        std::vector<std::string> row;
        if (!source.empty() && choice(random) < 7) {
            // The row is a copy, so changing a cell leaves source alone. When source has rows,
            // seven draws in ten reuse one, and four in ten of those redraw a cell, possibly with
            // the same value. The cell index runs up to columns - 1, so columns must be at least 1
            // and pool rows that wide.
            row = source[std::uniform_int_distribution<std::size_t>(0, source.size() - 1)(random)];
            if (choice(random) < 4)
                row[std::uniform_int_distribution<std::size_t>(0, columns - 1)(random)] = cells[cell(random)];
        } else {
            for (std::size_t c = 0; c < columns; ++c) row.push_back(cells[cell(random)]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Operators, HashedUnionAndDifferenceAgreeWithPlainScans) {
    // The fixed seed repeats the same rounds under the same standard library, so the round number
    // in a failure message leads back to the same data.
    std::mt19937 random(20261222);
    for (int round = 0; round < 400; ++round) {
        const std::size_t columns = 1 + round % 3;
        std::vector<std::string> names;
        for (std::size_t c = 0; c < columns; ++c) names.push_back("c" + std::to_string(c));
        const Rows firstRows = randomRows(random, columns, static_cast<std::size_t>(random() % 60), {});
        // Passing firstRows as the pool is what makes tuples common to both relations likely. Row
        // counts are drawn from 0 to 59, so an empty input is possible too.
        const Rows secondRows =
            randomRows(random, columns, static_cast<std::size_t>(random() % 60), firstRows);
        std::vector<Attribute> firstColumns = makeRelation("First", names, firstRows).getAttributes();
        // The first column is replaced by one with its own type, key flag and length, so a result
        // that took its properties from the wrong input would differ. The name stays c0 to keep
        // the relations compatible, and the cells have to be put back because a new attribute
        // starts with none.
        firstColumns[0] = Attribute("c0", "INTEGER", true, 4);
        for (const std::vector<std::string>& row : firstRows) firstColumns[0].addCell(row[0]);
        const Relation first("First", firstColumns);
        const Relation second = makeRelation("Second", names, secondRows);

        EXPECT_EQ(describe(engine.setUnion(first, second)), describe(scanUnion(first, second)))
            << "round " << round;
        EXPECT_EQ(describe(engine.setDiff(first, second)), describe(scanDiff(first, second)))
            << "round " << round;
        EXPECT_EQ(describe(engine.setUnion(second, first)), describe(scanUnion(second, first)))
            << "round " << round;
        EXPECT_EQ(describe(engine.setDiff(second, first)), describe(scanDiff(second, first)))
            << "round " << round;
    }
}

TEST(TupleSetIndex, EveryHashMatchIsSettledByComparingCells) {
    const Relation indexed = makeRelation("I", {"a", "b"}, {{"1", "x"}, {"ab", "c"}, {"", ""}, {"1", "x"}});
    const Relation probes =
        makeRelation("P", {"a", "b"}, {{"1", "x"}, {"a", "bc"}, {"", ""}, {"1", "y"}, {"x", "1"}});
    // One hash for every row: only the cells can tell the rows apart.
    RowIndex set(indexed, indexed.rowCount());
    for (std::size_t row = 0; row < indexed.rowCount(); ++row) set.add(row, 42);
    // The probe a, bc must miss although ab, c is indexed, and x, 1 must miss although 1, x is:
    // cells are compared one by one and in their order. The probes live in a different relation
    // from the indexed rows, so a match depends on content and not on the row number.
    const std::vector<bool> expected = {true, false, true, false, false};
    for (std::size_t row = 0; row < probes.rowCount(); ++row) {
        EXPECT_EQ(set.contains(probes, row, 42), expected[row]) << "probe row " << row;
    }
}

TEST(TupleSetIndex, GrowsPastItsExpectedSizeAndSpansTwoRelations) {
    Rows frontRows, backRows;
    for (int i = 0; i < 300; ++i) frontRows.push_back({std::to_string(i), "f"});
    for (int i = 0; i < 300; ++i) backRows.push_back({std::to_string(i), "b"});
    const Relation first = makeRelation("F", {"n", "s"}, frontRows);
    const Relation second = makeRelation("B", {"n", "s"}, backRows);
    // The 1 is the expected size, while 450 rows are added below: 300 from first and the 150 even
    // ones of second. The index must grow and still find the rows put in earlier.
    RowIndex set(first, second, 1);
    std::vector<std::uint64_t> hashes;
    RowIndex::hashRows(first, 0, first.rowCount(), hashes);
    for (std::size_t row = 0; row < first.rowCount(); ++row) {
        // Hashing in bulk and hashing a single row must agree, because rows of second are added
        // with the one and looked up with the other.
        EXPECT_EQ(hashes[row], RowIndex::hashRow(first, row));
        set.add(row, hashes[row]);
    }
    for (std::size_t row = 0; row < second.rowCount(); row += 2) {
        // Rows of the second relation are numbered on from the first: row 0 of second is 300 here,
        // and row 298 is 598.
        set.add(first.rowCount() + row, RowIndex::hashRow(second, row));
    }
    const Relation probes = makeRelation(
        "P", {"n", "s"},
        {{"0", "f"}, {"299", "f"}, {"0", "b"}, {"1", "b"}, {"298", "b"}, {"300", "f"}, {"f", "0"}});
    // Row 1 of second was passed over by the step of two, so 1, b is absent while 0, b and 298, b
    // are there. The number 300 is one past the last, and f, 0 has the cells of an indexed row in
    // the wrong order.
    const std::vector<bool> expected = {true, true, true, false, true, false, false};
    // hashes still holds the 300 values for first. The lookups read it from index 0, so this call
    // has to replace them, not append.
    RowIndex::hashRows(probes, 0, probes.rowCount(), hashes);
    for (std::size_t row = 0; row < probes.rowCount(); ++row) {
        EXPECT_EQ(set.contains(probes, row, hashes[row]), expected[row]) << "probe row " << row;
    }
}

// Equal rows share one run of slots; were each of them indexed, every one would be compared
// with all the equal rows before it.
TEST(TupleSetIndex, EqualRowsAreIndexedOnceAndCostOneComparisonEach) {
    const std::size_t rows = 100 * 1000;
    Rows equal(rows, {"same", "row"});
    const Relation relation = makeRelation("E", {"a", "b"}, equal);
    const std::uint64_t hash = RowIndex::hashRow(relation, 0);
    RowIndex set(relation, 1);
    const std::size_t before = RowIndex::rowComparisons();
    std::size_t indexed = 0;
    // The result of add tells whether the row went into the index, so the sum counts indexed rows:
    // 1 for the first and 0 for the 99,999 equal ones after it.
    for (std::size_t row = 0; row < rows; ++row) indexed += set.add(row, hash);
    EXPECT_EQ(indexed, 1u);
    // The counter belongs to the class and may already be above zero, hence the difference. Two
    // comparisons a row allow 200,000; comparing each row with all the equal ones before it would
    // take about five billion.
    EXPECT_LE(RowIndex::rowComparisons() - before, 2 * rows);
    EXPECT_TRUE(set.contains(relation, rows - 1, hash));
    const Relation other = makeRelation("O", {"a", "b"}, {{"same", "rows"}});
    EXPECT_FALSE(set.contains(other, 0, RowIndex::hashRow(other, 0)));

    // The union and difference of such relations keep their results.
    DBEngine engine;
    const Relation mixed =
        makeRelation("M", {"a", "b"}, {{"other", "row"}, {"same", "row"}, {"other", "row"}});
    // All 100,000 equal tuples of the first input stay. From mixed, the tuple same, row is already
    // present, and other, row is added once although it occurs twice.
    EXPECT_EQ(rowsOf(engine.setUnion(relation, mixed)).size(), rows + 1);
    EXPECT_EQ(rowsOf(engine.setUnion(mixed, relation)),
              (Rows{{"other", "row"}, {"same", "row"}, {"other", "row"}}));
    EXPECT_EQ(rowsOf(engine.setDiff(mixed, relation)), (Rows{{"other", "row"}, {"other", "row"}}));
    EXPECT_EQ(engine.setDiff(relation, mixed).rowCount(), 0u);
}

// ---------------------------------------------------------------------------------------
// Selection

TEST_F(Operators, SelectionKeepsTheMatchingTuplesWithAllColumns) {
    const std::string before = describe(food());
    CoutCapture out;
    Relation pizza = engine.selection("Lunch", "Pizza", food());
    EXPECT_EQ(out.text(), "");
    Relation expected = food().withoutRows("TEMP");
    expected.insertTuple({"Biscuits", "Pizza", "Ribs"});
    EXPECT_EQ(describe(pizza), describe(expected));

    // Matching is by exact text: another case or a trailing space selects nothing, and the result
    // still has all the columns.
    EXPECT_EQ(describe(engine.selection("Lunch", "pizza", food())), describe(food().withoutRows("TEMP")));
    EXPECT_EQ(describe(engine.selection("Lunch", "Pizza ", food())), describe(food().withoutRows("TEMP")));
    EXPECT_EQ(describe(food()), before);
}

TEST_F(Operators, SelectionTestsTheFirstColumnOfTheNameAndKeepsDuplicates) {
    const Relation r =
        makeRelation("R", {"n", "s", "n"}, {{"1", "a", "2"}, {"2", "b", "1"}, {"1", "a", "2"}});
    // Two columns are called n and only the first is tested: the tuple 2, b, 1 has its 1 in the
    // other one and is left out.
    EXPECT_EQ(rowsOf(engine.selection("n", "1", r)), (Rows{{"1", "a", "2"}, {"1", "a", "2"}}));
    EXPECT_EQ(rowsOf(equality("n", "2", r)), (Rows{{"2", "b", "1"}}));
    EXPECT_EQ(engine.selection("n", "1", r).getTableName(), "TEMP");
}

TEST_F(Operators, SelectionOnAMissingColumnGivesNoTuples) {
    CoutCapture out;
    Relation none = engine.selection("Brunch", "Pizza", food());
    // The missing column is reported, but the result is still a usable relation: it keeps Food's
    // three columns, with no cells in them.
    EXPECT_EQ(out.take(), kMissingAttribute);
    EXPECT_EQ(describe(none), describe(food().withoutRows("TEMP")));
    EXPECT_EQ(cellCounts(none), (std::vector<int>{0, 0, 0}));

    EXPECT_EQ(describe(equality("", "", Relation("Bare"))), describe(Relation("TEMP")));
    EXPECT_EQ(out.take(), kMissingAttribute);
}

// ---------------------------------------------------------------------------------------
// Projection

TEST_F(Operators, ProjectionFollowsTheListOrderAndNamesItsResult) {
    struct Row {
        std::vector<std::string> names;
        std::vector<std::string> columns;
    };
    // Names that match no column are skipped without a message, be it a comma, a bracket or a
    // wrong case. Repeats are kept, so Lunch twice gives two columns. If nothing matches, the
    // result has no columns but still gets its name.
    const std::vector<Row> rows = {
        {{"Dinner", "Breakfast"}, {"Dinner", "Breakfast"}},
        {{"Dinner", ",", "Breakfast"}, {"Dinner", "Breakfast"}},
        {{"Lunch", "Lunch"}, {"Lunch", "Lunch"}},
        {{"Brunch", "Lunch", "lunch", ")"}, {"Lunch"}},
        {{}, {}},
        {{"Brunch"}, {}},
    };
    const std::string before = describe(food());
    for (const Row& row : rows) {
        CoutCapture out;
        Relation projected = engine.projection(row.names, food());
        EXPECT_EQ(out.text(), "");
        std::vector<Attribute> columns;
        for (const std::string& name : row.columns) columns.push_back(food().getAttributeByName(name));
        EXPECT_EQ(describe(projected), describe(Relation("Food Projection", columns)))
            << "list of " << row.names.size();
    }
    EXPECT_EQ(describe(food()), before);
}

TEST_F(Operators, ProjectionBringsEveryColumnOfANameAndKeepsEveryRow) {
    Relation r("R", {Attribute("n", "INTEGER", true), Attribute("s", "VARCHAR", false, 3),
                     Attribute("n", "VARCHAR", false)});
    r.insertTuple({"1", "a", "x"});
    r.insertTuple({"1", "b", "x"});
    // Each n in the list brings both columns of that name, so two entries give four columns: r[0],
    // r[2], r[0], r[2]. The two rows differ just in s, which is dropped, and both remain:
    // projection does not merge equal tuples.
    Relation projected = engine.projection({"n", "n"}, r);
    EXPECT_EQ(projected.getTableName(), "R Projection");
    EXPECT_EQ(describe(projected), describe(Relation("R Projection", {r[0], r[2], r[0], r[2]})));
    EXPECT_EQ(rowsOf(projected), (Rows{{"1", "x", "1", "x"}, {"1", "x", "1", "x"}}));
}

// ---------------------------------------------------------------------------------------
// Rename

TEST_F(Operators, RenameIsPositionalAndChangesTheRelationItIsGiven) {
    struct Row {
        std::vector<std::string> from, to;
    };
    // Turning a, b into b, a is a case that renaming by name gets wrong: after a becomes b there
    // are two columns b, and renaming the first b to a gives a, b again. Going by position avoids
    // this, and also copes with doubled names before or after.
    const std::vector<Row> rows = {
        {{"a", "b"}, {"b", "a"}},
        {{"a", "b"}, {"b", "c"}},
        {{"a", "a"}, {"x", "y"}},
        {{"a", "b"}, {"x", "x"}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        Relation relation("R", {});
        for (const std::string& name : row.from)
            relation.insertAttributes({Attribute(name, "INTEGER", true, 4)});
        for (int i = 0; i < 2 && !row.from.empty(); ++i)
            relation.insertTuple(std::vector<std::string>(row.from.size(), std::to_string(i)));
        Relation expected("R", {});
        for (const std::string& name : row.to)
            expected.insertAttributes({Attribute(name, "INTEGER", true, 4)});
        for (int i = 0; i < 2 && !row.to.empty(); ++i)
            expected.insertTuple(std::vector<std::string>(row.to.size(), std::to_string(i)));

        CoutCapture out;
        Relation renamed = engine.rename(row.to, relation);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(describe(renamed), describe(expected));
        EXPECT_EQ(describe(relation), describe(expected));
        // The result is a copy, not the relation itself.
        renamed.insertAttributes({Attribute("extra", "INTEGER", false)});
        EXPECT_EQ(describe(relation), describe(expected));
    }
}

TEST_F(Operators, RenameOfAHandedOverRelation) {
    // operand is a copy, so moving it into rename cannot touch the engine's own Food, which the
    // last check confirms. It is not read again after the move.
    Relation operand = food();
    Relation renamed = engine.rename({"x", "y", "z"}, std::move(operand));
    Relation expected = food();
    // Renaming by name works for the expected value because x, y and z clash with none of the old
    // names.
    expected.renameAttribute("Breakfast", "x");
    expected.renameAttribute("Lunch", "y");
    expected.renameAttribute("Dinner", "z");
    EXPECT_EQ(describe(renamed), describe(expected));
    EXPECT_EQ(food().getAttributeNames(), (std::vector<std::string>{"Breakfast", "Lunch", "Dinner"}));
}

TEST_F(Operators, RenameWithTheWrongNameCountEndsTheRun) {
    const std::vector<std::vector<std::string>> counts = {{}, {"a", "b"}, {"a", "b", "c", "d"}};
    for (const std::vector<std::string>& names : counts) {
        Relation relation = food();
        CoutCapture out;
        // rename does not come back normally here: the run would end with status 1, for 0, 2 and 4
        // names against three columns. The count has to be checked before a name is changed, since
        // relation must still equal Food afterwards.
        EXPECT_EQ(runEndStatus([&] { engine.rename(names, relation); }), 1) << names.size() << " names";
        EXPECT_EQ(out.text(), kRenameFailure);
        EXPECT_EQ(describe(relation), describe(food()));
        EXPECT_EQ(runEndStatus([&] { engine.rename(names, Relation(food())); }), 1)
            << names.size() << " names";
    }
}

}  // namespace

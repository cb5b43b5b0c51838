// Duplicate removal, sorting and grouping: the total order of sorting, min and max; fixed cases
// for the order of rows, the columns and the edge cases of each aggregate (exact sums past 64
// and 128 bits, the rounding of means, empty operands, a cell that is not an integer); a
// randomized test against a straightforward reference on relations full of duplicates; and the
// memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Grouping.h"
#include "MemoryBudget.h"
#include "test_support.h"

namespace {

using operators::Aggregate;
using operators::AggregateKind;
using operators::SortKey;
using Names = std::vector<std::string>;

// The same relation with its cells kept per attribute, as after a change to one column.
Relation columnar(Relation relation) {
    // Called for its effect on the relation, not for its result: asking for an attribute makes the
    // relation give up its compact form, which the next line checks. The relation needs at least
    // one attribute, since `front()` of none is undefined.
    relation.getAttributeByName(relation.attributesRef().front().getName());
    EXPECT_FALSE(relation.isCompact());
    return relation;
}

// One column `v` holding the cells.
Relation values(const std::vector<std::string>& cells) {
    // The cells keep their order as rows, which the tests of min and max rely on when equal values
    // are spelled differently.
    Rows rows;
    for (const std::string& cell : cells) rows.push_back({cell});
    return makeRelation("V", {"v"}, rows);
}

// The single cell of the single row of grouping `cells` without keys by one aggregate of `v`.
std::string aggregateOf(AggregateKind kind, const std::vector<std::string>& cells) {
    // An empty key list puts all rows into one group, so the result should be one row with one
    // cell, the aggregate of column 0.
    const operators::GroupResult grouped = operators::groupRows(values(cells), {}, {{kind, 0, "a"}});
    // Failures come back as texts that no case expects. A wrong outcome then shows up as a
    // readable mismatch, and the missing relation is never dereferenced.
    if (grouped.notInteger) return "(not an integer)";
    if (!grouped.relation || grouped.relation->rowCount() != 1) return "(no single row)";
    return std::string(grouped.relation->cell(0, 0));
}

// Thirty nines are past 64 bits but within 128. One value of 37 nines also fits signed 128 bits,
// whose limit is about 1.7 * 10^38, but twenty of them add up to 2 * 10^38 - 20, which does not.
const std::string kThirtyNines(30, '9');
const std::string kThirtySevenNines(37, '9');

// ---------------------------------------------------------------------------------------
// The total order

TEST(CompareInOrder, IntegersByValueBeforeTextsByUnsignedBytes) {
    // A cell counts as an integer when it is an optional sign and at least one digit, at any
    // length. A lone sign, the empty text and a number with a blank beside it are texts, so `" 1"`
    // sorts after `"1"` and `"1 "` after `"2"`. The result is compared exactly, so it must be -1,
    // 0 or 1 and not just any number of the right sign.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"7", "007", 0},
        {"+7", "7", 0},
        {"-0", "0", 0},
        {"-000", "+0", 0},
        {"-5", "3", -1},
        {"9", "10", -1},
        {"-10", "-9", -1},
        {"9", "10a", -1},  // a condition's `<` compares these two by bytes instead
        {"999999", "", -1},
        {"", "a", -1},
        {"+", "0", 1},
        {"-", "a", -1},
        {"Z", "a", -1},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"z", "\xc3\xa9", -1},
        {" 1", "1", 1},
        {"1 ", "2", 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        {"123456789012345678901234567890", "9223372036854775807", 1},
        {"-123456789012345678901234567890", "-9223372036854775808", -1},
        {"-123456789012345678901234567890", "-123456789012345678901234567891", 1},
        {"1000000000000000000", "999999999999999999", 1},
        {"-1000000000000000000", "-999999999999999999", -1},
        {"0000000000000000000000000000000001", "1", 0},
        {"-0000000000000000000000000000000000", "0", 0},
        {"99999999999999999999999999999999999999999", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operators::compareInOrder(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
        // Each pair is also compared the other way round and must give the negated result. This
        // catches an order that treats its two sides differently, which would make sorting
        // inconsistent.
        EXPECT_EQ(operators::compareInOrder(c.b, c.a), -c.expected) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

// ---------------------------------------------------------------------------------------
// Distinct

TEST(DistinctRows, EachRowOnceAtItsFirstOccurrenceComparedAsText) {
    // The columns carry a key mark and a length so that the test can tell whether they survive:
    // the expected relation below repeats both and differs in its name, `TEMP`.
    std::vector<Attribute> columns = {Attribute("n", "INTEGER", true, 0),
                                      Attribute("s", "VARCHAR", false, 8)};
    Relation r("R", columns);
    // Seven rows reduce to four. `7` and `007` are equal in the sort order but different texts, so
    // both stay, as do `a` and `A`.
    for (const Rows::value_type& row :
         Rows{{"1", "a"}, {"7", "b"}, {"1", "a"}, {"007", "b"}, {"7", "b"}, {"1", "A"}, {"1", "a"}}) {
        r.insertTuple(row);
    }
    // Taken before the operator runs and compared again after the loop, to show that the input
    // itself is left unchanged.
    const std::string before = describe(r);
    // Both ways of storing the cells must give the same result. `columnar` takes its argument by
    // value, so `r` itself keeps its form.
    for (const Relation& input : {r, columnar(r)}) {
        const std::optional<Relation> distinct = operators::distinctRows(input);
        ASSERT_TRUE(distinct);
        EXPECT_EQ(
            describe(*distinct), describe([] {
                Relation expected("TEMP",
                                  {Attribute("n", "INTEGER", true, 0), Attribute("s", "VARCHAR", false, 8)});
                for (const Rows::value_type& row : Rows{{"1", "a"}, {"7", "b"}, {"007", "b"}, {"1", "A"}})
                    expected.insertTuple(row);
                return expected;
            }()));
    }
    EXPECT_EQ(describe(r), before);

    EXPECT_EQ(resultOf(operators::distinctRows(makeRelation("E", {"a", "b"}))),
              (OperatorResult{{"a", "b"}, {}}));
    const Relation unique = makeRelation("U", {"a"}, {{"x"}, {"y"}, {""}});
    // With no duplicates all rows come back in their order, the empty text included, and the
    // result is still a new relation named `TEMP` rather than `U`.
    EXPECT_EQ(resultOf(operators::distinctRows(unique)), (OperatorResult{{"a"}, {{"x"}, {"y"}, {""}}}));
    EXPECT_EQ(operators::distinctRows(unique)->getTableName(), "TEMP");
}

// ---------------------------------------------------------------------------------------
// Order

TEST(OrderRows, SortsIntegersByValueBeforeTextsAndKeepsTiesInOrder) {
    const std::string huge = "123456789012345678901234567890";
    // The second column tells the rows apart, so that the order of ties shows.
    const Relation r = makeRelation("R", {"v", "at"},
                                    {{"10", "0"},
                                     {"abc", "1"},
                                     {"7", "2"},
                                     {"-3", "3"},
                                     {"007", "4"},
                                     {"", "5"},
                                     {huge, "6"},
                                     {"+7", "7"},
                                     {"-" + huge, "8"},
                                     {"Z", "9"},
                                     {"9", "10"},
                                     {"a", "11"},
                                     {"7", "12"}});
    // Reads back the `at` cells, which number the input rows; the sorted values alone could not
    // show which of two equal cells came first.
    const auto order = [](const std::optional<Relation>& sorted) {
        std::vector<std::string> at;
        for (const std::vector<std::string>& row : resultOf(sorted).rows) at.push_back(row.at(1));
        return at;
    };
    const std::vector<std::string> ascending = {"8", "3", "2", "4", "7",  "12", "10",
                                                "0", "6", "5", "9", "11", "1"};
    // Not the reverse of the ascending list: the cells equal to 7 are rows 2, 4, 7 and 12 and
    // appear in that order in both directions. Sorting upwards and then reversing the rows would
    // give 12, 7, 4, 2.
    const std::vector<std::string> descending = {"1", "11", "9", "5",  "6", "0", "10",
                                                 "2", "4",  "7", "12", "3", "8"};
    for (const Relation& input : {r, columnar(r)}) {
        EXPECT_EQ(order(operators::orderRows(input, {{0, false}})), ascending);
        EXPECT_EQ(order(operators::orderRows(input, {{0, true}})), descending);
    }
    EXPECT_EQ(operators::orderRows(r, {{0, false}})->getTableName(), "TEMP");
}

TEST(OrderRows, SortsByEachKeyInTurn) {
    // d holds only integers of 64 bits, which sort by their codes.
    const Relation r = makeRelation("R", {"a", "b", "c", "d"},
                                    {{"x", "2", "r0", "5"},
                                     {"y", "10", "r1", "-2"},
                                     {"x", "10", "r2", "05"},
                                     {"y", "2", "r3", "-999999999999999999"},
                                     {"x", "2", "r4", "-2"},
                                     {"y", "b", "r5", "+5"},
                                     {"x", "-1", "r6", "0"}});
    // The expected order is read from column `c`. For keys a then b, both ascending, the `x` rows
    // come first with b = -1, 2, 2, 10, giving r6, r0, r4, r2; the two 2s are a tie and keep input
    // order. The `y` rows follow with 2, 10 and the text `b`, giving r3, r1, r5. An empty key list
    // makes all rows equal and leaves them as they were.
    const struct {
        std::vector<SortKey> keys;
        std::vector<std::string> order;
    } cases[] = {
        {{{0, false}, {1, false}}, {"r6", "r0", "r4", "r2", "r3", "r1", "r5"}},
        {{{0, true}, {1, false}}, {"r3", "r1", "r5", "r6", "r0", "r4", "r2"}},
        {{{0, false}, {1, true}}, {"r2", "r0", "r4", "r6", "r5", "r1", "r3"}},
        {{{1, true}, {0, true}}, {"r5", "r1", "r2", "r3", "r0", "r4", "r6"}},
        {{{1, false}, {2, true}}, {"r6", "r4", "r3", "r0", "r2", "r1", "r5"}},
        {{{2, true}}, {"r6", "r5", "r4", "r3", "r2", "r1", "r0"}},
        {{}, {"r0", "r1", "r2", "r3", "r4", "r5", "r6"}},
        {{{3, false}}, {"r3", "r1", "r4", "r6", "r0", "r2", "r5"}},
        {{{3, true}}, {"r0", "r2", "r5", "r6", "r1", "r4", "r3"}},
        {{{0, false}, {3, true}}, {"r0", "r2", "r6", "r4", "r5", "r1", "r3"}},
        {{{3, true}, {0, true}}, {"r5", "r0", "r2", "r6", "r1", "r4", "r3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const std::vector<std::string>& row : resultOf(operators::orderRows(r, c.keys)).rows)
            got.push_back(row.at(2));
        EXPECT_EQ(got, c.order) << ::testing::PrintToString(c.order);
    }
}

TEST(OrderRows, KeepsTheColumnsAndAnEmptyOrSingleRelation) {
    Relation r("R", {Attribute("n", "INTEGER", true, 0), Attribute("s", "VARCHAR", false, 4)});
    // Even with no rows to sort, the result is a relation with the same columns, key mark and
    // lengths included, under the name `TEMP`.
    EXPECT_EQ(describe(*operators::orderRows(r, {{0, false}})),
              describe(Relation("TEMP",
                                {Attribute("n", "INTEGER", true, 0), Attribute("s", "VARCHAR", false, 4)})));
    r.insertTuple({"5", "x"});
    r.insertTuple({"-5", "y"});
    const std::optional<Relation> sorted = operators::orderRows(r, {{0, false}});
    ASSERT_TRUE(sorted);
    EXPECT_EQ(describe(*sorted), describe([] {
                  Relation expected(
                      "TEMP", {Attribute("n", "INTEGER", true, 0), Attribute("s", "VARCHAR", false, 4)});
                  expected.insertTuple({"-5", "y"});
                  expected.insertTuple({"5", "x"});
                  return expected;
              }()));
}

// ---------------------------------------------------------------------------------------
// Group

TEST(GroupRows, OneRowPerKeyInOrderOfFirstOccurrence) {
    const Relation r = makeRelation("R", {"k", "j", "v"},
                                    {{"b", "1", "10"},
                                     {"a", "1", "20"},
                                     {"b", "2", "30"},
                                     {"7", "1", "1"},
                                     {"007", "1", "2"},
                                     {"b", "1", "-5"},
                                     {"a", "1", "+4"}});
    // For the single key `k`, group `b` holds rows 0, 2 and 5, so its count is 3 and its sum 10 +
    // 30 - 5 = 35; group `a` sums 20 and `+4` to 24. Without keys all seven rows sum to 62.
    const std::vector<Aggregate> counted = {{AggregateKind::Count, 0, "n"}, {AggregateKind::Sum, 2, "s"}};
    // Key columns come out in the order of the key list, ahead of the aggregates, so keys {1, 0}
    // put `j` before `k`. The order of the rows does not depend on that: groups stand where their
    // first row stood in the input.
    const struct {
        const char* what;
        std::vector<std::size_t> keys;
        std::vector<Aggregate> aggregates;
        OperatorResult expected;
    } cases[] = {
        {"one key; 7 and 007 are other keys",
         {0},
         counted,
         {{"k", "n", "s"}, {{"b", "3", "35"}, {"a", "2", "24"}, {"7", "1", "1"}, {"007", "1", "2"}}}},
        {"two keys",
         {0, 1},
         counted,
         {{"k", "j", "n", "s"},
          {{"b", "1", "2", "5"},
           {"a", "1", "2", "24"},
           {"b", "2", "1", "30"},
           {"7", "1", "1", "1"},
           {"007", "1", "1", "2"}}}},
        {"two keys in the other order",
         {1, 0},
         counted,
         {{"j", "k", "n", "s"},
          {{"1", "b", "2", "5"},
           {"1", "a", "2", "24"},
           {"2", "b", "1", "30"},
           {"1", "7", "1", "1"},
           {"1", "007", "1", "2"}}}},
        {"no key", {}, counted, {{"n", "s"}, {{"7", "62"}}}},
        {"no aggregate: the distinct keys", {1}, {}, {{"j"}, {{"1"}, {"2"}}}},
        {"a key column also aggregated",
         {2},
         {{AggregateKind::Max, 2, "m"}},
         {{"v", "m"},
          {{"10", "10"}, {"20", "20"}, {"30", "30"}, {"1", "1"}, {"2", "2"}, {"-5", "-5"}, {"+4", "+4"}}}},
    };
    for (const auto& c : cases) {
        for (const Relation& input : {r, columnar(r)}) {
            const operators::GroupResult grouped = operators::groupRows(input, c.keys, c.aggregates);
            EXPECT_FALSE(grouped.notInteger) << c.what;
            EXPECT_EQ(resultOf(grouped.relation), c.expected) << c.what;
        }
    }
}

TEST(GroupRows, ColumnsOfKeysAndAggregates) {
    Relation r("R", {Attribute("id", "INTEGER", true, 0), Attribute("name", "VARCHAR", true, 12),
                     Attribute("n", "INTEGER", false, 0)});
    r.insertTuple({"1", "ann", "5"});
    r.insertTuple({"2", "bo", "-7"});
    r.insertTuple({"3", "ann", "100"});
    // Count and sum give INTEGER columns, min and max take over the type and length of the column
    // they read, and avg gives a VARCHAR because its text has decimals. For `ann` the sum is 5 +
    // 100 = 105 and the mean 52.50; the longest mean has five characters, hence length 5.
    const operators::GroupResult grouped = operators::groupRows(r, {1},
                                                                {{AggregateKind::Count, 0, "c"},
                                                                 {AggregateKind::Sum, 2, "s"},
                                                                 {AggregateKind::Min, 1, "lo"},
                                                                 {AggregateKind::Max, 0, "hi"},
                                                                 {AggregateKind::Avg, 2, "mean"}});
    ASSERT_TRUE(grouped.relation);
    EXPECT_EQ(grouped.relation->getTableName(), "TEMP");
    // No result column is a key; the avg column is as long as its longest text.
    Relation expected("TEMP", {Attribute("name", "VARCHAR", false, 12), Attribute("c", "INTEGER", false, 0),
                               Attribute("s", "INTEGER", false, 0), Attribute("lo", "VARCHAR", false, 12),
                               Attribute("hi", "INTEGER", false, 0), Attribute("mean", "VARCHAR", false, 5)});
    expected.insertTuple({"ann", "2", "105", "ann", "3", "52.50"});
    expected.insertTuple({"bo", "1", "-7", "bo", "2", "-7.00"});
    EXPECT_EQ(describe(*grouped.relation), describe(expected));
}

TEST(GroupRows, SumsAreExactAndCanonical) {
    // Sums are written without a plus sign, leading zeros or a minus before zero, whatever the
    // cells looked like. Several cases pass the 64-bit limits in the running sum and come back, so
    // an overflow on the way would show even where the final sum is small.
    const struct {
        std::vector<std::string> cells;
        std::string sum;
    } cases[] = {
        {{"007", "+3"}, "10"},
        {{"-0"}, "0"},
        {{"+0", "-000"}, "0"},
        {{"5", "-5"}, "0"},
        {{"-007"}, "-7"},
        {{"0000000000000000000000000000000000000000042"}, "42"},
        {{"9223372036854775807", "1"}, "9223372036854775808"},
        {{"-9223372036854775808", "-1"}, "-9223372036854775809"},
        {{"9223372036854775807", "9223372036854775807", "-9223372036854775807", "-9223372036854775807"}, "0"},
        {std::vector<std::string>(20, "999999999999999999"), "19999999999999999980"},
        {{kThirtyNines, "1"}, "1" + std::string(30, '0')},
        {{"-" + kThirtyNines, "-1"}, "-1" + std::string(30, '0')},
        {{"1" + std::string(30, '0'), "-1" + std::string(30, '0'), "5"}, "5"},
        // Past 128 bits: twenty 37-digit values, and the same below zero.
        {std::vector<std::string>(20, kThirtySevenNines), "1" + std::string(36, '9') + "80"},
        {std::vector<std::string>(20, "-" + kThirtySevenNines), "-1" + std::string(36, '9') + "80"},
        // Past 128 bits and back to zero.
        {[] {
             // The running sum first climbs to 2 * 10^38 - 20, beyond signed 128 bits, and then
             // returns to zero step by step.
             std::vector<std::string> cells(20, kThirtySevenNines);
             for (int i = 0; i < 20; ++i) cells.push_back("-" + kThirtySevenNines);
             return cells;
         }(),
         "0"},
        {{"1" + std::string(60, '0'), "-1", "1"}, "1" + std::string(60, '0')},
        {{"-1" + std::string(60, '0'), "1"}, "-" + std::string(60, '9')},
    };
    // The last two cases hold a single cell of 61 digits and force a borrow through all of it:
    // -10^60 + 1 is a minus sign and sixty nines.
    for (const auto& c : cases) {
        EXPECT_EQ(aggregateOf(AggregateKind::Sum, c.cells), c.sum) << ::testing::PrintToString(c.cells);
    }
}

TEST(GroupRows, MeansRoundHalfAwayFromZeroToTwoDecimals) {
    // Since the other cells are zeros, the sum is `first` and `count` is the divisor, which lets a
    // case pick any fraction. The count must be at least 1, because the front cell is written
    // unconditionally.
    const auto zeros = [](const std::string& first, std::size_t count) {
        std::vector<std::string> cells(count, "0");
        cells.front() = first;
        return cells;
    };
    // `count` cells of sum `sum` (-1 or 1) whose running sum outgrows 64 bits first.
    const auto outgrown = [](int sum, std::size_t count) {
        std::vector<std::string> cells(count, "0");
        cells[0] = "9223372036854775807";
        cells[1] = sum < 0 ? "1" : "2";
        cells[2] = "-9223372036854775807";
        cells[3] = "-2";
        return cells;
    };
    // A mean always has two decimals, and one that rounds to zero loses its minus sign: -1 over
    // 250 is -0.004 and gives `0.00`. A half moves away from zero on both sides, so 1 over 200
    // gives `0.01` and -1 over 200 gives `-0.01`.
    const struct {
        std::vector<std::string> cells;
        std::string mean;
    } cases[] = {
        {{"1", "2"}, "1.50"},
        {{"2", "3"}, "2.50"},
        {{"-1", "0"}, "-0.50"},
        {{"0"}, "0.00"},
        {{"-0", "-0"}, "0.00"},
        {{"7"}, "7.00"},
        {{"-7"}, "-7.00"},
        {zeros("1", 3), "0.33"},
        {zeros("2", 3), "0.67"},
        {zeros("-2", 3), "-0.67"},
        {zeros("1", 200), "0.01"},    // 0.005
        {zeros("-1", 200), "-0.01"},  // -0.005
        {zeros("1", 201), "0.00"},    // 0.00497...
        {zeros("-1", 250), "0.00"},   // -0.004
        {zeros("-1", 201), "0.00"},
        {zeros("-199", 400), "-0.50"},  // -0.4975
        {{"9223372036854775807"}, "9223372036854775807.00"},
        {{"-9223372036854775808"}, "-9223372036854775808.00"},
        {{"9223372036854775807", "9223372036854775807"}, "9223372036854775807.00"},
        {{kThirtyNines, "1"}, "5" + std::string(29, '0') + ".00"},
        {zeros("1" + std::string(30, '0'), 3), std::string(30, '3') + ".33"},
        {zeros("-2" + std::string(30, '0'), 3), "-" + std::string(30, '6') + ".67"},
        {std::vector<std::string>(20, "-" + kThirtySevenNines), "-" + kThirtySevenNines + ".00"},
        // Sums that outgrew 64 bits on the way to -1.
        {outgrown(-1, 200), "-0.01"},
        {outgrown(-1, 254), "0.00"},
        {outgrown(1, 201), "0.00"},
    };
    for (const auto& c : cases) {
        // The message names the first cell and the number of others, because some cases have
        // hundreds of zeros.
        EXPECT_EQ(aggregateOf(AggregateKind::Avg, c.cells), c.mean)
            << c.cells.front() << " and " << c.cells.size() - 1 << " more";
    }
}

TEST(GroupRows, MinAndMaxFollowTheTotalOrderAndKeepTheFirstOfEqualValues) {
    // Equal integers keep the spelling of their first occurrence: `007`, `7`, `+7` give `007` for
    // both min and max. Texts sort after integers, so in a mixed column the max is a text, such as
    // `10a` over `10`, and the min an integer.
    const struct {
        std::vector<std::string> cells;
        std::string min, max;
    } cases[] = {
        {{"007", "7", "+7"}, "007", "007"},
        {{"7", "+7", "007", "-1"}, "-1", "7"},
        {{"+7", "abc", "3", "007"}, "3", "abc"},
        {{"9", "10", "10a"}, "9", "10a"},
        {{"", "a", "-" + kThirtyNines}, "-" + kThirtyNines, "a"},
        {{kThirtyNines, "9223372036854775807", "-0", "0"}, "-0", kThirtyNines},
        {{"b", "B", "b"}, "B", "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aggregateOf(AggregateKind::Min, c.cells), c.min) << ::testing::PrintToString(c.cells);
        EXPECT_EQ(aggregateOf(AggregateKind::Max, c.cells), c.max) << ::testing::PrintToString(c.cells);
    }
}

TEST(GroupRows, AnEmptyRelationGivesOneRowWithoutKeysAndNoneWithKeys) {
    const Relation empty = makeRelation("E", {"k", "v"});
    const std::vector<Aggregate> every = {{AggregateKind::Count, 0, "n"},
                                          {AggregateKind::Sum, 1, "s"},
                                          {AggregateKind::Min, 1, "lo"},
                                          {AggregateKind::Max, 1, "hi"},
                                          {AggregateKind::Avg, 1, "mean"}};
    // Without keys there is one group even when there are no rows. Its count and sum are 0, while
    // min, max and avg have no value to show and give the empty text.
    const operators::GroupResult withoutKeys = operators::groupRows(empty, {}, every);
    EXPECT_EQ(resultOf(withoutKeys.relation),
              (OperatorResult{{"n", "s", "lo", "hi", "mean"}, {{"0", "0", "", "", ""}}}));
    // The longest mean here is the empty text, yet the column gets length 1 and not 0.
    EXPECT_EQ(withoutKeys.relation->attributesRef().back().getVarcharSize(), 1);
    // With keys, groups come from rows, so no rows give no groups; the columns are still all
    // there.
    EXPECT_EQ(resultOf(operators::groupRows(empty, {0}, every).relation),
              (OperatorResult{{"k", "n", "s", "lo", "hi", "mean"}, {}}));
    EXPECT_EQ(resultOf(operators::groupRows(empty, {0}, {}).relation), (OperatorResult{{"k"}, {}}));
}

TEST(GroupRows, ReportsTheFirstCellThatASumOrAvgNeedsAsAnInteger) {
    const Relation r =
        makeRelation("R", {"k", "a", "b"},
                     {{"x", "1", "2"}, {"y", "3", "4"}, {"x", "5", "6a"}, {"x", "", "8"}, {"y", "-", "+"}});
    // The expected pair is row and column, both from zero. Column 1 first fails at row 3 with the
    // empty text and column 2 at row 2 with `6a`. With both summed, row 2 wins although the
    // aggregate of column 1 is listed first. Count, min and max take any text and report nothing.
    const struct {
        std::vector<Aggregate> aggregates;
        std::optional<std::pair<std::size_t, std::size_t>> cell;
    } cases[] = {
        {{{AggregateKind::Sum, 1, "s"}}, {{3, 1}}},
        {{{AggregateKind::Avg, 2, "m"}}, {{2, 2}}},
        {{{AggregateKind::Sum, 1, "s"}, {AggregateKind::Avg, 2, "m"}}, {{2, 2}}},
        {{{AggregateKind::Count, 0, "n"}, {AggregateKind::Min, 2, "lo"}, {AggregateKind::Max, 1, "hi"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Grouping must not affect which cell is reported, so each case runs with a key and
        // without one.
        for (const std::vector<std::size_t>& keys :
             {std::vector<std::size_t>{0}, std::vector<std::size_t>{}}) {
            const operators::GroupResult grouped = operators::groupRows(r, keys, c.aggregates);
            if (!c.cell) {
                EXPECT_FALSE(grouped.notInteger);
                EXPECT_TRUE(grouped.relation);
                continue;
            }
            ASSERT_TRUE(grouped.notInteger);
            EXPECT_FALSE(grouped.relation);
            EXPECT_EQ(std::make_pair(grouped.notInteger->row, grouped.notInteger->column), *c.cell);
        }
    }
    // Both cells of a row are not integers: the first aggregate's is reported.
    const Relation last = makeRelation("L", {"a", "b"}, {{"1", "2"}, {"x", "y"}});
    for (const auto& order :
         {std::vector<Aggregate>{{AggregateKind::Sum, 0, "s"}, {AggregateKind::Sum, 1, "t"}},
          std::vector<Aggregate>{{AggregateKind::Avg, 1, "t"}, {AggregateKind::Sum, 0, "s"}}}) {
        const operators::GroupResult grouped = operators::groupRows(last, {}, order);
        ASSERT_TRUE(grouped.notInteger);
        EXPECT_EQ(grouped.notInteger->row, 1u);
        // Within one row the order of the aggregates decides, not that of the columns: the first
        // list reports column 0, the second column 1.
        EXPECT_EQ(grouped.notInteger->column, order.front().column);
    }
}

// ---------------------------------------------------------------------------------------
// Against a straightforward reference

// A decimal integer: its sign and its digits without leading zeros ("0" for zero).
struct Decimal {
    // Digits are never empty, have no leading zeros, and zero is never negative. `compareDigits`
    // and `textOf` depend on this.
    bool negative = false;
    std::string digits = "0";
};

// Skips an optional sign, rejects the text if nothing or a non-digit follows, and then drops
// leading zeros. `-007` becomes a negative 7. For `-000` no other digit is found and the default
// zero is returned, so the sign is lost as it should be.
std::optional<Decimal> decimalOf(const std::string& text) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    }
    Decimal d;
    const std::size_t first = text.find_first_not_of('0', i);
    if (first == std::string::npos) return d;
    d.digits = text.substr(first);
    d.negative = text[0] == '-';
    return d;
}

// Without leading zeros the longer number is the larger, so `10` beats `9` by length alone. At
// equal length the order of the texts is the order of the values.
int compareDigits(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Two integers compare by sign first and then by digits, reversed below zero: -10 comes before -9
// because 10 is above 9. If just one side is an integer, it comes first. The casts for two texts
// put bytes above 127 after ASCII even where `char` is signed.
int referenceOrder(const std::string& a, const std::string& b) {
    const std::optional<Decimal> x = decimalOf(a);
    const std::optional<Decimal> y = decimalOf(b);
    if (x && y) {
        if (x->negative != y->negative) return x->negative ? -1 : 1;
        return x->negative ? -compareDigits(x->digits, y->digits) : compareDigits(x->digits, y->digits);
    }
    if (x || y) return x ? -1 : 1;
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
    return less ? -1 : (a == b ? 0 : 1);
}

// Digit strings, most significant first, schoolbook arithmetic.
std::string addDigits(const std::string& a, const std::string& b) {
    std::string sum;
    int carry = 0;
    // The loop runs on while a carry is left, which adds the extra digit: 95 + 7 writes 2, then 0,
    // and a last round writes the 1 of 102.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        const int d = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) +
                      (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        sum.insert(sum.begin(), static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return sum;
}

// a - b for a >= b.
std::string subtractDigits(const std::string& a, const std::string& b) {
    std::string difference;
    int borrow = 0;
    // Goes from the last digit to the first and borrows ten when a digit falls below zero. 100 - 1
    // gives `099`, whose leading zero is cut off below. A borrow left after the first digit would
    // be lost, which is why a must not be smaller than b.
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = a[a.size() - 1 - i] - '0' - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        if (d < 0) d += 10;
        difference.insert(difference.begin(), static_cast<char>('0' + d));
    }
    const std::size_t first = difference.find_first_not_of('0');
    return first == std::string::npos ? "0" : difference.substr(first);
}

Decimal add(const Decimal& x, const Decimal& y) {
    Decimal sum;
    // Equal signs add the digits and keep the sign. Different signs subtract the smaller amount
    // from the larger, as `subtractDigits` requires, and take the sign of the larger: -5 + 3 gives
    // 5 - 3 with a minus.
    if (x.negative == y.negative) {
        sum.digits = addDigits(x.digits, y.digits);
        sum.negative = x.negative;
    } else if (compareDigits(x.digits, y.digits) >= 0) {
        sum.digits = subtractDigits(x.digits, y.digits);
        sum.negative = x.negative;
    } else {
        sum.digits = subtractDigits(y.digits, x.digits);
        sum.negative = y.negative;
    }
    // -5 + 5 reaches this point as a negative zero, since the sign was taken from the first
    // operand. Without the reset it would be printed as `-0`.
    if (sum.digits == "0") sum.negative = false;
    return sum;
}

std::string textOf(const Decimal& d) { return (d.negative ? "-" : "") + d.digits; }

// The quotient and remainder of digits by a small number.
std::pair<std::string, std::size_t> divideDigits(const std::string& a, std::size_t by) {
    // Long division from the first digit on. The remainder stays below `by`, so remainder * 10 +
    // digit is below ten times `by` and each step gives one decimal digit. 200 by 3 writes 0, 6, 6
    // with remainder 2, returned as `66` and 2. The divisor must not be zero.
    std::string quotient;
    std::size_t remainder = 0;
    for (const char digit : a) {
        remainder = remainder * 10 + static_cast<std::size_t>(digit - '0');
        quotient.push_back(static_cast<char>('0' + remainder / by));
        remainder %= by;
    }
    const std::size_t first = quotient.find_first_not_of('0');
    return {first == std::string::npos ? "0" : quotient.substr(first), remainder};
}

// The mean rounded half away from zero: a hundred times the sum divided by the count, one more
// hundredth when the remainder is at least half the count.
std::string referenceMean(const Decimal& sum, std::size_t count) {
    // For a sum of 2 over 3 cells, 200 / 3 is 66 with remainder 2; twice 2 is at least 3, so it
    // becomes 67, is padded to `067` and printed as `0.67`. The division works on the digits
    // without the sign, which makes rounding up the same as rounding away from zero.
    auto [hundredths, remainder] = divideDigits(sum.digits + "00", count);
    if (2 * remainder >= count) hundredths = addDigits(hundredths, "1");
    if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
    // The sign is decided after rounding, so that a small negative mean such as -1 over 250, which
    // rounds to `000`, is written `0.00`.
    const bool negative = sum.negative && hundredths.find_first_not_of('0') != std::string::npos;
    return (negative ? "-" : "") + hundredths.substr(0, hundredths.size() - 2) + "." +
           hundredths.substr(hundredths.size() - 2);
}

Rows referenceDistinct(const Rows& rows) {
    std::set<std::vector<std::string>> seen;
    Rows kept;
    for (const std::vector<std::string>& row : rows) {
        // The set takes a row just once, and the rows it accepts are kept in input order. Whole
        // cells are compared as text, so `7` and `007` remain different rows.
        if (seen.insert(row).second) kept.push_back(row);
    }
    return kept;
}

Rows referenceOrderRows(Rows rows, const std::vector<SortKey>& keys) {
    // The stable sort leaves rows with equal keys in input order. For a descending key the
    // comparison is turned round and not the sorted list, so ties keep their order there too; when
    // no key tells two rows apart, neither is less.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::vector<std::string>& x, const std::vector<std::string>& y) {
                         for (const SortKey& key : keys) {
                             const int order = referenceOrder(x[key.column], y[key.column]);
                             if (order != 0) return key.descending ? order > 0 : order < 0;
                         }
                         return false;
                     });
    return rows;
}

// The grouped rows, or the row and column of the first cell a sum or avg cannot take.
struct Grouped {
    // The rows stay empty whenever `notInteger` is set.
    Rows rows;
    std::optional<std::pair<std::size_t, std::size_t>> notInteger;
};

Grouped referenceGroup(const Rows& rows, const std::vector<std::size_t>& keys,
                       const std::vector<Aggregate>& aggregates) {
    Grouped result;
    // The whole input is checked before anything is grouped, row by row and within a row in the
    // order of the aggregates. The first hit is therefore the earliest row, and within it the
    // earliest aggregate; the loop condition then stops the scan.
    for (std::size_t row = 0; row < rows.size() && !result.notInteger; ++row) {
        for (const Aggregate& aggregate : aggregates) {
            const bool sums = aggregate.kind == AggregateKind::Sum || aggregate.kind == AggregateKind::Avg;
            if (sums && !decimalOf(rows[row][aggregate.column])) {
                result.notInteger = std::make_pair(row, aggregate.column);
                break;
            }
        }
    }
    if (result.notInteger) return result;
    std::map<std::vector<std::string>, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::vector<std::string>> groupKeys;
    // Without keys the one group exists before any row is read, which is what gives an empty
    // relation its single result row.
    if (keys.empty()) {
        members.emplace_back();
        groupKeys.emplace_back();
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::vector<std::string> key;
        for (const std::size_t k : keys) key.push_back(rows[row][k]);
        // The number offered for a new key is the index its group is about to get. If the key is
        // known, `emplace` changes nothing and returns the entry with the older index, so groups
        // are numbered by first occurrence.
        const auto found = groupOf.emplace(key, members.size());
        if (found.second && !keys.empty()) {
            members.emplace_back();
            groupKeys.push_back(key);
        }
        // Without keys the map holds one empty key, but no second group is made for it; the rows
        // all go to group 0, created above.
        members[keys.empty() ? 0 : found.first->second].push_back(row);
    }
    for (std::size_t g = 0; g < members.size(); ++g) {
        std::vector<std::string> out = groupKeys[g];
        for (const Aggregate& aggregate : aggregates) {
            Decimal sum;
            std::optional<std::string> best;
            for (const std::size_t row : members[g]) {
                const std::string& cell = rows[row][aggregate.column];
                if (aggregate.kind == AggregateKind::Sum || aggregate.kind == AggregateKind::Avg)
                    sum = add(sum, *decimalOf(cell));
                const int order = best ? referenceOrder(cell, *best) : 0;
                // The comparison is strict, so a later cell of equal value does not replace the
                // first: of `7` and `+7`, `7` stays. For the other kinds `best` is tracked too but
                // not used.
                if (!best || (aggregate.kind == AggregateKind::Min ? order < 0 : order > 0)) best = cell;
            }
            switch (aggregate.kind) {
                case AggregateKind::Count:
                    out.push_back(std::to_string(members[g].size()));
                    break;
                case AggregateKind::Sum:
                    out.push_back(textOf(sum));
                    break;
                case AggregateKind::Avg:
                    // A group can be empty when there are no keys and no rows. It must not reach
                    // `referenceMean`, which would divide by zero.
                    out.push_back(members[g].empty() ? "" : referenceMean(sum, members[g].size()));
                    break;
                case AggregateKind::Min:
                case AggregateKind::Max:
                    out.push_back(best.value_or(""));
                    break;
            }
        }
        result.rows.push_back(out);
    }
    return result;
}

// A relation of `rows` rows: two key columns of few values, an integer column of small, long
// and equal-valued integers (many near the 64-bit limits, so that sums outgrow them) and a
// column mixing integers and texts.
Relation randomRelation(std::mt19937& random, std::size_t rows, std::size_t keyValues) {
    static const std::vector<std::string> integers = {"0",
                                                      "-0",
                                                      "7",
                                                      "007",
                                                      "+7",
                                                      "-7",
                                                      "12",
                                                      "-3",
                                                      "9223372036854775807",
                                                      "-9223372036854775808",
                                                      "999999999999999999",
                                                      "-999999999999999999",
                                                      "1000000000000000000",
                                                      kThirtySevenNines,
                                                      "-" + kThirtySevenNines,
                                                      "123456789012345678901234567890",
                                                      "-123456789012345678901234567890",
                                                      "1" + std::string(45, '0')};
    static const std::vector<std::string> mixed = {"a",  "B",  "",   "10a",      "9", "10",
                                                   "-1", "+1", "01", "\xc3\xa9", "ab"};
    Rows made;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto pick = [&](std::size_t count) {
            // Both bounds are included, so `count - 1` is the last index. A count of 0 would wrap
            // round to a huge bound, hence `keyValues` must be at least 1.
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        // The cells of a braced list are evaluated from left to right, so the draws happen in a
        // fixed order and the same seed gives the same rows with the same library.
        made.push_back({"k" + std::to_string(pick(keyValues)), std::to_string(pick(3)),
                        integers[pick(integers.size())], mixed[pick(mixed.size())]});
    }
    return makeRelation("R", {"k", "j", "v", "t"}, made);
}

// Checks every operator on the relation against the reference, with random keys.
void compareWithReference(std::mt19937& random, const Relation& r, const std::string& what) {
    const Rows rows = rowsOf(r);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    EXPECT_EQ(rowsOf(*operators::distinctRows(r)), referenceDistinct(rows)) << what;

    // One to three keys over any of the four columns. A column may be drawn twice; the second then
    // changes nothing, as the rows it could compare are already equal there.
    std::vector<SortKey> sortKeys(1 + pick(3));
    for (SortKey& key : sortKeys) key = SortKey{pick(4), pick(2) == 1};
    EXPECT_EQ(rowsOf(*operators::orderRows(r, sortKeys)), referenceOrderRows(rows, sortKeys)) << what;

    std::vector<std::size_t> keys;
    for (std::size_t k = pick(3); k > 0; --k) {
        const std::size_t key = pick(3);
        // A key column already drawn is skipped, so the grouping has at most two keys, all
        // different, and sometimes none. They come from the first three columns.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::vector<Aggregate> aggregates = {{AggregateKind::Count, 0, "n"}};
    static const AggregateKind kinds[] = {AggregateKind::Sum, AggregateKind::Avg, AggregateKind::Min,
                                          AggregateKind::Max};
    // One to four aggregates follow the count. Their names end in the running number, so they do
    // not clash within a list.
    for (std::size_t k = 1 + pick(4); k > 0; --k) {
        const AggregateKind kind = kinds[pick(4)];
        const bool sums = kind == AggregateKind::Sum || kind == AggregateKind::Avg;
        // Now and then a sum over the column of texts, which must fail at its first text.
        const std::size_t column = sums ? (pick(8) == 0 ? 3 : 2) : 2 + pick(2);
        aggregates.push_back({kind, column, "a" + std::to_string(k)});
    }
    const Grouped expected = referenceGroup(rows, keys, aggregates);
    const operators::GroupResult grouped = operators::groupRows(r, keys, aggregates);
    // This assertion must stop the function, since the lines below read one optional or the other.
    // It ends this comparison and not the test, so the caller goes on to its next round.
    ASSERT_EQ(grouped.notInteger.has_value(), expected.notInteger.has_value()) << what;
    if (expected.notInteger) {
        EXPECT_EQ(std::make_pair(grouped.notInteger->row, grouped.notInteger->column), *expected.notInteger)
            << what;
        // Once the reported cell matches, there are no grouped rows on either side to compare.
        return;
    }
    ASSERT_TRUE(grouped.relation) << what;
    EXPECT_EQ(rowsOf(*grouped.relation), expected.rows) << what << " keys " << ::testing::PrintToString(keys);
}

TEST(Grouping, AgreesWithAReferenceOnRandomRelationsFullOfDuplicates) {
    // The seed is fixed, so a failing round can be repeated; the round's number is in the message.
    std::mt19937 random(20250125);
    for (int round = 0; round < 400; ++round) {
        const std::size_t rows = std::uniform_int_distribution<std::size_t>(0, 40)(random);
        // With at most six values of `k` and three of `j`, forty rows must share key pairs, since
        // there are at most 18 of them.
        const std::size_t keyValues = std::uniform_int_distribution<std::size_t>(1, 6)(random);
        Relation r = randomRelation(random, rows, keyValues);
        // One round in four uses the relation with its cells kept per attribute. An empty relation
        // is left in the form it was made in.
        if (round % 4 == 3 && rows > 0) r = columnar(r);
        compareWithReference(random, r, "round " + std::to_string(round));
    }
}

TEST(Grouping, AgreesWithAReferenceOnManyGroups) {
    // Enough rows and keys that the groups' table grows many times, and rows that wait longer
    // for their turn in a sort than a few passes of it.
    std::mt19937 random(7);
    // One key value makes a few very large groups and long runs of ties, while 3000 over 6000 rows
    // makes many small groups.
    for (const std::size_t keyValues : {1, 50, 3000}) {
        const Relation r = randomRelation(random, 6000, keyValues);
        for (int round = 0; round < 3; ++round)
            compareWithReference(random, r, std::to_string(keyValues) + " keys");
    }
}

// ---------------------------------------------------------------------------------------
// The memory budget

class GroupingBudget : public BudgetTest {};

TEST_F(GroupingBudget, NothingLargerThanTheBudgetIsBuilt) {
    Rows made;
    // The first column is different in each row, so distinct keeps all of them and grouping by it
    // makes 20,000 groups, the most this input allows.
    for (std::size_t i = 0; i < 20000; ++i) made.push_back({std::to_string(i), std::to_string(i % 7)});
    const Relation many = makeRelation("M", {"k", "v"}, made);
    // Changed after `many` was made, so that just the second relation has a text in `v`, in its
    // very last row.
    made.back().back() = "x";
    const Relation lastNotInteger = makeRelation("X", {"k", "v"}, made);
    const std::vector<Aggregate> summed = {{AggregateKind::Sum, 1, "s"}};
    const struct {
        const char* what;
        std::function<std::optional<Relation>()> run;
    } cases[] = {
        // The index, the order or the groups of 20,000 rows take more than the budget.
        {"distinct", [&] { return operators::distinctRows(many); }},
        {"order",
         [&] {
             return operators::orderRows(many, {{1, false}, {0, true}});
         }},
        {"group", [&] { return operators::groupRows(many, {0}, summed).relation; }},
    };
    // Spread over 20,000 rows this leaves 10 for each, too little for what the operators must
    // remember per row.
    constexpr std::size_t kBudget = 200 * 1000;
    for (const auto& c : cases) {
        const BudgetRun got = runUnderBudget(kBudget, c.run);
        EXPECT_TRUE(got.refused) << c.what;
        // Refusing is not enough: the growth must also have stayed within the budget, so an
        // operator that builds its result first and refuses afterwards fails here.
        EXPECT_LE(got.heapGrowth, kBudget) << c.what;
        EXPECT_TRUE(got.givenWithout) << c.what;
    }
    // A cell that is not an integer is reported even where the groups stopped for memory first.
    setMemoryBudgetForTests(kBudget);
    const operators::GroupResult grouped = operators::groupRows(lastNotInteger, {0}, summed);
    // The budget is lifted before the assertions, because a failing `ASSERT_TRUE` leaves the test
    // at once and would skip a reset placed after it.
    setMemoryBudgetForTests(std::nullopt);
    ASSERT_TRUE(grouped.notInteger);
    // The last of 20,000 rows, counted from zero. Reaching it means the check for integers went on
    // through the rest of the input after the groups had run out of memory.
    EXPECT_EQ(grouped.notInteger->row, 19999u);
    EXPECT_FALSE(grouped.relation);
}

}  // namespace

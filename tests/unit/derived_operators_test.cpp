// The derived operators: natural join (with side conditions and kept columns), intersection,
// semijoin, antijoin and division. Fixed cases pin the order of rows, the duplicates, the
// columns and the edge cases; a randomized test compares each operator with its definition
// through the primitive operators on small relations full of duplicates; the last tests hold
// the operators to the memory budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Condition.h"
#include "DerivedOperators.h"
#include "MemoryBudget.h"
#include "Operators.h"
#include "test_support.h"

namespace {

using operators::JoinColumn;
using operators::NaturalJoinOptions;
using Names = std::vector<std::string>;

// The `std::nullopt` in third place leaves `valueColumn` unset, which marks the condition as a
// comparison with the text in `constant` and not with a second column.
ResolvedCondition constantTest(std::size_t column, Comparison comparison, std::string constant) {
    return ResolvedCondition{column, comparison, std::nullopt, std::move(constant)};
}

// `column` and `other` are positions in the same row, and the empty text only fills the constant's
// place. Whoever moves such a condition onto a product has to shift both positions, as
// joinByDefinition does.
ResolvedCondition columnTest(std::size_t column, Comparison comparison, std::size_t other) {
    return ResolvedCondition{column, comparison, other, ""};
}

// ---------------------------------------------------------------------------------------
// Natural join

TEST(NaturalJoinColumns, LeftColumnsThenTheRightsWithNewNames) {
    const struct {
        Names left, right;
        // A pair is (taken from the right?, position within that side). In the third case both
        // left `a` columns stay, the right's `a` at 0 is dropped because the left has the name,
        // and both `c` columns come, as {true, 1} and {true, 2}.
        std::vector<std::pair<bool, std::size_t>> columns;
    } cases[] = {
        {{"a", "b"}, {"b", "c"}, {{false, 0}, {false, 1}, {true, 1}}},
        {{"a"}, {"b", "c"}, {{false, 0}, {true, 0}, {true, 1}}},
        {{"a", "a"}, {"a", "c", "c"}, {{false, 0}, {false, 1}, {true, 1}, {true, 2}}},
        {{"a", "b"}, {"b", "a"}, {{false, 0}, {false, 1}}},
        {{}, {"x"}, {{true, 0}}},
        {{"x"}, {}, {{false, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<bool, std::size_t>> got;
        // The columns are copied into plain pairs because a pair has the equality that EXPECT_EQ
        // needs, and GoogleTest can print it.
        for (const JoinColumn& column : operators::naturalJoinColumns(c.left, c.right))
            got.emplace_back(column.right, column.column);
        EXPECT_EQ(got, c.columns) << ::testing::PrintToString(c.left) << ::testing::PrintToString(c.right);
    }
}

// Rows 0 and 2 of A are equal, and both meet P and R, so the block "1 x P", "1 x R" comes twice
// with "2 y Q" between them. Sorting the output or grouping it by key would break this order. "3"
// and "S" have no partner and vanish.
TEST(NaturalJoin, PairsEveryAgreeingRowLeftMajorWithDuplicates) {
    const Relation a = makeRelation("A", {"id", "name"}, {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"3", "z"}});
    const Relation b = makeRelation("B", {"city", "id"}, {{"P", "1"}, {"Q", "2"}, {"R", "1"}, {"S", "4"}});
    // Taken before the join and compared at the end, so that a join which alters an operand fails
    // here.
    const std::string before = describe(a) + describe(b);
    const std::optional<Relation> joined = operators::naturalJoin(a, b, {});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->getTableName(), "TEMP");
    EXPECT_EQ(resultOf(joined),
              (OperatorResult{
                  {"id", "name", "city"},
                  {{"1", "x", "P"}, {"1", "x", "R"}, {"2", "y", "Q"}, {"1", "x", "P"}, {"1", "x", "R"}}}));
    EXPECT_EQ(describe(a) + describe(b), before);
}

// A column takes part in the key when its name is on both sides, and of a repeated name only the
// first column on each side counts. With left columns a, a and a right cell "1", the row {"1",
// "2"} matches by its first cell and {"2", "1"} does not. The key columns may sit elsewhere on the
// right: in the second case they are at 0 and 1 on the left, at 2 and 0 on the right. {"ab", "c"}
// and {"a", "bc"} both run together as "abc", so a key made by plain concatenation would pair them
// wrongly.
TEST(NaturalJoin, AgreementFollowsTheNamesTheSidesShare) {
    const struct {
        const char* what;
        Relation a, b;
        OperatorResult expected;
    } cases[] = {
        {"no name in common: the cross product",
         makeRelation("A", {"a"}, {{"1"}, {"2"}}),
         makeRelation("B", {"b"}, {{"x"}, {"y"}}),
         {{"a", "b"}, {{"1", "x"}, {"1", "y"}, {"2", "x"}, {"2", "y"}}}},
        {"two names in common, in another order on the right",
         makeRelation("A", {"a", "b", "c"}, {{"1", "p", "u"}, {"1", "q", "v"}, {"2", "p", "w"}}),
         makeRelation("B", {"b", "d", "a"},
                      {{"p", "D1", "1"}, {"p", "D2", "2"}, {"q", "D3", "2"}, {"p", "D4", "1"}}),
         {{"a", "b", "c", "d"}, {{"1", "p", "u", "D1"}, {"1", "p", "u", "D4"}, {"2", "p", "w", "D2"}}}},
        {"two right columns of a new name both come",
         makeRelation("A", {"a"}, {{"1"}, {"2"}}),
         makeRelation("B", {"c", "a", "c"}, {{"x", "1", "y"}}),
         {{"a", "c", "c"}, {{"1", "x", "y"}}}},
        {"the right's first column of a common name is compared",
         makeRelation("A", {"a", "x"}, {{"1", "p"}, {"2", "q"}}),
         makeRelation("B", {"a", "a"}, {{"1", "2"}, {"3", "1"}}),
         {{"a", "x"}, {{"1", "p"}}}},
        {"the left's first column of a common name is compared",
         makeRelation("A", {"a", "a"}, {{"1", "2"}, {"2", "1"}}),
         makeRelation("B", {"a", "y"}, {{"1", "q"}}),
         {{"a", "a", "y"}, {{"1", "2", "q"}}}},
        {"cells compared as exact text",
         makeRelation("A", {"a"}, {{"7"}, {"007"}, {""}, {"7 "}}),
         makeRelation("B", {"a", "b"}, {{"007", "t"}, {"", "e"}}),
         {{"a", "b"}, {{"007", "t"}, {"", "e"}}}},
        {"cell boundaries matter in a key of two columns",
         makeRelation("A", {"a", "b"}, {{"ab", "c"}, {"a", "bc"}}),
         makeRelation("B", {"a", "b", "n"}, {{"a", "bc", "1"}}),
         {{"a", "b", "n"}, {{"a", "bc", "1"}}}},
        {"an empty left",
         makeRelation("A", {"a", "b"}),
         makeRelation("B", {"b", "c"}, {{"1", "2"}}),
         {{"a", "b", "c"}, {}}},
        {"an empty right",
         makeRelation("A", {"a", "b"}, {{"1", "2"}}),
         makeRelation("B", {"b", "c"}),
         {{"a", "b", "c"}, {}}},
        {"no partner at all",
         makeRelation("A", {"a"}, {{"1"}}),
         makeRelation("B", {"a", "c"}, {{"2", "x"}}),
         {{"a", "c"}, {}}},
        {"a right without columns", makeRelation("A", {"a"}, {{"1"}}), Relation("B"), {{"a"}, {}}},
    };
    for (const auto& c : cases) {
        // `what` names the failing case, since the loop would otherwise report the same line for
        // all of them.
        EXPECT_EQ(resultOf(operators::naturalJoin(c.a, c.b, {})), c.expected) << c.what;
    }
}

TEST(NaturalJoin, SideConditionsFilterEachSideAndKeptColumnsAreTheOnlyOnesBuilt) {
    // The values of x are chosen around the limit 9: "9" is not less than itself, "10" would pass
    // if compared as text, and "4" and "3" pass. Two rows of A are left, ("2", "4") before ("1",
    // "3"), and the results below follow that order.
    const Relation a = makeRelation("A", {"k", "x"}, {{"1", "9"}, {"1", "10"}, {"2", "4"}, {"1", "3"}});
    const Relation b =
        makeRelation("B", {"y", "k", "z"}, {{"p", "1", "p"}, {"p", "1", "q"}, {"r", "2", "s"}});
    NaturalJoinOptions options;
    // x < 9 compares integers: "10" stays out. y != z on the right's own columns.
    options.leftConditions = {constantTest(1, Comparison::Less, "9")};
    // Positions 0 and 2 are y and z as B holds them, not as the join shows them. The row p 1 p is
    // refused and p 1 q stays, so ("1", "3") finds one partner and not two.
    options.rightConditions = {columnTest(0, Comparison::NotEqual, 2)};
    EXPECT_EQ(resultOf(operators::naturalJoin(a, b, options)),
              (OperatorResult{{"k", "x", "y", "z"}, {{"2", "4", "r", "s"}, {"1", "3", "p", "q"}}}));
    // The join's columns are k x y z: z, k and z again.
    options.keep = std::vector<std::size_t>{3, 0, 3};
    EXPECT_EQ(resultOf(operators::naturalJoin(a, b, options)),
              (OperatorResult{{"z", "k", "z"}, {{"s", "2", "s"}, {"q", "1", "q"}}}));
    // An empty list is not the same as no list: it asks for no columns at all, and the expected
    // result has no rows either, although two pairs match.
    options.keep = std::vector<std::size_t>{};
    EXPECT_EQ(resultOf(operators::naturalJoin(a, b, options)), (OperatorResult{{}, {}}));
    // Conditions that refuse every row of one side.
    options.keep.reset();
    // This replaces the right's condition, while the one on x stays in force. No y equals "none",
    // so the right is empty after filtering, yet the result still has all four columns.
    options.rightConditions = {constantTest(0, Comparison::Equal, "none")};
    EXPECT_EQ(resultOf(operators::naturalJoin(a, b, options)), (OperatorResult{{"k", "x", "y", "z"}, {}}));
    // With no name in common the conditions still filter the product's sides.
    const Relation c = makeRelation("C", {"m"}, {{"5"}, {"6"}});
    // Starting from fresh options drops the earlier conditions, which would otherwise apply to
    // position 1 of A and position 0 of C as well.
    options = NaturalJoinOptions{};
    options.leftConditions = {constantTest(0, Comparison::Equal, "2")};
    // "Greater" is strict: of "5" and "6" only "6" is left, and with the single row of A whose k
    // is "2" the product has one row.
    options.rightConditions = {constantTest(0, Comparison::Greater, "5")};
    EXPECT_EQ(resultOf(operators::naturalJoin(a, c, options)),
              (OperatorResult{{"k", "x", "m"}, {{"2", "4", "6"}}}));
}

// The two `id` columns differ in type, flag and length on purpose. The joined `id` has to be the
// left's INTEGER one, while `city`, which only the right has, brings its own VARCHAR of length 12.
TEST(NaturalJoin, ColumnPropertiesComeFromTheirSide) {
    Relation a("A", {Attribute("id", "INTEGER", true), Attribute("name", "VARCHAR", false, 8)});
    a.insertTuple({"1", "x"});
    Relation b("B", {Attribute("id", "VARCHAR", false, 3), Attribute("city", "VARCHAR", true, 12)});
    b.insertTuple({"1", "P"});
    // The expected relation is built by hand under the name TEMP and compared through its
    // description, so that the column properties take part in the check and not just names and
    // rows.
    Relation expected("TEMP", {Attribute("id", "INTEGER", true), Attribute("name", "VARCHAR", false, 8),
                               Attribute("city", "VARCHAR", true, 12)});
    expected.insertTuple({"1", "x", "P"});
    const std::optional<Relation> joined = operators::naturalJoin(a, b, {});
    ASSERT_TRUE(joined);
    EXPECT_EQ(describe(*joined), describe(expected));
    NaturalJoinOptions options;
    // Position 2 of the join is the right's `city` and 0 the left's `id`. Kept columns out of
    // order must still carry the properties of the side they come from.
    options.keep = std::vector<std::size_t>{2, 0};
    Relation kept("TEMP", {Attribute("city", "VARCHAR", true, 12), Attribute("id", "INTEGER", true)});
    kept.insertTuple({"P", "1"});
    EXPECT_EQ(describe(*operators::naturalJoin(a, b, options)), describe(kept));
}

// ---------------------------------------------------------------------------------------
// Intersection, semijoin and antijoin

TEST(Intersect, KeepsTheFirstsRowsThatTheSecondHasInOrderWithDuplicates) {
    // The number of copies comes from the first operand alone. {"1", ""} is there twice in the
    // first and once in the second, and the result has it twice, where a bag intersection taking
    // the smaller count would give one.
    const struct {
        const char* what;
        Rows first, second, expected;
    } cases[] = {
        {"duplicates of the first kept, of the second ignored",
         {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"3", "z"}},
         {{"3", "z"}, {"1", "x"}, {"1", "x"}},
         {{"1", "x"}, {"1", "x"}, {"3", "z"}}},
        {"cells compared as exact text",
         {{"7", "x"}, {"007", "x"}},
         {{"007", "x"}, {"7", "X"}},
         {{"007", "x"}}},
        {"cell boundaries matter", {{"ab", "c"}}, {{"a", "bc"}}, {}},
        {"every row in common", {{"1", ""}, {"1", ""}}, {{"1", ""}}, {{"1", ""}, {"1", ""}}},
        {"empty second", {{"1", "x"}}, {}, {}},
        {"empty first", {}, {{"1", "x"}}, {}},
    };
    for (const auto& c : cases) {
        // Both relations get the same column names here, so the cases differ in their rows alone.
        const Relation first = makeRelation("F", {"a", "b"}, c.first);
        const Relation second = makeRelation("S", {"a", "b"}, c.second);
        const std::optional<Relation> common = operators::intersect(first, second);
        // An assertion and not an expectation, because the next line reads through the optional.
        ASSERT_TRUE(common) << c.what;
        EXPECT_EQ(common->getTableName(), "TEMP") << c.what;
        EXPECT_EQ(resultOf(common), (OperatorResult{{"a", "b"}, c.expected})) << c.what;
    }
}

// In the first case the key "1" has two partners, p and q, yet a left row with that key comes out
// once. A join followed by a projection would give four rows "1 x" in place of two. Together,
// `semi` and `anti` hold the left's rows exactly once each. Without a common name any right row is
// a partner, so the whole left goes to `semi` when the right has rows and to `anti` when it has
// none.
TEST(Semijoin, KeepsTheLeftRowsWithAPartnerAndAntijoinTheOthers) {
    const struct {
        const char* what;
        Relation a, b;
        Rows semi, anti;
    } cases[] = {
        {"partners by a common name, duplicates kept",
         makeRelation("A", {"k", "v"}, {{"1", "x"}, {"2", "y"}, {"1", "x"}, {"3", "z"}}),
         makeRelation("B", {"w", "k"}, {{"p", "1"}, {"q", "1"}, {"r", "3"}}),
         {{"1", "x"}, {"1", "x"}, {"3", "z"}},
         {{"2", "y"}}},
        {"two common names",
         makeRelation("A", {"k", "v"}, {{"1", "x"}, {"1", "y"}}),
         makeRelation("B", {"v", "k"}, {{"y", "1"}, {"x", "2"}}),
         {{"1", "y"}},
         {{"1", "x"}}},
        {"exact text",
         makeRelation("A", {"k"}, {{"7"}, {"007"}}),
         makeRelation("B", {"k"}, {{"007"}}),
         {{"007"}},
         {{"7"}}},
        {"no common name and a right with rows",
         makeRelation("A", {"k"}, {{"1"}, {"1"}}),
         makeRelation("B", {"m"}, {{"x"}}),
         {{"1"}, {"1"}},
         {}},
        {"no common name and an empty right",
         makeRelation("A", {"k"}, {{"1"}, {"1"}}),
         makeRelation("B", {"m"}),
         {},
         {{"1"}, {"1"}}},
        {"an empty right", makeRelation("A", {"k"}, {{"1"}}), makeRelation("B", {"k"}), {}, {{"1"}}},
        {"an empty left", makeRelation("A", {"k"}), makeRelation("B", {"k"}, {{"1"}}), {}, {}},
    };
    for (const auto& c : cases) {
        // Both forms keep the left's columns unchanged; the right only decides which rows stay.
        const Names columns = c.a.getAttributeNames();
        // The last argument picks the form: false keeps the rows with a partner, true those
        // without one.
        EXPECT_EQ(resultOf(operators::semijoin(c.a, c.b, false)), (OperatorResult{columns, c.semi}))
            << c.what;
        EXPECT_EQ(resultOf(operators::semijoin(c.a, c.b, true)), (OperatorResult{columns, c.anti})) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// Division

TEST(Divide, KeepsEachCombinationThatMeetsEveryDivisorRowInOrderOfFirstOccurrence) {
    // In the first case ann has db in the first row and os in the fifth, bob has both as well, cid
    // lacks db and dan lacks os. The repeated "os" in the divisor and the repeated "ann db" must
    // not be counted twice. In the fourth case the divisor lists c2 before c1, so its rows ask for
    // c1 = p with c2 = q, and r with s. Only (1, u) has both; its row with p and s meets no
    // divisor row and does no harm.
    const struct {
        const char* what;
        Relation a, b;
        OperatorResult expected;
    } cases[] = {
        {"students who took every course, duplicates in both",
         makeRelation("A", {"student", "course"},
                      {{"ann", "db"},
                       {"bob", "db"},
                       {"cid", "os"},
                       {"bob", "os"},
                       {"ann", "os"},
                       {"ann", "db"},
                       {"cid", "ai"},
                       {"dan", "db"}}),
         makeRelation("B", {"course"}, {{"os"}, {"db"}, {"os"}}),
         {{"student"}, {{"ann"}, {"bob"}}}},
        {"an empty divisor: every combination once",
         makeRelation("A", {"x", "y"}, {{"2", "a"}, {"1", "b"}, {"2", "c"}}),
         makeRelation("B", {"y"}),
         {{"x"}, {{"2"}, {"1"}}}},
        {"an empty dividend", makeRelation("A", {"x", "y"}), makeRelation("B", {"y"}, {{"a"}}), {{"x"}, {}}},
        {"quotient columns apart, divisor columns in another order",
         makeRelation("A", {"x", "c1", "y", "c2"},
                      {{"1", "p", "u", "q"},
                       {"1", "r", "u", "s"},
                       {"1", "p", "v", "q"},
                       {"2", "r", "u", "s"},
                       {"1", "p", "u", "s"}}),
         makeRelation("B", {"c2", "c1"}, {{"q", "p"}, {"s", "r"}}),
         {{"x", "y"}, {{"1", "u"}}}},
        {"cells compared as exact text",
         makeRelation("A", {"x", "y"}, {{"1", "7"}, {"2", "007"}}),
         makeRelation("B", {"y"}, {{"007"}}),
         {{"x"}, {{"2"}}}},
        {"no combination meets them all",
         makeRelation("A", {"x", "y"}, {{"1", "a"}, {"2", "b"}}),
         makeRelation("B", {"y"}, {{"a"}, {"b"}}),
         {{"x"}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resultOf(operators::divide(c.a, c.b)), c.expected) << c.what;
    }
}

// So many groups and divisor rows that the pairs met are kept in a table, not in a bitmap of
// every pair: group "all" meets the 300 divisor rows (some twice), the 1000 others one each.
TEST(Divide, ManyGroupsAgainstALargeDivisor) {
    Rows dividend;
    Rows divisor;
    for (int d = 0; d < 300; ++d) {
        divisor.push_back({"d" + std::to_string(d)});
        dividend.push_back({"all", "d" + std::to_string(d)});
        // 100 of the 300 pairs come twice, so group "all" has 400 rows for its 300 divisor rows.
        if (d % 3 == 0) dividend.push_back({"all", "d" + std::to_string(d)});
    }
    for (int g = 0; g < 1000; ++g) dividend.push_back({"g" + std::to_string(g), "d0"});
    // "most" has 300 rows, as many as the divisor, but "d1" is among them twice and "d299" is
    // absent. An operator that counted matching rows, and not distinct divisor rows, would take
    // this group into the quotient.
    dividend.push_back({"most", "d1"});
    for (int d = 0; d < 299; ++d) dividend.push_back({"most", "d" + std::to_string(d)});
    EXPECT_EQ(resultOf(operators::divide(makeRelation("A", {"x", "y"}, dividend),
                                         makeRelation("B", {"y"}, divisor))),
              (OperatorResult{{"x"}, {{"all"}}}));
}

// ---------------------------------------------------------------------------------------
// Each operator against its definition through the primitive operators

// A relation holding the rows of `relation` and, in a last column named "#", each row's number.
Relation numbered(const Relation& relation) {
    Names columns = relation.getAttributeNames();
    // The name "#" must not occur in the other operand, or the join would compare row numbers with
    // its cells. The numbers tell equal rows apart, which the semijoin's definition needs to keep
    // duplicates.
    columns.push_back("#");
    Rows rows = rowsOf(relation);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].push_back(std::to_string(i));
    return makeRelation("N", columns, rows);
}

// A selection over the product, its columns renamed apart, then a projection.
Relation joinByDefinition(const Relation& a, const Relation& b, const NaturalJoinOptions& options) {
    // Also the offset of the right's first column in the product: right column j stands at left +
    // j.
    const std::size_t left = a.attributesRef().size();
    const Names leftNames = a.getAttributeNames();
    const Names rightNames = b.getAttributeNames();
    Names apart;
    // Names may repeat within a side and across the two, while the projection below picks columns
    // by name. Calling them c0, c1 and so on makes each name stand for one position.
    for (std::size_t i = 0; i < left + rightNames.size(); ++i) apart.push_back("c" + std::to_string(i));
    Relation product = operators::rename(apart, operators::crossProduct(a, b));
    std::vector<ResolvedCondition> conditions;
    std::set<std::string> compared;
    for (std::size_t i = 0; i < left; ++i) {
        // `insert` reports false for a name already seen, so only the left's first column of a
        // name is compared.
        if (!compared.insert(leftNames[i]).second) continue;
        for (std::size_t j = 0; j < rightNames.size(); ++j) {
            if (rightNames[j] != leftNames[i]) continue;
            conditions.push_back(columnTest(i, Comparison::Equal, left + j));
            // Stopping at the first match makes the right's first column of the name the compared
            // one.
            break;
        }
    }
    // The left's columns open the product, so these conditions hold there without a change.
    for (ResolvedCondition condition : options.leftConditions) conditions.push_back(condition);
    // Taken by copy, because the positions are shifted and `options` has to stay as the caller
    // gave it.
    for (ResolvedCondition condition : options.rightConditions) {
        condition.column += left;
        // Only a comparison of two columns has this second position. With three left columns, a
        // test of the right's 0 against 2 becomes 3 against 5.
        if (condition.valueColumn) *condition.valueColumn += left;
        conditions.push_back(condition);
    }
    const std::optional<Relation> selected = selectRows(product, conditions);
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < left; ++i) columns.push_back(i);
    // A right column is dropped when its name is anywhere on the left, the same rule for its
    // second and later columns of that name.
    const std::set<std::string> onLeft(leftNames.begin(), leftNames.end());
    for (std::size_t j = 0; j < rightNames.size(); ++j) {
        if (onLeft.count(rightNames[j]) == 0) columns.push_back(left + j);
    }
    Names projected;
    Names original;
    // Positions in `keep` count in the join's own columns, so they go through `columns` to reach
    // the product's. For an unset `keep` this loop does nothing and the next block fills in all
    // columns.
    for (const std::size_t position : options.keep.value_or(std::vector<std::size_t>{})) {
        projected.push_back(apart[columns[position]]);
    }
    // Tests whether the list is set, not whether it is empty: an empty `keep` must go on to
    // project no columns.
    if (!options.keep) {
        for (const std::size_t column : columns) projected.push_back(apart[column]);
    }
    for (const std::string& name : projected) {
        // Reads the position back out of the made-up name, "c12" giving 12, so that the original
        // name can be put back. With five columns on the left that is the right's column 7.
        const std::size_t column = std::stoul(name.substr(1));
        original.push_back(column < left ? leftNames[column] : rightNames[column - left]);
    }
    return operators::rename(original, operators::projection(projected, *selected));
}

// The rows of `a` whose number the join with `b` shows (`anti`: does not show).
OperatorResult semijoinByDefinition(const Relation& a, const Relation& b, bool anti) {
    // The numbers become one more left column, so a row of `a` can be recognized in the join
    // however many of its equals there are.
    const Relation joined = joinByDefinition(numbered(a), b, {});
    // A set, because a row with several partners shows its number once for each of them.
    std::set<std::string> partnered;
    for (const std::vector<std::string>& row : rowsOf(joined))
        partnered.insert(row[a.attributesRef().size()]);
    OperatorResult shape{a.getAttributeNames(), {}};
    const Rows rows = rowsOf(a);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The comparison with `anti` turns the test round: a partnered row gives true != false and
        // stays in the semijoin, true != true and falls out of the antijoin.
        if ((partnered.count(std::to_string(i)) > 0) != anti) shape.rows.push_back(rows[i]);
    }
    return shape;
}

// pi_x(A) - pi_x((pi_x(A) x B) - A), the columns of the product put in A's order, without
// duplicates, in order of first occurrence.
OperatorResult divisionByDefinition(const Relation& a, const Relation& b) {
    const Names bNames = b.getAttributeNames();
    Names x;
    for (const std::string& name : a.getAttributeNames()) {
        // The quotient's columns are those of A whose names B lacks, in A's order.
        if (std::find(bNames.begin(), bNames.end(), name) == bNames.end()) x.push_back(name);
    }
    const Relation quotients = operators::projection(x, a);
    // Putting the columns in A's order lets the difference compare like with like. For dan with db
    // alone and a divisor of os and db, the pair (dan, os) is made here, is not in A, and so
    // strikes dan out. An empty B makes no pairs, so nothing is missing and each quotient stays.
    const Relation all = operators::projection(a.getAttributeNames(), operators::crossProduct(quotients, b));
    const Relation missing = operators::projection(x, operators::setDiff(all, a));
    OperatorResult shape{x, {}};
    std::set<std::vector<std::string>> seen;
    for (const std::vector<std::string>& row : rowsOf(operators::setDiff(quotients, missing))) {
        // The insertion succeeds just for the first copy of a row, which removes duplicates
        // without disturbing the order.
        if (seen.insert(row).second) shape.rows.push_back(row);
    }
    return shape;
}

// A source of small random operands. Its methods all draw from one engine, so the order of calls
// is part of the test: one draw more or less changes the operands of the rounds after it.
class RandomRelations {
public:
    // Gives 0 to n - 1. `n` must be at least 1, because for 0 the upper bound wraps round to the
    // largest size_t.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); }

    // Up to 30 rows over few distinct cells, so that rows and keys repeat; now and then a
    // relation that keeps its cells per attribute.
    Relation relation(const Names& columns) {
        static const Names kCells = {"1", "0", "2", "01", ""};
        // Cells are drawn from the first `variety` texts only. With 1 all cells are "1" and all
        // rows equal; with 5 the texts "1" and "01" meet, which are equal as integers but differ
        // as text.
        const std::size_t variety = 1 + below(kCells.size());
        // From 0 to 30 rows, so empty operands turn up too.
        Rows rows(below(31));
        for (std::vector<std::string>& row : rows) {
            for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(kCells[below(variety)]);
        }
        Relation made = makeRelation("R", columns, rows);
        // The result is not used; the call is made for its effect on how the relation keeps its
        // cells, in about one of four cases. The check for empty comes first because `columns[0]`
        // needs a column.
        if (!columns.empty() && below(4) == 0) made.getAttributeByName(columns[0]);
        return made;
    }
    // One to four columns named from few names, so that names repeat and are shared.
    Names names(std::size_t least = 1) {
        static const Names kNames = {"a", "b", "c", "d"};
        // With `least` at 1 this gives 1 + (0 to 3) columns. `least` must stay below 5, or the
        // argument of `below` is no longer positive.
        Names picked(least + below(5 - least));
        for (std::string& name : picked) name = kNames[below(kNames.size())];
        return picked;
    }
    // Makes zero to two conditions on positions below `columns`, which must not be 0. Constants
    // are "0" to "2", close enough to the cells for the comparisons to go both ways.
    std::vector<ResolvedCondition> conditions(std::size_t columns) {
        static const Comparison kComparisons[] = {Comparison::Equal,   Comparison::NotEqual,
                                                  Comparison::Less,    Comparison::LessOrEqual,
                                                  Comparison::Greater, Comparison::GreaterOrEqual};
        std::vector<ResolvedCondition> made(below(3));
        for (ResolvedCondition& condition : made) {
            condition = below(2) == 0
                            ? constantTest(below(columns), kComparisons[below(6)], std::to_string(below(3)))
                            : columnTest(below(columns), kComparisons[below(6)], below(columns));
        }
        return made;
    }

private:
    // The seed is fixed so that a failing round comes back when the same build runs again. How a
    // distribution turns the engine's output into numbers is left to the standard library, so
    // another one may draw other operands.
    std::mt19937 engine{20240611};
};

TEST(DerivedOperators, AgreeWithTheirDefinitionsOnRandomRelations) {
    RandomRelations random;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Relation a = random.relation(random.names());
        const Relation b = random.relation(random.names());
        // Serves twice: as the message of a failed comparison, and at the end of the round to show
        // that no operator changed `a` or `b`.
        const std::string operands = describe(a) + describe(b);

        NaturalJoinOptions options;
        if (random.below(2) == 0) {
            options.leftConditions = random.conditions(a.attributesRef().size());
            options.rightConditions = random.conditions(b.attributesRef().size());
        }
        if (random.below(3) == 0) {
            // At least 1, since the left has at least one column and the join keeps all of them;
            // `below(columns)` relies on that.
            const std::size_t columns =
                operators::naturalJoinColumns(a.getAttributeNames(), b.getAttributeNames()).size();
            // Zero to three positions, drawn independently, so the list may be empty, out of order
            // or repeat a column.
            options.keep = std::vector<std::size_t>(random.below(4));
            for (std::size_t& position : *options.keep) position = random.below(columns);
        }
        const Relation joined = joinByDefinition(a, b, options);
        EXPECT_EQ(resultOf(operators::naturalJoin(a, b, options)), resultOf(joined)) << operands;
        EXPECT_EQ(resultOf(operators::semijoin(a, b, false)), semijoinByDefinition(a, b, false)) << operands;
        EXPECT_EQ(resultOf(operators::semijoin(a, b, true)), semijoinByDefinition(a, b, true)) << operands;

        // Built with the names of `a`, because intersection and difference work on operands with
        // the same columns.
        const Relation same = random.relation(a.getAttributeNames());
        // A - (A - B) is the intersection with A's duplicates: for A = 1, 1, 2 and B = 1 the inner
        // difference is 2, and taking that away leaves 1, 1.
        const Relation kept = operators::setDiff(a, operators::setDiff(a, same));
        EXPECT_EQ(resultOf(operators::intersect(a, same)), resultOf(kept)) << operands << describe(same);

        // A dividend of distinct names and a divisor of some of them, in any order.
        Names dividendNames = {"a", "b", "c", "d"};
        // Seeded with the round and not drawn from `random`, so the shuffles take nothing from the
        // shared engine.
        std::shuffle(dividendNames.begin(), dividendNames.end(), std::mt19937(static_cast<unsigned>(round)));
        dividendNames.resize(2 + random.below(3));
        // Takes fewer names than the dividend has, possibly none, so at least one column is left
        // for the quotient.
        Names divisorNames(dividendNames.begin(), dividendNames.begin() + random.below(dividendNames.size()));
        // Shuffled again so that the divisor's columns need not follow the dividend's order and
        // have to be matched by name.
        std::shuffle(divisorNames.begin(), divisorNames.end(),
                     std::mt19937(static_cast<unsigned>(round) + 1));
        const Relation dividend = random.relation(dividendNames);
        const Relation divisor = random.relation(divisorNames);
        EXPECT_EQ(resultOf(operators::divide(dividend, divisor)), divisionByDefinition(dividend, divisor))
            << describe(dividend) << describe(divisor);
        EXPECT_EQ(describe(a) + describe(b), operands);
    }
}

// Rows are hashed in blocks of some thousands: keys repeat across blocks of either side.
TEST(DerivedOperators, AgreeWithTheirDefinitionsPastABlockOfRows) {
    // Row i is (i mod keys, i mod values). When the two numbers have no common factor, all
    // combinations occur: 13 and 5 give 65 different rows, repeated over the 9000.
    const auto rows = [](std::size_t count, std::size_t keys, std::size_t values) {
        Rows made;
        for (std::size_t i = 0; i < count; ++i)
            made.push_back({std::to_string(i % keys), std::to_string(i % values)});
        return made;
    };
    const Relation many = makeRelation("M", {"k", "v"}, rows(9000, 13, 5));
    // The rows are (0, 0), (1, 1) and (2, 0) under w and k, so only k is shared with `many`, and
    // its key 0 has two partners here.
    const Relation few = makeRelation("F", {"w", "k"}, rows(3, 3, 2));
    // Keys up to 16 and values up to 2 against keys up to 12 and values up to 4 in `many`: each
    // side has rows the other lacks, and 13 * 3 = 39 different rows are common.
    const Relation other = makeRelation("O", {"k", "v"}, rows(9000, 17, 3));
    // Pointers spare copies of the relations. Taking the pair both ways puts the long operand once
    // on the left and once on the right.
    for (const auto& [a, b] : {std::pair{&many, &few}, std::pair{&few, &many}}) {
        NaturalJoinOptions options;
        // Position 1 means v when `many` is on the left but k when `few` is, so in the second
        // round the condition filters the join key itself.
        options.leftConditions = {constantTest(1, Comparison::NotEqual, "1")};
        EXPECT_EQ(resultOf(operators::naturalJoin(*a, *b, options)),
                  resultOf(joinByDefinition(*a, *b, options)));
        EXPECT_EQ(resultOf(operators::semijoin(*a, *b, false)), semijoinByDefinition(*a, *b, false));
        EXPECT_EQ(resultOf(operators::semijoin(*a, *b, true)), semijoinByDefinition(*a, *b, true));
    }
    EXPECT_EQ(resultOf(operators::intersect(many, other)),
              resultOf(operators::setDiff(many, operators::setDiff(many, other))));
    // The even k of k = i mod 6 meet v = i mod 4 = 0 and 2; then more groups than rows of a
    // block, half of them meeting v = 0.
    const Relation split = makeRelation("S", {"k", "v"}, rows(9000, 6, 4));
    const Relation divisor = makeRelation("D", {"v"}, {{"0"}, {"2"}});
    EXPECT_EQ(resultOf(operators::divide(split, divisor)), (OperatorResult{{"k"}, {{"0"}, {"2"}, {"4"}}}));
    EXPECT_EQ(resultOf(operators::divide(split, divisor)), divisionByDefinition(split, divisor));
    const Relation groups = makeRelation("G", {"k", "v"}, rows(9000, 6000, 2));
    const Relation zero = makeRelation("Z", {"v"}, {{"0"}});
    EXPECT_EQ(resultOf(operators::divide(groups, zero)), divisionByDefinition(groups, zero));
    // 6000 is even, so k and v have the same parity, and v = 0 goes with the 3000 even keys. The
    // count holds without the definition, which could share a mistake with the operator.
    EXPECT_EQ(operators::divide(groups, zero)->rowCount(), 3000u);
}

// ---------------------------------------------------------------------------------------
// The memory budget

class DerivedOperatorsBudget : public BudgetTest {};

// A relation of one column `k` and a second `v`, of `rows` rows whose `k` is `key` or, when
// empty, the row's number.
Relation keyed(std::size_t rows, const std::string& key) {
    Rows made;
    for (std::size_t i = 0; i < rows; ++i)
        made.push_back({key.empty() ? std::to_string(i) : key, "v" + std::to_string(i)});
    return makeRelation("K", {"k", "v"}, made);
}

TEST_F(DerivedOperatorsBudget, NothingLargerThanTheBudgetIsBuilt) {
    const Relation many = keyed(20000, "");
    const Relation same = keyed(1000, "k");
    // Renaming v to w leaves k as the only common name. With v shared as well, a row would meet
    // only its equal, giving 1000 pairs in place of 1000 * 1000. The rename works on a copy, as
    // `same` is still needed for the left.
    const Relation sameOther = operators::rename({"k", "w"}, Relation(same));
    // One divisor row keeps that side small, so the cost of the division comes from the 20,000
    // groups of the dividend.
    const Relation divisor = makeRelation("D", {"v"}, {{"v1"}});
    const struct {
        const char* what;
        // The calls are wrapped so that they run inside runUnderBudget, after the operands have
        // been built outside it.
        std::function<std::optional<Relation>()> run;
    } cases[] = {
        // The indexes of 20,000 rows take more than the budget.
        {"natural join", [&] { return operators::naturalJoin(many, many, {}); }},
        {"intersection", [&] { return operators::intersect(many, many); }},
        {"semijoin", [&] { return operators::semijoin(many, many, false); }},
        {"antijoin", [&] { return operators::semijoin(many, many, true); }},
        {"division", [&] { return operators::divide(many, divisor); }},
        // Small indexes, but a million pairs of one key.
        {"natural join of one key", [&] { return operators::naturalJoin(same, sameOther, {}); }},
    };
    constexpr std::size_t kBudget = 200 * 1000;
    for (const auto& c : cases) {
        const BudgetRun got = runUnderBudget(kBudget, c.run);
        EXPECT_TRUE(got.refused) << c.what;
        // A refusal alone is not enough: an operator that took the memory first and gave up
        // afterwards would pass the check before this one and fail here.
        EXPECT_LE(got.heapGrowth, kBudget) << c.what;
        EXPECT_TRUE(got.givenWithout) << c.what;
    }
}

}  // namespace

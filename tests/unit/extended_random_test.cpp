// The extended grammar on random relations full of duplicates, loaded through INSERT: each
// derived operator gives the value of its definition through the primitive ones (intersection
// as A - ( A - B ), semijoin and antijoin as the rows of A found in a projection of A join B,
// natural join as a selection over a renamed product, division as the textbook formula made
// set-valued), and random nested expressions give, planned, the rows of the unplanned tree in
// the same order. Values are read as `X <- ...` stores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Executor.h"
#include "ExpressionHints.h"
#include "ExpressionTree.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "ExtendedWords.h"
#include "Parser.h"
#include "Planner.h"
#include "RunExit.h"
#include "test_support.h"

namespace {

using Names = std::vector<std::string>;

// A relation's column names and rows, in order.
struct Value {
    Names columns;
    Rows rows;
};

bool operator==(const Value& x, const Value& y) { return x.columns == y.columns && x.rows == y.rows; }

std::ostream& operator<<(std::ostream& out, const Value& value) {
    out << "columns:";
    for (const std::string& name : value.columns) out << " '" << name << "'";
    out << "\n";
    for (const std::vector<std::string>& row : value.rows) {
        out << " ";
        for (const std::string& cell : row) out << " '" << cell << "'";
        out << "\n";
    }
    return out;
}

Value valueOf(const Relation& relation) { return {relation.getAttributeNames(), rowsOf(relation)}; }

// A relation to load: its name, its columns (all VARCHAR(4)) and its rows.
struct Table {
    std::string name;
    Names columns;
    Rows rows;
};

// "a, b, c"
std::string joined(const Names& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string quoted(const std::string& cell) { return "\"" + cell + "\""; }

bool bears(const Names& columns, const std::string& name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
}

// The distinct rows in order of first occurrence.
Rows distinct(const Rows& rows) {
    std::set<std::vector<std::string>> seen;
    Rows kept;
    for (const std::vector<std::string>& row : rows) {
        if (seen.insert(row).second) kept.push_back(row);
    }
    return kept;
}

// An expression as written and the names of its value's columns.
struct Expression {
    std::string text;
    Names columns;
};

class ExtendedRandom : public ::testing::Test {
protected:
    ThrowingRunEnd throwing;
    std::unique_ptr<DBEngine> engine;
    std::mt19937 random{20240611};

    void SetUp() override { setExtendedGrammar(true); }
    void TearDown() override { setExtendedGrammar(false); }

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    bool chance(std::size_t percent) { return below(100) < percent; }

    // Distinct column names from a small set, so that relations share some of them.
    Names someColumns(std::size_t lowest, std::size_t highest) {
        Names pool = {"a", "b", "c", "d"};
        std::shuffle(pool.begin(), pool.end(), random);
        pool.resize(lowest + below(highest - lowest + 1));
        return pool;
    }

    // 0 to `most` rows of cells from `cells`.
    Rows someRows(std::size_t width, const Names& cells, std::size_t most = 20) {
        Rows rows(below(most + 1));
        for (std::vector<std::string>& row : rows) {
            for (std::size_t c = 0; c < width; ++c) row.push_back(cells[below(cells.size())]);
        }
        return rows;
    }

    // Few distinct cells, among them look-alikes that differ as text.
    Rows someRows(std::size_t width) { return someRows(width, {"1", "2", "01", "x", ""}); }

    // A fresh database holding the tables, each created and filled by statements.
    void load(const std::vector<Table>& database) {
        engine = std::make_unique<DBEngine>();
        for (const Table& table : database) {
            std::vector<std::string> lines;
            std::string create = "CREATE TABLE " + table.name + " (";
            for (std::size_t c = 0; c < table.columns.size(); ++c)
                create += (c == 0 ? " " : ", ") + table.columns[c] + " VARCHAR(4)";
            lines.push_back(create + " );");
            for (const std::vector<std::string>& row : table.rows) {
                std::string insert = "INSERT INTO " + table.name + " VALUES FROM (";
                for (std::size_t c = 0; c < row.size(); ++c) insert += (c == 0 ? " " : ", ") + quoted(row[c]);
                lines.push_back(insert + " );");
            }
            ASSERT_EQ(printedBy(*engine, lines), "") << table.name;
            const Relation* loaded = engine->findRelation(table.name);
            ASSERT_NE(loaded, nullptr) << table.name;
            ASSERT_EQ(valueOf(*loaded), (Value{table.columns, table.rows})) << table.name;
        }
    }

    // The relations of the database, for a failure's message.
    std::string contents() const {
        std::string text;
        for (const Relation& relation : engine->relationsRef()) text += describe(relation);
        return text;
    }

    // The value that `X <- expression ;` stores, which is then removed again.
    Value stored(const std::string& expression) {
        const std::string printed = printedBy(*engine, {"X <- " + expression + " ;"});
        EXPECT_EQ(printed, "") << expression;
        const Relation* value = engine->findRelation("X");
        if (value == nullptr) {
            ADD_FAILURE() << "nothing stored for " << expression;
            return {};
        }
        Value result = valueOf(*value);
        engine->deleteRelation("X");
        return result;
    }

    // The value of the expression's tree as read, its selections resolved, no rule applied.
    Value unplanned(const std::string& expression, const Names& columns) {
        CoutCapture out;
        std::vector<Word> words;
        std::size_t openQuote = 0;
        EXPECT_TRUE(splitWords(expression + " ;", words, openQuote)) << expression;
        std::size_t position = 0;
        ExpressionTree tree;
        Names read;
        ExtendedError error;
        if (!readExtendedExpression(words, position, *engine, tree, read, error)) {
            ADD_FAILURE() << expression << "\n" << error.message;
            return {};
        }
        EXPECT_TRUE(words.at(position).is(";")) << expression;
        EXPECT_EQ(read, columns) << expression;
        resolveTree(tree);
        ExpressionTree rewrittenTree = tree;
        planTree(rewrittenTree);
        if (rewritten(rewrittenTree)) ++rewrites;
        ExpressionHints hints;
        const ExecutionResult result = execute(tree, *engine, hints, false);
        EXPECT_FALSE(result.gaveUp) << expression;
        EXPECT_EQ(out.text(), "") << expression;
        return valueOf(result.relation);
    }

    // Whether a rule changed the tree: a selection made a join, or a natural join tests
    // conditions or builds only the columns a projection keeps.
    static bool rewritten(const ExpressionTree& tree) {
        for (const ExprNode& node : tree.nodes) {
            if (node.kind == NodeKind::Join) return true;
            if (node.kind == NodeKind::NaturalJoin &&
                (!node.keepAll || !node.resolved.empty() || !node.rightResolved.empty()))
                return true;
        }
        return false;
    }
    int rewrites = 0;

    // ---- random expressions over A, B and C, with their columns followed as they are formed

    std::vector<Table> tables;

    Expression relation() {
        const Table& table = tables[below(tables.size())];
        return {table.name, table.columns};
    }

    std::string condition(const Names& columns) {
        static const Names ops = {"=", "=", "!=", "<", ">=", "<=", ">"};
        static const Names constants = {"1", "2", "01", "x", ""};
        std::string value =
            chance(45) ? columns[below(columns.size())] : quoted(constants[below(constants.size())]);
        return columns[below(columns.size())] + " " + ops[below(ops.size())] + " " + value;
    }

    Expression select(const Expression& operand) {
        std::string conditions;
        if (!operand.columns.empty()) {
            for (std::size_t n = below(3); n > 0; --n)
                conditions += (conditions.empty() ? "" : ", ") + condition(operand.columns);
        }
        return {"select ( " + conditions + " ) " + operand.text, operand.columns};
    }

    // Some of the operand's names in any order, now and then one twice or none; a name
    // brings every column that bears it.
    Expression project(const Expression& operand) {
        Names names;
        for (const std::string& name : operand.columns) {
            if (!bears(names, name)) names.push_back(name);
        }
        std::shuffle(names.begin(), names.end(), random);
        names.resize(names.empty() || chance(4) ? 0 : 1 + below(names.size()));
        if (!names.empty() && chance(10)) names.push_back(names[below(names.size())]);
        Names columns;
        for (const std::string& name : names) {
            for (const std::string& column : operand.columns) {
                if (column == name) columns.push_back(column);
            }
        }
        return {"project ( " + joined(names) + " ) " + operand.text, columns};
    }

    // New names by position, repeats allowed, so that a side may bear a name twice.
    Expression rename(const Expression& operand) {
        static const Names pool = {"a", "b", "c", "d", "e"};
        Names names;
        for (std::size_t c = 0; c < operand.columns.size(); ++c) names.push_back(pool[below(pool.size())]);
        return {"rename ( " + joined(names) + " ) " + operand.text, names};
    }

    Expression binary(const std::string& op, const Expression& left, const Expression& right) {
        Names columns = left.columns;
        if (op == "*") columns.insert(columns.end(), right.columns.begin(), right.columns.end());
        if (op == "join") {
            for (const std::string& name : right.columns) {
                if (!bears(left.columns, name)) columns.push_back(name);
            }
        }
        return {"( " + left.text + " " + op + " " + right.text + " )", columns};
    }

    // An expression of at most `leaves` relations, at least one, so that products stay small.
    Expression expression(std::size_t& leaves, int depth) {
        const std::size_t kind = depth > 4 ? 0 : below(leaves < 2 ? 6 : 10);
        if (kind < 3) {
            --leaves;
            return relation();
        }
        if (kind == 3 || kind == 4) return select(expression(leaves, depth + 1));
        if (kind == 5) {
            const Expression operand = expression(leaves, depth + 1);
            return chance(75) || operand.columns.empty() ? project(operand) : rename(operand);
        }
        static const Names ops = {"join", "join", "join", "*", "*", "semijoin", "antijoin"};
        const std::string& op = ops[below(ops.size())];
        --leaves;  // one kept for the right
        const Expression left = expression(leaves, depth + 1);
        ++leaves;
        const Expression right = expression(leaves, depth + 1);
        return binary(op, left, right);
    }

    // Mostly a selection or a projection over a product or a natural join, where the planner's
    // rules apply.
    Expression planned() {
        std::size_t leaves = 3;
        if (chance(30)) return expression(leaves, 0);
        --leaves;
        const Expression left = expression(leaves, 2);
        ++leaves;
        const Expression right = expression(leaves, 2);
        const Expression pair = binary(chance(60) ? "join" : "*", left, right);
        if (chance(50)) return select(pair);
        if (chance(60)) return project(pair);
        return project(chance(50) ? select(pair) : select(select(pair)));
    }
};

TEST_F(ExtendedRandom, IntersectIsTheDifferenceOfTheDifference) {
    int withRows = 0;
    for (int round = 0; round < 800; ++round) {
        const Names columns = someColumns(1, 3);
        ASSERT_NO_FATAL_FAILURE(
            load({{"A", columns, someRows(columns.size())}, {"B", columns, someRows(columns.size())}}));
        const Value intersection = stored("A intersect B");
        ASSERT_EQ(intersection, stored("A - ( A - B )")) << contents();
        if (!intersection.rows.empty()) ++withRows;
    }
    EXPECT_GT(withRows, 400);
}

TEST_F(ExtendedRandom, SemijoinAndAntijoinSplitTheLeftByItsRowsInTheJoin) {
    int split = 0;
    for (int round = 0; round < 800; ++round) {
        const Names a = someColumns(1, 3);
        const Names b = someColumns(1, 3);
        ASSERT_NO_FATAL_FAILURE(load({{"A", a, someRows(a.size())}, {"B", b, someRows(b.size())}}));
        const Value left = valueOf(*engine->findRelation("A"));
        const Value joinedRows = stored("project ( " + joined(a) + " ) ( A join B )");
        const std::set<std::vector<std::string>> partnered(joinedRows.rows.begin(), joinedRows.rows.end());
        Value with{a, {}};
        Value without{a, {}};
        for (const std::vector<std::string>& row : left.rows)
            (partnered.count(row) > 0 ? with : without).rows.push_back(row);
        ASSERT_EQ(stored("A semijoin B"), with) << contents();
        ASSERT_EQ(stored("A antijoin B"), without) << contents();
        if (!with.rows.empty() && !without.rows.empty()) ++split;
    }
    EXPECT_GT(split, 200);
}

TEST_F(ExtendedRandom, NaturalJoinIsASelectionOverARenamedProduct) {
    int withRows = 0;
    for (int round = 0; round < 800; ++round) {
        const Names a = someColumns(1, 3);
        const Names b = someColumns(1, 3);
        ASSERT_NO_FATAL_FAILURE(load({{"A", a, someRows(a.size())}, {"B", b, someRows(b.size())}}));
        // B's names that A bears are renamed and compared; the others are kept.
        Names renamed;
        Names kept = a;
        std::string agree;
        for (const std::string& name : b) {
            if (bears(a, name)) {
                renamed.push_back("r" + name);
                agree += (agree.empty() ? "" : ", ") + name + " = r" + name;
            } else {
                renamed.push_back(name);
                kept.push_back(name);
            }
        }
        const Value natural = stored("A join B");
        ASSERT_EQ(natural, stored("project ( " + joined(kept) + " ) select ( " + agree +
                                  " ) ( A * rename ( " + joined(renamed) + " ) B )"))
            << contents();
        if (!natural.rows.empty()) ++withRows;
    }
    EXPECT_GT(withRows, 500);
}

TEST_F(ExtendedRandom, DivisionIsTheTextbookFormulaMadeSetValued) {
    int withRows = 0;
    for (int round = 0; round < 800; ++round) {
        // B's columns: some of A's, in any order, leaving A at least one of its own.
        const Names a = someColumns(2, 3);
        Names b = a;
        std::shuffle(b.begin(), b.end(), random);
        b.resize(1 + below(a.size() - 1));
        Names quotient;
        for (const std::string& name : a) {
            if (!bears(b, name)) quotient.push_back(name);
        }
        const Names cells = {"1", "2", "01"};
        ASSERT_NO_FATAL_FAILURE(
            load({{"A", a, someRows(a.size(), cells)}, {"B", b, someRows(b.size(), cells, 4)}}));
        // The x of A for which no row of B is missing: x - project ( x ) ( ( x * B ) - A ).
        const std::string x = "project ( " + joined(quotient) + " ) A";
        const Value textbook = stored(x + " - project ( " + joined(quotient) + " ) ( project ( " + joined(a) +
                                      " ) ( " + x + " * B ) - A )");
        const Value division = stored("A / B");
        ASSERT_EQ(division, (Value{textbook.columns, distinct(textbook.rows)})) << contents();
        if (!division.rows.empty() && engine->findRelation("B")->rowCount() > 0) ++withRows;
    }
    // A good share of the divisors have rows and leave a quotient.
    EXPECT_GT(withRows, 250);
}

TEST_F(ExtendedRandom, PlannedExpressionsGiveTheUnplannedRowsInOrder) {
    int withRows = 0;
    int cases = 0;
    for (int round = 0; round < 600; ++round) {
        tables.clear();
        for (const char* name : {"A", "B", "C"}) {
            const Names columns = someColumns(1, 3);
            tables.push_back({name, columns, someRows(columns.size())});
        }
        ASSERT_NO_FATAL_FAILURE(load(tables));
        for (int n = 0; n < 5; ++n, ++cases) {
            const Expression e = planned();
            const Value value = stored(e.text);
            ASSERT_EQ(value, unplanned(e.text, e.columns)) << e.text << "\n" << contents();
            if (!value.rows.empty()) ++withRows;
        }
    }
    // A good share have rows, and the rules change most of the trees.
    EXPECT_GT(withRows, cases / 3);
    EXPECT_GT(rewrites, cases / 2);
}

}  // namespace

// The key checks of one engine know nothing of an engine before it, as after the web page's
// New session: the second engine's relation of the same id and key takes its own rows.
TEST(ExtendedInsertKeys, AFreshEngineChecksItsOwnRowsOnly) {
    setExtendedGrammar(true);
    CoutCapture out;
    {
        DBEngine first;
        for (const char* line :
             {"CREATE TABLE R (k INTEGER, v VARCHAR(3), w INTEGER) PRIMARY KEY (v, w);",
              "INSERT INTO R VALUES FROM (1, a, 1);", "INSERT INTO R VALUES FROM (2, b, 2);"})
            parseLine(line, first);
    }
    DBEngine second;
    for (const char* line : {"CREATE TABLE R (k INTEGER) PRIMARY KEY (k);", "INSERT INTO R VALUES FROM (1);",
                             "INSERT INTO R VALUES FROM (1);"})
        parseLine(line, second);
    setExtendedGrammar(false);
    EXPECT_EQ(second.getTableFromName("R").rowCount(), 1u);
    EXPECT_NE(out.text().find("R already has a row with the key k = 1."), std::string::npos) << out.text();
}

// Compact rows shared between relations: a relation and every relation that shares its rows
// (a copy, a stored query result, a rename, a union's first operand, a whole projection, a
// difference that removed nothing) stay independent values under every changing operation,
// whichever side changes. And the encoding rule: a cell's bytes depend on its text alone, so
// equal texts from columns of different types are equal rows in union and difference.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"
#include "test_support.h"

namespace {

// A relation of two columns with `rows` rows, enough for several chunks when large.
Relation source(std::size_t rows) {
    Rows cells;
    for (std::size_t i = 0; i < rows; ++i)
        cells.push_back({std::to_string(i), "cell " + std::to_string(i * 7)});
    return makeRelation("S", {"a", "b"}, cells);
}

struct Sharing {
    const char* what;
    std::function<Relation(const Relation&)> derive;
};

struct Change {
    const char* what;
    std::function<void(Relation&)> apply;
};

const std::vector<Sharing>& sharings() {
    static const std::vector<Sharing> all = {
        {"copy", [](const Relation& r) { return r; }},
        {"stored query result",
         [](const Relation& r) {
             DBEngine engine;
             engine.createTable(r);
             printedBy(engine, {"Q <- project ( a b ) S ;"});
             return engine.getTableFromName("Q");
         }},
        {"rename",
         [](const Relation& r) {
             DBEngine engine;
             Relation copy = r;
             return engine.rename({"x", "y"}, copy);
         }},
        {"union's first operand",
         [](const Relation& r) {
             DBEngine engine;
             return engine.setUnion(r, r.withoutRows("E"));
         }},
        {"union adding rows",
         [](const Relation& r) {
             DBEngine engine;
             return engine.setUnion(r, makeRelation("N", {"a", "b"}, {{"new", "row"}}));
         }},
        {"whole projection",
         [](const Relation& r) {
             DBEngine engine;
             return engine.projection({"a", "b"}, r);
         }},
        {"difference removing nothing",
         [](const Relation& r) {
             DBEngine engine;
             return engine.setDiff(r, makeRelation("N", {"a", "b"}, {{"no", "such"}}));
         }},
    };
    return all;
}

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"insertTuple",
         [](Relation& r) {
             r.insertTuple({"9", "nine"});
         }},
        {"insertRow",
         [](Relation& r) {
             r.insertRow({"9", "nine"});
         }},
        {"insertFromRelation", [](Relation& r) { r.insertFromRelation(r.withoutRows("x")); }},
        {"insertFromRelation of itself",
         [](Relation& r) {
             Relation same = r;
             same.renameAttributeAt(0, r.attributesRef()[0].getName());
             same.renameAttributeAt(1, r.attributesRef()[1].getName());
             r.insertFromRelation(same);
         }},
        {"removeTuple of the first row", [](Relation& r) { r.removeTuple(0); }},
        {"removeTuple of the last row",
         [](Relation& r) { r.removeTuple(static_cast<int>(r.rowCount()) - 1); }},
        {"removeLastRow", [](Relation& r) { r.removeLastRow(); }},
        {"removeLastRow, then insertTuple",
         [](Relation& r) {
             r.removeLastRow();
             r.insertTuple({"8", "eight"});
         }},
        {"removeFromTuple", [](Relation& r) { r.removeFromTuple(1, 0); }},
        {"addCell through getAttributeByName",
         [](Relation& r) { r.getAttributeByName(r.attributesRef()[0].getName()).addCell("extra"); }},
        {"removeCell through getAttributeByName",
         [](Relation& r) { r.getAttributeByName(r.attributesRef()[1].getName()).removeCell(0); }},
        {"clearAllValues through getAttributeByName",
         [](Relation& r) { r.getAttributeByName(r.attributesRef()[0].getName()).clearAllValues(); }},
        {"insertAttributes", [](Relation& r) { r.insertAttributes({Attribute("c", "INTEGER", false)}); }},
        {"renameAttribute",
         [](Relation& r) { r.renameAttribute(r.attributesRef()[0].getName(), "renamed"); }},
        {"setTableName", [](Relation& r) { r.setTableName("Other"); }},
    };
    return all;
}

TEST(SharedRows, EverySideStaysItsOwnValueUnderEveryChange) {
    CoutCapture out;
    for (std::size_t rows : {std::size_t{3}, std::size_t{6000}}) {
        const Relation original = source(rows);
        for (const Sharing& sharing : sharings()) {
            for (const Change& change : changes()) {
                const std::string label =
                    std::string(sharing.what) + ", " + change.what + ", " + std::to_string(rows) + " rows";
                // The source changes: what shares its rows does not.
                Relation changed = original;
                Relation derived = sharing.derive(changed);
                const std::string derivedBefore = describe(derived);
                change.apply(changed);
                EXPECT_EQ(describe(derived), derivedBefore) << label;

                // What shares the rows changes: the source does not.
                Relation base = original;
                Relation other = sharing.derive(base);
                const std::string baseBefore = describe(base);
                change.apply(other);
                EXPECT_EQ(describe(base), baseBefore) << label;
                EXPECT_EQ(describe(original), describe(source(rows))) << label;
            }
        }
    }
}

// Inserting row by row into a relation and into its copy, taking turns, keeps both exact.
TEST(SharedRows, CopiesTakingTurnsAtInsertingKeepTheirOwnRows) {
    Relation first = makeRelation("F", {"a"});
    Rows firstRows;
    Rows secondRows;
    Relation second = first;
    for (int i = 0; i < 20000; ++i) {
        if (i % 1000 == 0) {
            second = first;
            secondRows = firstRows;
        }
        const std::string text = std::to_string(i);
        (i % 2 == 0 ? first : second).insertRow({text});
        (i % 2 == 0 ? firstRows : secondRows).push_back({text});
    }
    EXPECT_EQ(rowsOf(first), firstRows);
    EXPECT_EQ(rowsOf(second), secondRows);
}

struct EncodingCase {
    std::string integerCell;
    std::string varcharCell;
    bool equal;
};

// The same text is the same cell whatever its column's type: "7" from an INTEGER column
// equals "7" from a VARCHAR column; texts that only read as the same number stay different.
TEST(SharedRows, EqualTextsAreEqualCellsWhateverTheColumnType) {
    const std::vector<EncodingCase> cases = {
        {"7", "7", true},
        {"007", "7", false},
        {"+5", "5", false},
        {"-0", "0", false},
        {"-12", "-12", true},
        {"0", "0", true},
        {"1e3", "1000", false},
        {"", "", true},
        {"123456789012345678901234567890", "123456789012345678901234567890", true},
    };
    for (const EncodingCase& c : cases) {
        DBEngine engine;
        Relation integers("I", {Attribute("v", "INTEGER", false)});
        integers.insertTuple({c.integerCell});
        Relation texts("T", {Attribute("v", "VARCHAR", false, 40)});
        texts.insertTuple({c.varcharCell});
        EXPECT_EQ(engine.setUnion(integers, texts).rowCount(), c.equal ? 1u : 2u) << c.integerCell;
        EXPECT_EQ(engine.setDiff(integers, texts).rowCount(), c.equal ? 0u : 1u) << c.integerCell;
        EXPECT_EQ(engine.setDiff(texts, integers).rowCount(), c.equal ? 0u : 1u) << c.integerCell;
    }

    // Through statements: the INTEGER value 7 and the string "7".
    DBEngine engine;
    printedBy(engine, {"CREATE TABLE I ( v INTEGER ) ;", "CREATE TABLE T ( v VARCHAR(5) ) ;",
                       "INSERT INTO I VALUES FROM ( 7 ) ;", "INSERT INTO T VALUES FROM ( \"7\" ) ;",
                       "INSERT INTO T VALUES FROM ( \"007\" ) ;", "U <- I + T ;", "D <- T - I ;"});
    EXPECT_EQ(rowsOf(engine.getTableFromName("U")), (Rows{{"7"}, {"007"}}));
    EXPECT_EQ(rowsOf(engine.getTableFromName("D")), (Rows{{"007"}}));
}

// A relation that holds its cells per attribute still takes encoded rows, one after another.
TEST(SharedRows, EncodedRowsGoToAttributesOnceTheCellsArePerAttribute) {
    const Relation source = makeRelation("S", {"a", "b"}, {{"1", "x"}, {"2", "yy"}});
    Relation target = makeRelation("T", {"a", "b"}, {{"0", "w"}});
    target.getAttributeByName("a");
    ASSERT_FALSE(target.isCompact());
    for (std::size_t row = 0; row < source.rowCount(); ++row)
        target.appendEncodedRow(source.rowsRef().row(row));
    EXPECT_EQ(rowsOf(target), (Rows{{"0", "w"}, {"1", "x"}, {"2", "yy"}}));
    EXPECT_EQ(cellCounts(target), (std::vector<int>{3, 3}));
}

}  // namespace

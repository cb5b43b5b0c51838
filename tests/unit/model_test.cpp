// The table model: attributes and relations, their printed layout, and the exact failure
// messages of row insertion, removal and attribute lookup (which mostly end without a line end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Attribute.h"
#include "Relation.h"
#include "test_support.h"

namespace {

const std::string kAttributeDashes = "-------------\n";
const std::string kRelationDashes = "--------------------------\n";

// The default constructor leaves the varchar length at 0, three arguments give 20, and a fourth
// replaces that 20. getSize counts cells and is independent of this length, so it is 0 in all
// three cases.
TEST(AttributeModel, ConstructorsSetTheVarcharLengthAndStartWithoutCells) {
    Attribute plain;
    EXPECT_EQ(plain.getName(), "");
    EXPECT_EQ(plain.getType(), "");
    EXPECT_FALSE(plain.isKey());
    EXPECT_EQ(plain.getVarcharSize(), 0);
    EXPECT_EQ(plain.getSize(), 0);

    Attribute three("Dessert", "VARCHAR", true);
    EXPECT_EQ(three.getName(), "Dessert");
    EXPECT_TRUE(three.isKey());
    EXPECT_EQ(three.getVarcharSize(), 20);
    EXPECT_EQ(three.getSize(), 0);

    Attribute four("Dessert", "VARCHAR", false, 15);
    EXPECT_EQ(four.getVarcharSize(), 15);
    EXPECT_EQ(four.getSize(), 0);
}

// The comparison with VARCHAR is exact: lower case or a trailing space is enough to lose the
// length. A type that already spells out a length, such as VARCHAR(20) with a stored 7, prints as
// it was given.
TEST(AttributeModel, TypeLineGetsTheLengthOnlyForExactlyVarchar) {
    struct Row {
        Attribute attribute;
        std::string typeLine;
    };
    const std::vector<Row> rows = {
        {Attribute("a", "VARCHAR", false), "VARCHAR(20)"},
        {Attribute("a", "VARCHAR", false, 15), "VARCHAR(15)"},
        {Attribute("a", "VARCHAR(20)", false), "VARCHAR(20)"},
        {Attribute("a", "VARCHAR(20)", false, 7), "VARCHAR(20)"},
        {Attribute("a", "INTEGER", false, 7), "INTEGER"},
        {Attribute("a", "varchar", false), "varchar"},
        {Attribute("a", "VARCHAR ", false), "VARCHAR "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(displayed(row.attribute),
                  kAttributeDashes + "a\n" + row.typeLine + "\n\n" + kAttributeDashes)
            << "type '" << row.attribute.getType() << "'";
    }
}

TEST(AttributeModel, DisplayListsTheCellsBetweenDashes) {
    Attribute dessert("Dessert", "VARCHAR", false, 15);
    dessert.addCell("a");
    dessert.addCell("b");
    EXPECT_EQ(displayed(dessert), "-------------\nDessert\nVARCHAR(15)\n\na\nb\n-------------\n");

    // With empty name, type and cell, four bare line ends remain between the dashes: the name
    // line, the type line, the separating blank line and the one cell. An empty cell therefore
    // still takes up a line.
    Attribute empty("", "", false);
    empty.addCell("");
    EXPECT_EQ(displayed(empty), "-------------\n\n\n\n\n-------------\n");
}

TEST(AttributeModel, CellsAreAddedRemovedAndClearedWithTheirCount) {
    Attribute a("a", "INTEGER", true, 9);
    for (const char* cell : {"0", "1", "2", "3"}) a.addCell(cell);
    EXPECT_EQ(a.getSize(), 4);
    // Removal is by position and later cells move up: taking index 1 out of 0, 1, 2, 3 leaves 2 at
    // index 1. The count has to fall along with the list.
    a.removeCell(1);
    EXPECT_EQ(a.getValues(), (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_EQ(a.getSize(), 3);
    EXPECT_EQ(a[1], "2");

    // Clearing touches the cells only. Name, type, key flag and varchar length survive, and the
    // attribute can take new cells afterwards, counting again from 1.
    a.clearAllValues();
    EXPECT_EQ(a.getSize(), 0);
    EXPECT_TRUE(a.getValues().empty());
    EXPECT_EQ(a.getName(), "a");
    EXPECT_EQ(a.getType(), "INTEGER");
    EXPECT_TRUE(a.isKey());
    EXPECT_EQ(a.getVarcharSize(), 9);
    a.addCell("x");
    EXPECT_EQ(a.getSize(), 1);
}

TEST(AttributeModel, CopiesAndReturnedCellListsAreIndependent) {
    Attribute a("a", "INTEGER", false);
    a.addCell("1");
    Attribute copy = a;
    copy.addCell("2");
    copy.setName("b");
    std::vector<std::string> cells = a.getValues();
    cells.push_back("3");
    EXPECT_EQ(a.getValues(), std::vector<std::string>{"1"});
    EXPECT_EQ(a.getName(), "a");
}

TEST(AttributeModel, AddCellsAppendsCellsOfAnotherAttributeOrOfItself) {
    Attribute a("a", "INTEGER", false);
    Attribute b("b", "INTEGER", false);
    a.addCell("1");
    b.addCell("2");
    b.addCell("3");
    a.addCells(b);
    EXPECT_EQ(a.getValues(), (std::vector<std::string>{"1", "2", "3"}));
    // Source and destination are the same object here. The cells to append must be those present
    // before the call, so three become six; a loop that ran to the live size would keep chasing
    // cells it had just added.
    a.addCells(a);
    EXPECT_EQ(a.getValues(), (std::vector<std::string>{"1", "2", "3", "1", "2", "3"}));
    // The second argument lists positions in the source, used in the order given and with repeats
    // allowed. At this point a holds 1, 2, 3, 1, 2, 3, so positions 5, 0, 5 bring 3, 1, 3 behind
    // the 2, 3 already in b.
    b.addCells(a, {5, 0, 5});
    EXPECT_EQ(b.getValues(), (std::vector<std::string>{"2", "3", "3", "1", "3"}));
    b.addCells(b, {0, 4});
    EXPECT_EQ(b.getValues(), (std::vector<std::string>{"2", "3", "3", "1", "3", "2", "3"}));
    EXPECT_EQ(b.getSize(), 7);
}

TEST(RelationModel, DisplayPrintsNameAndAttributeBlocks) {
    EXPECT_EQ(displayed(Relation("Empty")), kRelationDashes + "Empty\n" + kRelationDashes);

    Relation r = makeRelation("R", {"a", "b"}, {{"1", "x"}});
    EXPECT_EQ(displayed(r), kRelationDashes + "R\n" + kAttributeDashes + "a\nVARCHAR(20)\n\n1\n" +
                                kAttributeDashes + kAttributeDashes + "b\nVARCHAR(20)\n\nx\n" +
                                kAttributeDashes + kRelationDashes);
}

TEST(RelationModel, ConstructionCopiesTheAttributesAndCountsThem) {
    std::vector<Attribute> columns = {Attribute("a", "INTEGER", true), Attribute("b", "VARCHAR", false, 5)};
    columns[0].addCell("1");
    columns[1].addCell("x");
    Relation r("R", columns);
    // This cell arrives after construction, so it must not reach r: rowCount stays 1 although
    // columns[0] now has two cells.
    columns[0].addCell("2");
    EXPECT_EQ(r.getSize(), 2);
    EXPECT_EQ(r.rowCount(), 1);
    EXPECT_EQ(r.getTableName(), "R");
    EXPECT_EQ(r[1].getVarcharSize(), 5);
    EXPECT_TRUE(r[0].isKey());

    Relation bare("Bare");
    EXPECT_EQ(bare.getSize(), 0);
    EXPECT_EQ(bare.rowCount(), 0);
    bare.insertAttributes({Attribute("c", "INTEGER", false), Attribute("d", "INTEGER", false)});
    bare.insertAttributes({Attribute("e", "INTEGER", false)});
    EXPECT_EQ(bare.getAttributeNames(), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(bare.getSize(), 3);
}

TEST(RelationModel, InsertTupleNeedsExactlyOneValuePerAttribute) {
    Relation r = makeRelation("R", {"a", "b", "c"}, {{"1", "2", "3"}});
    const std::string before = describe(r);
    // Three attributes are tried with zero, two and four values. Comparing the whole description
    // with before also rules out a partial insertion, where some columns take a value before the
    // mismatch is noticed.
    for (const std::vector<std::string>& wrong : Rows{{}, {"x", "y"}, {"w", "x", "y", "z"}}) {
        CoutCapture out;
        r.insertTuple(wrong);
        EXPECT_EQ(out.text(), "Failure to insert: the sizes do not match.") << wrong.size() << " values";
        EXPECT_EQ(describe(r), before);
    }
    CoutCapture out;
    r.insertTuple({"4", "5", "6"});
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(rowsOf(r), (Rows{{"1", "2", "3"}, {"4", "5", "6"}}));
    EXPECT_EQ(cellCounts(r), (std::vector<int>{2, 2, 2}));
}

TEST(RelationModel, InsertTupleIntoARelationWithoutAttributes) {
    Relation r("R");
    {
        CoutCapture out;
        // Zero values for zero attributes is a match, so nothing is printed. It still adds no
        // tuple: there is no first attribute to hold a cell, and rowCount remains 0 at the end.
        r.insertTuple({});
        EXPECT_EQ(out.text(), "");
    }
    CoutCapture out;
    r.insertTuple({"1"});
    EXPECT_EQ(out.text(), "Failure to insert: the sizes do not match.");
    EXPECT_EQ(r.rowCount(), 0);
}

TEST(RelationModel, InsertFromRelationChecksSizesBeforeNames) {
    Relation target = makeRelation("T", {"a", "b"}, {{"1", "x"}});
    const std::string before = describe(target);
    struct Row {
        Relation other;
        std::string message;
    };
    // The three-column relation differs in both number and names and gets the size message, which
    // shows the order of the checks. Names are compared position by position and with case, so b,
    // a is refused against a, b.
    const std::vector<Row> rows = {
        {makeRelation("O", {"a"}, {{"2"}}), "Failure to insert: the sizes do not match."},
        {makeRelation("O", {"p", "q", "r"}, {{"2", "y", "z"}}), "Failure to insert: the sizes do not match."},
        {makeRelation("O", {"a", "c"}, {{"2", "y"}}), "Failure to insert: the attributes do not match."},
        {makeRelation("O", {"b", "a"}, {{"2", "y"}}), "Failure to insert: the attributes do not match."},
        {makeRelation("O", {"A", "b"}, {{"2", "y"}}), "Failure to insert: the attributes do not match."},
    };
    for (const Row& row : rows) {
        CoutCapture out;
        target.insertFromRelation(row.other);
        EXPECT_EQ(out.text(), row.message) << describe(row.other);
        EXPECT_EQ(describe(target), before);
    }
}

TEST(RelationModel, InsertFromRelationAppendsEveryRowKeepingDuplicates) {
    Relation target = makeRelation("T", {"a", "b"}, {{"1", "x"}});
    Relation other("O", {Attribute("a", "INTEGER", true), Attribute("b", "INTEGER", true)});
    other.insertTuple({"1", "x"});
    other.insertTuple({"2", "y"});
    CoutCapture out;
    target.insertFromRelation(other);
    EXPECT_EQ(rowsOf(target), (Rows{{"1", "x"}, {"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(target[0].getType(), "VARCHAR");  // types are not compared and stay

    // Inserting a relation into itself must take the three tuples it had at the start and stop
    // there, giving the same sequence twice over.
    target.insertFromRelation(target);
    EXPECT_EQ(rowsOf(target), (Rows{{"1", "x"}, {"1", "x"}, {"2", "y"}, {"1", "x"}, {"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(cellCounts(target), (std::vector<int>{6, 6}));
    EXPECT_EQ(out.text(), "");
}

TEST(RelationModel, RemoveTupleRejectsRowsOutOfRangeWithALineEnd) {
    Rows five = {{"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}, {"4", "e"}};
    Relation r = makeRelation("R", {"n", "s"}, five);
    const std::string before = describe(r);
    // With five tuples, 5 is the first index past the end. Negative indexes are refused in the
    // same way and do not count from the back.
    for (int row : {5, -1, 100, -100}) {
        CoutCapture out;
        r.removeTuple(row);
        EXPECT_EQ(out.text(), "Failure to delete: the requested index is out of bounds.\n") << "row " << row;
        EXPECT_EQ(describe(r), before);
    }
    CoutCapture out;
    // The higher index goes first, so removing it does not shift the other one.
    r.removeTuple(4);
    r.removeTuple(1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(rowsOf(r), (Rows{{"0", "a"}, {"2", "c"}, {"3", "d"}}));
    EXPECT_EQ(cellCounts(r), (std::vector<int>{3, 3}));

    Relation bare("Bare");
    CoutCapture bareOut;
    bare.removeTuple(0);
    EXPECT_EQ(bareOut.text(), "Failure to delete: the requested index is out of bounds.\n");
}

TEST(RelationModel, RemoveFromTupleTakesOneCellFromOneAttribute) {
    Relation r = makeRelation("R", {"n", "s"}, {{"0", "a"}, {"1", "b"}});
    const std::string before = describe(r);
    // The first argument selects the attribute, the second the cell in it; with two attributes, 2
    // and -1 name none.
    for (int index : {2, -1}) {
        CoutCapture out;
        r.removeFromTuple(index, 0);
        EXPECT_EQ(out.text(), "Failure to delete: the requested index is out of bounds.\n")
            << "index " << index;
        EXPECT_EQ(describe(r), before);
    }
    r.removeFromTuple(1, 0);
    EXPECT_EQ(cellCounts(r), (std::vector<int>{2, 1}));
    EXPECT_EQ(r[1].getValues(), std::vector<std::string>{"b"});
    r.removeFromTuple(0, 0);
    EXPECT_EQ(rowsOf(r), (Rows{{"1", "b"}}));
}

TEST(RelationModel, GetAttributeByNameReturnsTheFirstStoredAttribute) {
    Relation r = makeRelation("R", {"a", "b", "a"}, {{"1", "2", "3"}});
    Attribute& found = r.getAttributeByName("a");
    EXPECT_EQ(found.getValues(), std::vector<std::string>{"1"});
    found.addCell("changed");  // through the reference: the stored attribute changes
    EXPECT_EQ(r[0].getSize(), 2);
    EXPECT_EQ(r[2].getSize(), 1);

    // Renaming acts on the first match alone. Once that one is called z, the remaining a is the
    // third attribute, so the second call reaches it.
    r.renameAttribute("a", "z");
    EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"z", "b", "a"}));
    r.renameAttribute("a", "y");
    EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"z", "b", "y"}));
}

TEST(RelationModel, MissingAttributeYieldsAFreshPlaceholderThatBelongsToNoRelation) {
    Relation r = makeRelation("R", {"a", "b"}, {{"1", "2"}});
    const std::string before = describe(r);
    CoutCapture out;
    Attribute& missing = r.getAttributeByName("A");
    EXPECT_EQ(out.take(), "Failure to return: the requested attribute does not exist.");
    EXPECT_EQ(missing.getSize(), 0);
    // A failed lookup still gives an attribute that can be written to. Filling and naming it must
    // affect neither the relation nor the next failed lookup, which has to come back empty and
    // nameless again.
    missing.addCell("junk");
    missing.setName("A");

    const Attribute& again = r.getAttributeByName("A");
    EXPECT_EQ(out.take(), "Failure to return: the requested attribute does not exist.");
    EXPECT_EQ(again.getSize(), 0);
    EXPECT_EQ(again.getName(), "");

    r.renameAttribute("missing", "a");
    EXPECT_EQ(out.take(), "Failure to return: the requested attribute does not exist.");
    EXPECT_EQ(describe(r), before);

    const Relation& constant = r;
    EXPECT_EQ(constant.getAttributeByName("").getSize(), 0);
    EXPECT_EQ(out.take(), "Failure to return: the requested attribute does not exist.");
    Relation bare("Bare");
    EXPECT_EQ(bare.getAttributeByName("a").getSize(), 0);
    EXPECT_EQ(out.take(), "Failure to return: the requested attribute does not exist.");
}

TEST(RelationModel, GettersReturnIndependentCopies) {
    Relation r = makeRelation("R", {"a", "b", "c"}, {{"1", "2", "3"}, {"4", "5", "6"}});
    // This one description is compared again at the end, after the attribute list, the single
    // column, the tuple and the relation copy have all been altered.
    const std::string before = describe(r);
    std::vector<Attribute> attributes = r.getAttributes();
    attributes[0].addCell("x");
    attributes[1].setName("changed");
    Attribute column = r[2];
    column.clearAllValues();
    std::vector<std::string> tuple = r.getTuple(1);
    EXPECT_EQ(tuple, (std::vector<std::string>{"4", "5", "6"}));
    tuple[0] = "x";
    Relation copy = r;
    copy.insertTuple({"7", "8", "9"});
    copy.setTableName("Copy");
    copy.renameAttribute("a", "q");
    EXPECT_EQ(describe(r), before);
    EXPECT_EQ(copy.rowCount(), 3);
}

TEST(RelationModel, RowCountIsTheFirstAttributesCellCount) {
    Relation r = makeRelation("R", {"a", "b"}, {{"1", "2"}, {"3", "4"}});
    EXPECT_EQ(r.rowCount(), 2);
    EXPECT_EQ(r.rowCount(), 2u);
    // Shortening the second attribute does not change the count, shortening the first does. While
    // columns are uneven, the count therefore says nothing about the others.
    r.removeFromTuple(1, 0);
    EXPECT_EQ(r.rowCount(), 2);
    r.removeFromTuple(0, 0);
    EXPECT_EQ(r.rowCount(), 1);
}

}  // namespace

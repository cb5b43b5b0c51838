// SHOW of a cross product, which is printed as it is formed: the same text as the product
// built and displayed, for operands of every shape, and the failure of a product too large
// to build at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBEngine.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

const char* const kEcho = "\nPassing the following arguments to dbEngine: \nCommand: SHOW\n";

// A relation named `name` with `columns` columns of `rows` rows; cell text grows with the row.
Relation table(const std::string& name, int columns, int rows, int cellLength) {
    std::vector<Attribute> attributes;
    for (int c = 0; c < columns; ++c) {
        Attribute column(name + std::to_string(c), c % 2 ? "INTEGER" : "VARCHAR", c == 0, 7 + c);
        for (int r = 0; r < rows; ++r) column.addCell(std::string(cellLength, 'a' + c) + std::to_string(r));
        attributes.push_back(column);
    }
    return Relation(name, attributes);
}

struct Shape {
    int leftColumns, leftRows, rightColumns, rightRows, cellLength;
};

}  // namespace

TEST(ShowProduct, PrintsWhatTheBuiltProductDisplays) {
    const std::vector<Shape> shapes = {
        {1, 1, 1, 1, 1}, {3, 3, 2, 2, 1}, {1, 3, 3, 1, 2},     {2, 0, 2, 5, 1},     {2, 5, 2, 0, 1},
        {0, 0, 2, 3, 1}, {2, 3, 0, 0, 1}, {1, 40, 1, 2000, 3}, {2, 3, 1, 700, 200}, {1, 2, 1, 3, 100000},
    };
    for (const Shape& s : shapes) {
        DBEngine engine;
        engine.createTable(table("L", s.leftColumns, s.leftRows, s.cellLength));
        engine.createTable(table("R", s.rightColumns, s.rightRows, s.cellLength));
        const std::string expected =
            displayed(engine.crossProduct(engine.getTableFromName("L"), engine.getTableFromName("R")));
        const std::string label = std::to_string(s.leftColumns) + "x" + std::to_string(s.leftRows) + " * " +
                                  std::to_string(s.rightColumns) + "x" + std::to_string(s.rightRows);
        EXPECT_TRUE(printedBy(engine, {"SHOW ( L * R ) ;"}) == kEcho + expected) << label;
        if (s.leftRows * s.rightRows * s.rightRows > 100) continue;
        const Relation inner =
            engine.crossProduct(engine.getTableFromName("R"), engine.getTableFromName("R"));
        EXPECT_TRUE(printedBy(engine, {"SHOW ( L * ( R * R ) ) ;"}) ==
                    kEcho + displayed(engine.crossProduct(engine.getTableFromName("L"), inner)))
            << label;
    }
}

// The product of two relations of two million rows each would hold four trillion rows; it is
// refused before anything is printed. Sanitizers and memory checkers end a program whose allocation fails
// instead of reporting the failure to it, so there the test is skipped.
TEST(ShowProduct, TooLargeToBuildGivesTheEmptyResult) {
    if (!allocationFailuresReachTheProgram()) GTEST_SKIP() << "a failed allocation ends the program here";
    const std::size_t rows = kTooLargeToCrossRows;
    DBEngine engine;
    loadSampleRelations(engine);
    addRelationsTooLargeToCross(engine);
    EXPECT_EQ(printedBy(engine, {"SHOW ( Big * Wide ) ;"}),
              std::string(kEcho) +
                  "Failure to evaluate: the value of the expression does not fit in memory.\n" +
                  "--------------------------\nTEMP\n--------------------------\n");
    EXPECT_EQ(engine.getTableFromName("Big").rowCount(), rows);
}

// The grid layout: how texts are escaped, measured and cut, that columns line up by display
// width, and that a product printed without being built looks exactly as the built one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBEngine.h"
#include "Grid.h"
#include "test_support.h"

namespace {

struct TextCase {
    std::string raw;
    std::string shown;
    std::size_t width;
};

TEST(GridText, EscapesMeasuresAndCuts) {
    const std::string a36(36, 'a');
    const std::string a40(40, 'a');
    std::string e41;
    for (int i = 0; i < 41; ++i) e41 += "\xc3\xa9";
    std::string e37;
    for (int i = 0; i < 37; ++i) e37 += "\xc3\xa9";
    const TextCase cases[] = {
        {"", "", 0},
        {"Turkey Sandwich", "Turkey Sandwich", 15},
        {"a\\b", "a\\\\b", 4},
        {std::string("\x01\x1f\x7f", 3), "\\x01\\x1f\\x7f", 12},
        {std::string(1, '\0'), "\\x00", 4},
        {"Cr\xc3\xa8me", "Cr\xc3\xa8me", 5},
        // Wide and fullwidth characters and emoji take two columns, combining marks none.
        {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80", 4},
        {"\xef\xbc\xa1"
         "b",
         "\xef\xbc\xa1"
         "b",
         3},
        {"e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9", 3},
        // C1 controls and the bidirectional controls are escaped a byte at a time.
        {"\xc2\x80\xc2\x9b"
         "2J",
         "\\xc2\\x80\\xc2\\x9b2J", 18},
        {"\xc2\xa0", "\xc2\xa0", 1},
        {"a\xe2\x80\xae"
         "b",
         "a\\xe2\\x80\\xaeb", 14},
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", "\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f", 32},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac", "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac", 36},
        {"\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x80\\xad\\xe2\\x81\\xa6\\xe2\\x81\\xa9", 36},
        // Their neighbours are shown: U+061B, U+200D, U+2010, U+202F, U+206A.
        {"\xd8\x9b\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xaa",
         "\xd8\x9b\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xaa", 3},
        // A character the C library has no width for (here unassigned U+2065) takes one.
        {"\xe2\x81\xa5", "\xe2\x81\xa5", 1},
        // A lone continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
        {"\x80", "\\x80", 4},
        {"\xe6\x97", "\\xe6\\x97", 8},
        {"\xc0\xaf", "\\xc0\\xaf", 8},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16},
        {"\xff"
         "a",
         "\\xffa", 5},
        {a40, a40, 40},
        {a40 + "b", std::string(37, 'a') + "...", 40},
        {e41, e37 + "...", 40},
        // An escape is never split: what fits whole before "..." stays.
        {a36 + "\x01" + a40, a36 + "...", 39},
        {std::string(10, '\\') + a40, std::string(20, '\\') + std::string(17, 'a') + "...", 40},
        // A wide character that would end past 37 columns is left out whole; a combining
        // mark stays with its base.
        {a36 + "\xe6\x97\xa5" + a40, a36 + "...", 39},
        {a36 + "e\xcc\x81" + a40, a36 + "e\xcc\x81...", 40},
        // A bidirectional control is never split.
        {std::string(30, 'a') + "\xe2\x80\xae" + a40, std::string(30, 'a') + "...", 33},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.shown);
        const GridText got = gridText(c.raw);
        EXPECT_EQ(got.text, c.shown);
        EXPECT_EQ(got.width, c.width);
    }
}

std::string gridOf(const Relation& relation) {
    CoutCapture out;
    printGrid(relation);
    return out.text();
}

std::string unbuiltGridOf(const Relation& first, const Relation& second) {
    CoutCapture out;
    printGridProduct(first, second);
    return out.text();
}

TEST(Grid, RelationWithoutColumnsShowsItsNameAndNoRows) {
    EXPECT_EQ(gridOf(Relation("Nothing")), "Nothing\n(0 rows)\n");
}

TEST(Grid, OneColumnHasARuleAsWideAsItself) {
    EXPECT_EQ(gridOf(makeRelation("R", {"abc"}, {{"x"}, {"longer"}})),
              "R\nabc\nVARCHAR(20)\n-----------\nx\nlonger\n(2 rows)\n");
}

TEST(Grid, ColumnsLineUpByDisplayWidth) {
    // Each name cell is four columns wide on a terminal, whatever its bytes.
    const Relation r = makeRelation("R", {"n", "x"},
                                    {{"abcd", "1"},
                                     {"\xe6\x97\xa5\xe6\x9c\xac", "2"},
                                     {"e\xcc\x81"
                                      "e\xcc\x81"
                                      "e\xcc\x81"
                                      "e\xcc\x81",
                                      "3"},
                                     {"\xf0\x9f\x98\x80"
                                      "a\xcc\x88"
                                      "b",
                                      "4"}});
    EXPECT_EQ(gridOf(r),
              "R\n"
              "n           | x\n"
              "VARCHAR(20) | VARCHAR(20)\n"
              "------------+------------\n"
              "abcd        | 1\n"
              "\xe6\x97\xa5\xe6\x9c\xac        | 2\n"
              "e\xcc\x81"
              "e\xcc\x81"
              "e\xcc\x81"
              "e\xcc\x81        | 3\n"
              "\xf0\x9f\x98\x80"
              "a\xcc\x88"
              "b        | 4\n"
              "(4 rows)\n");
}

TEST(Grid, ProductPrintedWithoutBuildingItLooksAsTheBuiltOne) {
    DBEngine engine;
    const std::vector<Relation> relations = {
        makeRelation("Short", {"a", "b"}, {{"x", "yy"}, {"a-longer-cell", ""}}),
        makeRelation("Wide", {"w"}, {{std::string(50, 'w')}, {"\x01"}, {"\xc3\xa9"}}),
        makeRelation("Empty", {"e1", "a-long-column-name"}),
        Relation("NoColumns"),
    };
    for (const Relation& first : relations) {
        for (const Relation& second : relations) {
            SCOPED_TRACE(first.getTableName() + " * " + second.getTableName());
            EXPECT_EQ(unbuiltGridOf(first, second), gridOf(engine.crossProduct(first, second)));
        }
    }
}

}  // namespace

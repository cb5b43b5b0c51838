// The column layout when standard output is a terminal: names, type texts and cells are
// shown escaped as the grid escapes them, in every way a relation is printed (a relation, a
// wide one, a single column, a product printed unbuilt); elsewhere every byte is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBEngine.h"
#include "OutputMode.h"
#include "test_support.h"

namespace {

// The output mode of a run whose standard output is, or is not, a terminal, while it lives.
class TerminalOutput {
public:
    explicit TerminalOutput(bool terminal) : saved(outputMode()) {
        OutputMode mode = saved;
        mode.terminal = terminal;
        setOutputMode(mode);
    }
    ~TerminalOutput() { setOutputMode(saved); }
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

private:
    OutputMode saved;
};

// Moves the cursor home and clears the screen, retitles the window, then reverses the line.
const std::string kHostile =
    "a\x1b[H\x1b[2J\x1b]0;owned\x07\xc2\x9b"
    "1m\xe2\x80\xae"
    "b\xff\\";
const std::string kHostileShown = "a\\x1b[H\\x1b[2J\\x1b]0;owned\\x07\\xc2\\x9b1m\\xe2\\x80\\xaeb\\xff\\\\";

const std::string kColumnRule = "-------------\n";
const std::string kRelationRule = "--------------------------\n";

Relation hostileRelation() {
    Attribute column("n\x1b[1m", "INT\x08", false);
    column.addCell(kHostile);
    column.addCell("plain");
    return Relation(
        "R\x1b"
        "c",
        {column});
}

TEST(TerminalLayout, EscapesNamesTypesAndCellsAtATerminal) {
    const Relation relation = hostileRelation();
    const std::string column =
        kColumnRule + "n\\x1b[1m\nINT\\x08\n\n" + kHostileShown + "\nplain\n" + kColumnRule;
    TerminalOutput terminal(true);
    EXPECT_EQ(displayed(relation), kRelationRule + "R\\x1bc\n" + column + kRelationRule);
    CoutCapture out;
    relation.getAttributes()[0].display();
    EXPECT_EQ(out.text(), column);
}

TEST(TerminalLayout, KeepsEveryByteElsewhere) {
    const Relation relation = hostileRelation();
    TerminalOutput notTerminal(false);
    EXPECT_EQ(displayed(relation), kRelationRule +
                                       "R\x1b"
                                       "c\n" +
                                       kColumnRule + "n\x1b[1m\nINT\x08\n\n" + kHostile + "\nplain\n" +
                                       kColumnRule + kRelationRule);
}

TEST(TerminalLayout, WideRelationsAndUnbuiltProductsAreEscapedAlike) {
    // More than eight columns take the wide relation's path through the rows.
    std::vector<std::string> names;
    std::vector<std::string> row;
    for (int i = 0; i < 10; ++i) {
        names.push_back("c" + std::to_string(i) + "\x1b");
        row.push_back(std::to_string(i) + kHostile);
    }
    const Relation wide = makeRelation("Wide", names, {row, row});
    ASSERT_TRUE(wide.isCompact());
    const Relation small = makeRelation("S", {"s\x01"}, {{"x\x7f"}, {"\xe2\x81\xa6y"}});
    DBEngine engine;
    TerminalOutput terminal(true);
    const std::string text = displayed(wide);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("c9\\x1b\nVARCHAR(20)\n\n9" + kHostileShown + "\n9" + kHostileShown + "\n"),
              std::string::npos);
    for (const Relation* first : {&small, &wide}) {
        for (const Relation* second : {&small, &wide}) {
            SCOPED_TRACE(first->getTableName() + " * " + second->getTableName());
            CoutCapture out;
            engine.displayCrossProduct(*first, *second);
            EXPECT_EQ(out.text(), displayed(engine.crossProduct(*first, *second)));
        }
    }
    CoutCapture out;
    engine.displayCrossProduct(small, small);
    EXPECT_EQ(out.text(), kRelationRule + "TEMP\n" + kColumnRule + "s\\x01\nVARCHAR(20)\n\n" +
                              "x\\x7f\nx\\x7f\n\\xe2\\x81\\xa6y\n\\xe2\\x81\\xa6y\n" + kColumnRule +
                              kColumnRule + "s\\x01\nVARCHAR(20)\n\n" +
                              "x\\x7f\n\\xe2\\x81\\xa6y\nx\\x7f\n\\xe2\\x81\\xa6y\n" + kColumnRule +
                              kRelationRule);
}

}  // namespace

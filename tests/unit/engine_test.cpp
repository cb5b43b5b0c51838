// The engine's catalogue and command log: relations under shared names, lookups with their
// fallbacks (the first relation, or an empty "TEMP" when the catalogue is empty), silent
// inserts and removals of missing names, a log that keeps every line, even the last, and
// the tokenizer that splits each logged line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

// The text carries no line end, and the missing-name tests compare it with the whole captured
// output, so a newline or a second message would fail them.
const char* const kNotFound = "FAILURE TO FIND: could not locate a Relation with this name.";

// An engine holding R (a, b), S (a) and a second R (a, b), in that order.
class SharedNames : public ::testing::Test {
protected:
    // The two R relations have the same columns but different rows, so a test can tell which one a
    // call reached. S stands between them with a single column, which shows whether a call on R
    // leaves its neighbour alone and whether the order survives.
    SharedNames() {
        engine.createTable(makeRelation("R", {"a", "b"}, {{"1", "x"}}));
        engine.createTable(makeRelation("S", {"a"}, {{"2"}}));
        engine.createTable(makeRelation("R", {"a", "b"}, {{"3", "y"}}));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Relation& relation : engine.getRelations()) result.push_back(relation.getTableName());
        return result;
    }
    DBEngine engine;
};

TEST(Catalogue, CreateTableAppendsInOrderAndCountsEveryAddition) {
    DBEngine engine;
    EXPECT_EQ(engine.getTableCount(), 0);
    EXPECT_TRUE(engine.getRelations().empty());
    EXPECT_TRUE(engine.getCommands().empty());

    // The three additions use the three forms of createTable: a bare name, a name with columns,
    // and a finished relation. Each stored result is compared with a relation built directly from
    // the same parts.
    engine.createTable("Bare");
    std::vector<Attribute> columns = {Attribute("a", "INTEGER", true)};
    engine.createTable("Columns", columns);
    engine.createTable(makeRelation("Whole", {"x", "y"}, {{"1", "2"}}));
    EXPECT_EQ(engine.getTableCount(), 3);

    const std::vector<Relation> relations = engine.getRelations();
    // The assertion stops the test here on a wrong size, since the indexing below would otherwise
    // read past the end.
    ASSERT_EQ(relations.size(), 3u);
    EXPECT_EQ(describe(relations[0]), describe(Relation("Bare")));
    EXPECT_EQ(describe(relations[1]), describe(Relation("Columns", columns)));
    EXPECT_EQ(describe(relations[2]), describe(makeRelation("Whole", {"x", "y"}, {{"1", "2"}})));
}

TEST_F(SharedNames, LookupsTakeTheFirstRelationOfAName) {
    EXPECT_TRUE(engine.isRelation("R"));
    EXPECT_TRUE(engine.isRelation("S"));
    // Names match exactly: a different case, a trailing space and the empty string each count as
    // another name.
    EXPECT_FALSE(engine.isRelation("r"));
    EXPECT_FALSE(engine.isRelation("R "));
    EXPECT_FALSE(engine.isRelation(""));
    CoutCapture out;
    EXPECT_EQ(rowsOf(engine.getTableFromName("R")), (Rows{{"1", "x"}}));
    EXPECT_EQ(out.text(), "");

    // The lookup hands out the stored relation itself.
    engine.getTableFromName("S").insertTuple({"4"});
    EXPECT_EQ(rowsOf(engine.getRelations()[1]), (Rows{{"2"}, {"4"}}));
}

TEST_F(SharedNames, InsertValuesReachesEveryRelationOfTheName) {
    CoutCapture out;
    engine.insertValues("R", {"5", "z"});
    engine.insertValues("Missing", {"6"});
    EXPECT_EQ(out.take(), "");
    const std::vector<Relation> relations = engine.getRelations();
    EXPECT_EQ(rowsOf(relations[0]), (Rows{{"1", "x"}, {"5", "z"}}));
    EXPECT_EQ(rowsOf(relations[1]), (Rows{{"2"}}));
    EXPECT_EQ(rowsOf(relations[2]), (Rows{{"3", "y"}, {"5", "z"}}));

    // One value is offered to two-column relations, so both R relations refuse it and the message
    // appears twice with nothing between. The snapshot is built from a copy taken before this
    // call, so it still shows the earlier rows afterwards.
    const std::string before = describe(relations[0]) + describe(relations[2]);
    engine.insertValues("R", {"7"});
    EXPECT_EQ(out.take(),
              "Failure to insert: the sizes do not match.Failure to insert: the sizes do not match.");
    EXPECT_EQ(describe(engine.getRelations()[0]) + describe(engine.getRelations()[2]), before);
}

TEST_F(SharedNames, DeleteRelationRemovesEveryRelationOfTheNameSilently) {
    // The new R lands right behind the second one, giving R, S, R, R. A removal loop that stepped
    // on after erasing would skip the last of these neighbours.
    engine.createTable(makeRelation("R", {"c"}));
    CoutCapture out;
    engine.deleteRelation("Missing");
    EXPECT_EQ(names(), (std::vector<std::string>{"R", "S", "R", "R"}));
    engine.deleteRelation("R");
    EXPECT_EQ(names(), (std::vector<std::string>{"S"}));
    EXPECT_EQ(out.text(), "");
    // The count is of additions, three from the fixture and one here, and removals do not lower
    // it, so it stays 4 while one relation is left.
    EXPECT_EQ(engine.getTableCount(), 4);
    EXPECT_FALSE(engine.isRelation("R"));
}

// A relation renamed through the reference a lookup handed out is found by its new name only,
// in its place in the catalogue's order, however many lookups came between.
TEST_F(SharedNames, LookupsSeeARelationRenamedThroughItsReference) {
    // Both references are used only while no relation is added or removed; the deletion comes
    // after their last use.
    Relation& s = engine.getTableFromName("S");
    Relation& r = engine.getTableFromName("R");
    EXPECT_TRUE(engine.isRelation("S"));
    // The catalogue now reads R, R, R. The relation at position 0 is still the first of that name,
    // so the lookup keeps giving the row 1, x.
    s.setTableName("R");
    EXPECT_FALSE(engine.isRelation("S"));
    EXPECT_EQ(rowsOf(engine.getTableFromName("R")), (Rows{{"1", "x"}}));
    // With position 0 now called T, the former S at position 1 becomes the first R, and the lookup
    // gives its row 2.
    r.setTableName("T");
    EXPECT_EQ(rowsOf(engine.getTableFromName("R")), (Rows{{"2"}}));
    EXPECT_EQ(rowsOf(engine.getTableFromName("T")), (Rows{{"1", "x"}}));
    CoutCapture out;
    // R now names a one-column relation and a two-column one. The single value fits the former and
    // is refused by the latter, hence one message and one new row.
    engine.insertValues("R", {"9"});
    EXPECT_EQ(out.take(), "Failure to insert: the sizes do not match.");
    EXPECT_EQ(names(), (std::vector<std::string>{"T", "R", "R"}));
    EXPECT_EQ(rowsOf(engine.getRelations()[1]), (Rows{{"2"}, {"9"}}));
    engine.deleteRelation("R");
    EXPECT_EQ(names(), (std::vector<std::string>{"T"}));
}

TEST(Catalogue, DeletingTheFirstOfThreeKeepsTheOthersInOrder) {
    DBEngine engine;
    for (const char* name : {"A", "B", "C"}) engine.createTable(name);
    engine.deleteRelation("A");
    ASSERT_EQ(engine.getRelations().size(), 2u);
    EXPECT_EQ(engine.getRelations()[0].getTableName(), "B");
    EXPECT_EQ(engine.getRelations()[1].getTableName(), "C");
    EXPECT_EQ(engine.getTableCount(), 3);
}

// Removals in any order, of names given once or several times, keep every lookup where a scan
// of the catalogue finds it; and each removal updates the name index for what it removed
// instead of placing every relation in it anew, so closing n relations one by one stays linear.
TEST(Catalogue, RemovalsKeepTheNameIndexWithoutRebuildingIt) {
    DBEngine engine;
    std::vector<std::string> model;
    // Compares the engine with a plain list of names kept in step with it. A failed size assertion
    // leaves just this lambda, not the test, and prevents indexing with positions that may not
    // exist.
    const auto check = [&](const std::string& when) {
        ASSERT_EQ(engine.relationsRef().size(), model.size()) << when;
        for (int n = 0; n < 40; ++n) {
            const std::string name = "N" + std::to_string(n);
            const auto first = std::find(model.begin(), model.end(), name);
            const Relation* found = engine.findRelation(name);
            if (first == model.end()) {
                EXPECT_EQ(found, nullptr) << when << ": " << name;
            } else {
                // Addresses are compared, not names, so finding a later relation of the same name
                // fails. This needs the stored relations, as a copy would have other addresses.
                EXPECT_EQ(found, &engine.relationsRef()[static_cast<std::size_t>(first - model.begin())])
                    << when << ": " << name;
            }
        }
    };
    // Names of 40 kinds, some made once and some up to six times, interleaved.
    for (int i = 0; i < 400; ++i) {
        // For i = 1 the product gives 7, so the name is N7; for i = 3 it gives 21, which is not
        // below 20, so i itself makes N3. For i = 23 it gives 1, so N23 is never made and its
        // lookup must yield null.
        const std::string name = "N" + std::to_string((i * 7) % 40 < 20 ? (i * 7) % 40 : i % 40);
        engine.createTable(name);
        model.push_back(name);
    }
    check("after the creations");
    // The counter is read through the class, not one engine, and the creations above have already
    // raised it, so the checks below use the difference.
    const std::size_t before = DBEngine::namesIndexed();
    // N99 is not in the catalogue at first: its removal must change nothing, and its creation then
    // adds a name outside the 40 being looked up.
    for (int n : {13, 0, 39, 7, 21, 20, 1, 38, 99}) {
        const std::string name = "N" + std::to_string(n);
        engine.deleteRelation(name);
        model.erase(std::remove(model.begin(), model.end(), name), model.end());
        check("after closing " + name);
        engine.createTable(name);
        model.push_back(name);
        check("after making " + name + " again");
    }
    // Nine names were each created once more, adding nine entries. Placing the remaining relations
    // in the index again after a removal would add hundreds.
    EXPECT_EQ(DBEngine::namesIndexed() - before, 9u);
    while (!model.empty()) {
        // The name is copied because the erase below shifts the list's elements, and a reference
        // to the front would change during the comparison.
        const std::string name = model.front();
        engine.deleteRelation(name);
        model.erase(std::remove(model.begin(), model.end(), name), model.end());
    }
    check("after closing every name");
    EXPECT_EQ(DBEngine::namesIndexed() - before, 9u);
}

TEST(Catalogue, MissingNameFallsBackToTheFirstRelationWithoutALineEnd) {
    DBEngine engine;
    loadSampleRelations(engine);
    CoutCapture out;
    // Dessert is a column of a sample relation, not the name of one, so the lookup misses.
    const Relation& found = engine.getTableFromName("Dessert");
    EXPECT_EQ(out.text(), kNotFound);
    // The fallback is the stored relation itself, so a change made through this reference would
    // alter the catalogue.
    EXPECT_EQ(&found, &engine.relationsRef().front());
    EXPECT_EQ(found.getTableName(), "Food");
    EXPECT_FALSE(engine.isRelation("TEMP"));
}

TEST(Catalogue, EmptyCatalogueLookupYieldsAFreshEmptyTemp) {
    DBEngine engine;
    loadSampleRelations(engine);
    engine.deleteRelation("Food");
    engine.deleteRelation("MoarFood");
    EXPECT_TRUE(engine.getRelations().empty());

    CoutCapture out;
    Relation& first = engine.getTableFromName("Food");
    EXPECT_EQ(out.take(), kNotFound);
    EXPECT_EQ(describe(first), describe(Relation("TEMP")));
    // The fallback relation is given a column and a new name to prove that the next miss starts
    // from an empty TEMP again. It never joins the catalogue, which stays empty.
    first.insertAttributes({Attribute("junk", "INTEGER", false)});
    first.setTableName("Junk");

    const Relation& second = engine.getTableFromName("Food");
    EXPECT_EQ(out.take(), kNotFound);
    EXPECT_EQ(describe(second), describe(Relation("TEMP")));
    EXPECT_TRUE(engine.getRelations().empty());
    EXPECT_FALSE(engine.isRelation("TEMP"));
}

TEST(Catalogue, GetRelationsReturnsACopy) {
    DBEngine engine;
    loadSampleRelations(engine);
    std::vector<Relation> copy = engine.getRelations();
    copy[0].insertTuple({"a", "b", "c"});
    copy.pop_back();
    EXPECT_EQ(engine.getRelations().size(), 2u);
    EXPECT_EQ(engine.getTableFromName("Food").rowCount(), 3);
}

TEST(Catalogue, SampleRelationsHoldTheStartUpTables) {
    DBEngine engine;
    loadSampleRelations(engine);
    ASSERT_EQ(engine.getRelations().size(), 2u);
    // Taken from the stored relations because a reference into the copy that getRelations returns
    // would dangle after this statement.
    const Relation& food = engine.relationsRef()[0];
    EXPECT_EQ(food.getTableName(), "Food");
    EXPECT_EQ(food.getAttributeNames(), (std::vector<std::string>{"Breakfast", "Lunch", "Dinner"}));
    EXPECT_EQ(rowsOf(food), (Rows{{"Pancakes", "Turkey Sandwich", "Steak"},
                                  {"Waffles", "Caesar Salad", "Shrimp"},
                                  {"Biscuits", "Pizza", "Ribs"}}));
    const Relation& moar = engine.relationsRef()[1];
    EXPECT_EQ(moar.getAttributeNames(), (std::vector<std::string>{"Dessert", "Midnight Snack"}));
    EXPECT_EQ(rowsOf(moar),
              (Rows{{"Ice Cream Sundae", "Hummus and Carrots"}, {"Chocolate Bar", "Potato Chips"}}));
    for (const Relation* relation : {&food, &moar}) {
        for (const Attribute& attribute : relation->attributesRef()) {
            EXPECT_EQ(attribute.getType(), "VARCHAR(20)");
            EXPECT_EQ(attribute.getVarcharSize(), 20);
            // Comparing addresses picks out the first column, so the key flag must be set there
            // and nowhere else.
            EXPECT_EQ(attribute.isKey(), &attribute == &relation->attributesRef().front());
        }
    }
    EXPECT_TRUE(engine.getCommands().empty());
}

// Lines handed to parse, with the exit status the line ends the run with (-1: it does not).
class CommandLog : public ::testing::Test {
protected:
    CommandLog() { loadSampleRelations(engine); }

    int feed(const std::string& line) {
        return runEndStatus([&] { parse(line, engine); });
    }
    DBEngine engine;
};

TEST(CommandLogStore, StoreCommandsKeepsEveryLineAsGiven) {
    DBEngine engine;
    // The fourth line differs from the third by its carriage return alone, so trimming or merging
    // lines would show up.
    for (const char* line : {"", "   ", "SHOW Food ;", "SHOW Food ;\r", "nonsense"})
        engine.storeCommands(line);
    EXPECT_EQ(engine.getCommands(),
              (std::vector<std::string>{"", "   ", "SHOW Food ;", "SHOW Food ;\r", "nonsense"}));
}

TEST_F(CommandLog, EveryLineIsLoggedBeforeItTakesEffect) {
    CoutCapture out;
    EXPECT_EQ(feed(""), -1);
    // Without a space the semicolon stays part of the token "Food;", so the line has no closing
    // token of its own. In the next line the carriage return is whitespace, which leaves ";" as
    // the last token.
    EXPECT_EQ(feed("SHOW Food;"), -1);
    EXPECT_EQ(feed("X <- Food ;\r"), -1);
    EXPECT_EQ(out.take(),
              "ERROR! missing semicolon \nERROR! missing semicolon \nPassing query to dbEngine.\n");
    EXPECT_TRUE(engine.isRelation("X"));
    // Commands are case-sensitive: lower-case show is refused and ends the run with status 1, yet
    // the line is still in the log checked below.
    EXPECT_EQ(feed("show Food ;"), 1);
    EXPECT_EQ(out.take(), "Not a valid command or query.\n");
    EXPECT_EQ(feed(";"), 1);
    EXPECT_EQ(feed("EXIT ;"), 0);
    EXPECT_EQ(engine.getCommands(),
              (std::vector<std::string>{"", "SHOW Food;", "X <- Food ;\r", "show Food ;", ";", "EXIT ;"}));
}

TEST_F(CommandLog, RenameWithTheWrongNameCountIsLoggedAndEndsTheRun) {
    CoutCapture out;
    // Food has three columns and one new name is given. The run ends before the assignment stores
    // anything, so X does not exist afterwards.
    EXPECT_EQ(feed("X <- rename ( a ) Food ;"), 1);
    EXPECT_EQ(out.text(),
              "Passing query to dbEngine.\nFAILURE TO RENAME: number of attributes do not match.\n");
    EXPECT_EQ(engine.getCommands(), std::vector<std::string>{"X <- rename ( a ) Food ;"});
    EXPECT_FALSE(engine.isRelation("X"));
}

TEST(Tokenizer, WhitespaceSeparatesAndNothingElseDoes) {
    struct Row {
        std::string line;
        TokenList tokens;
    };
    // Operators, commas and quotes do not split or group: "X<-Food;" stays one token, while the
    // quoted words become two tokens that keep their quote marks.
    const std::vector<Row> rows = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"SHOW Food ;", {"SHOW", "Food", ";"}},
        {"\tSHOW   Food\t ;  ", {"SHOW", "Food", ";"}},
        {"SHOW\rFood\v;\f\n", {"SHOW", "Food", ";"}},
        {"X<-Food;", {"X<-Food;"}},
        {"( a,b ) \"two words\"", {"(", "a,b", ")", "\"two", "words\""}},
    };
    for (const Row& row : rows) EXPECT_EQ(tokenize(row.line), row.tokens) << "line '" << row.line << "'";
}

TEST(Tokenizer, DisplayTokenListPrintsOneTokenALine) {
    CoutCapture out;
    displayTokenList({"SHOW", "Food", ";"});
    EXPECT_EQ(out.take(), "TokenList: \nSHOW\nFood\n;\n");
    // An empty list still prints the heading, with its trailing space and line end.
    displayTokenList({});
    EXPECT_EQ(out.take(), "TokenList: \n");
}

}  // namespace

// What Tab offers at the prompt: the candidates for the word that ends a line, by where the
// word stands: keywords and commands, relation and column names, a command's arguments and
// file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Completion.h"
#include "DBEngine.h"
#include "ExtendedGrammar.h"
#include "SampleData.h"
#include "test_support.h"

namespace {

using Words = std::vector<std::string>;

// One row of a table: the text typed so far and the whole list it must give. The lists are
// compared as vectors, so order counts as well as content. A line ending in a blank asks about an
// empty word, which every candidate at that place matches.
struct CompletionCase {
    const char* line;  // up to the cursor; the word is what follows its last blank
    Words expected;
};

// The sample relations, a relation Pets and one whose name holds a blank, and a folder with
// database files, a CSV file, a hidden database file and a folder holding one.
class CompletionTest : public testing::Test {
protected:
    // Two Words is there for what it must not do: its name never shows among the relations, as a
    // name with a blank is no single word, while its column x is still offered.
    void SetUp() override {
        loadSampleRelations(engine);
        engine.createTable(makeRelation("Pets", {"name", "years"}));
        engine.createTable(makeRelation("Two Words", {"x"}));
        for (const char* file :
             {"db.txt", "data.txt", "notes.csv", ".hidden.txt", "data/inner.txt", "data/plain"}) {
            // Creates the folder data before data/inner.txt is written into it; for the names
            // without a slash the parent exists already and nothing happens.
            std::filesystem::create_directories((std::filesystem::path(folder.path()) / file).parent_path());
            writeFile(std::filesystem::path(folder.path()) / file, "");
        }
    }

    // Cuts the word the way the prompt does for these tests: "X <- F" gives "F", "SHOW " gives an
    // empty word, and a line without blanks is itself the word. File names are looked up in the
    // test's folder.
    Words candidates(std::string_view line) const {
        const std::size_t blank = line.find_last_of(" \t");
        const std::string_view word = blank == std::string_view::npos ? line : line.substr(blank + 1);
        return completionCandidates(line, word, engine, folder.path());
    }

    void check(const std::vector<CompletionCase>& cases) const {
        for (const CompletionCase& c : cases) {
            // Names the line in a failure message, since the rows share one EXPECT; a failed row
            // does not keep the later ones from running.
            SCOPED_TRACE(std::string("line: \"") + c.line + "\"");
            EXPECT_EQ(candidates(c.line), c.expected);
        }
    }

    TemporaryFolder folder;
    DBEngine engine;
};

const Words kRelations = {"Food", "MoarFood", "Pets"};
// Sorted by byte value, so the capitalised relation names come before the lower case forms. These
// are the forms of the basic grammar; the extended one adds more.
const Words kOperands = {"Food", "MoarFood", "Pets", "project", "rename", "select"};
// The columns of all relations together, each once, expected where a list opens before any
// relation was named.
const Words kAllColumns = {"Breakfast", "Dessert", "Dinner", "Lunch", "name", "x", "years"};

// Matching ignores case but answers in the table's spelling: "sh" gives SHOW and ".S" gives
// .schema. Blanks before the word do not count. A first word that is no keyword is taken as the
// target of an assignment, so only the arrow can follow it.
TEST_F(CompletionTest, TheFirstWordIsAKeywordOrACommand) {
    check({
        {"", {".compare", ".explain", ".export", ".extended", ".help", ".import", ".mode",
              ".quit",    ".schema",  ".tables", ".timer",    "CLOSE", "CREATE",  "DELETE",
              "EXIT",     "INSERT",   "OPEN",    "SAVE",      "SHOW",  "UPDATE"}},
        {"S", {"SAVE", "SHOW"}},
        {"  sh", {"SHOW"}},
        {"cre", {"CREATE"}},
        {".",
         {".compare", ".explain", ".export", ".extended", ".help", ".import", ".mode", ".quit", ".schema",
          ".tables", ".timer"}},
        {".t", {".tables", ".timer"}},
        {".S", {".schema"}},
        {"Nothing", {}},
        {"X ", {"<-"}},
        {"X <", {"<-"}},
        {"X <- ", kOperands},
    });
}

// An operand may begin after an operator, an opening parenthesis or the list of a form. After a
// finished operand the basic grammar offers nothing.
TEST_F(CompletionTest, ExpressionsOfferRelationsAndFormsWhereAnOperandBegins) {
    // A closing parenthesis has two meanings here: in "Food + ( MoarFood ) " it ends an operand,
    // so nothing follows, but in "select ( Lunch = Pizza ) " it ends the list and the operand is
    // still to come.
    check({
        {"SHOW ", kOperands},
        {"SHOW F", {"Food"}},
        {"SHOW P", {"Pets", "project"}},
        {"SHOW Food ", {}},
        {"SHOW Food * M", {"MoarFood"}},
        {"X <- Food + ( MoarFood - ", kOperands},
        {"X <- Food + ( MoarFood ) ", {}},
        {"X <- select ( Lunch = Pizza ) ", kOperands},
        {"X <- project ( Lunch ) F", {"Food"}},
        {"X <- Tw", {}},
        {"INSERT INTO Pets VALUES FROM RELATION ", kOperands},
    });
}

// Only relations to the left of the list narrow the columns, and the target of an assignment is
// not one of them: after "Food + project ( D" only Dinner fits, after "Food <- project ( D"
// Dessert does too. In a condition a column is offered where a comparison begins, not after the
// column or the equals sign. The list of rename holds new names, so it offers none.
TEST_F(CompletionTest, ListsOfferTheColumnsOfTheRelationsNamedEarlier) {
    check({
        {"X <- project ( ", kAllColumns},
        {"X <- project ( Lunch D", {"Dessert", "Dinner"}},
        {"X <- Food + project ( D", {"Dinner"}},
        {"X <- MoarFood * Pets - project ( ", {"Dessert", "name", "years"}},
        {"SHOW Food * select ( ", {"Breakfast", "Dinner", "Lunch"}},
        {"SHOW Food * select ( Lunch = Pizza , D", {"Dinner"}},
        {"SHOW Food * select ( Lunch ", {}},
        {"SHOW Food * select ( Lunch = ", {}},
        {"SHOW rename ( ", {}},
        {"UPDATE MoarFood SET ( ", {"Dessert"}},
        {"UPDATE MoarFood SET ( Dessert = x ) ", {"WHERE"}},
        {"UPDATE MoarFood SET ( Dessert = x ) WHERE ( D", {"Dessert"}},
        {"DELETE FROM Food WHERE ( B", {"Breakfast"}},
        {"Food <- project ( D", {"Dessert", "Dinner"}},
    });
}

// Where the user has to invent a name or type a value, the list is empty. The key list takes its
// columns from the same line, as the table does not exist yet, and offers a again after it was
// named.
TEST_F(CompletionTest, StatementsOfferTheWordsOfTheirForm) {
    check({
        {"INSERT ", {"INTO"}},
        {"INSERT INTO ", kRelations},
        {"INSERT INTO Pets v", {"VALUES"}},
        {"INSERT INTO Pets VALUES ", {"FROM"}},
        {"INSERT INTO Pets VALUES FROM ", {"RELATION"}},
        {"INSERT INTO Pets VALUES FROM ( ", {}},
        {"DELETE ", {"FROM"}},
        {"DELETE FROM ", kRelations},
        {"DELETE FROM Food ", {"WHERE"}},
        {"UPDATE ", kRelations},
        {"UPDATE Pets ", {"SET"}},
        {"CLOSE M", {"MoarFood"}},
        {"CLOSE Food ", {}},
        {"EXIT ", {}},
        {"CREATE ", {"TABLE"}},
        {"CREATE TABLE T ( a INTEGER , ", {}},
        {"CREATE TABLE T ( a INTEGER , b INTEGER ) ", {"PRIMARY"}},
        {"CREATE TABLE T ( a INTEGER , b INTEGER ) PRIMARY ", {"KEY"}},
        {"CREATE TABLE T ( a INTEGER , b INTEGER ) PRIMARY KEY ( ", {"a", "b"}},
        {"CREATE TABLE T ( a INTEGER , b INTEGER ) PRIMARY KEY ( a , ", {"a", "b"}},
    });
}

// The place of an argument decides its kind: .import takes the file first and the relation second,
// .export the other way round. Hidden files stay out, and a folder ends in a slash. "data.txt"
// sorts before "data/" because the point precedes the slash in byte order.
TEST_F(CompletionTest, CommandsOfferTheArgumentsTheirRowNamesFilesIncluded) {
    check({
        {".schema ", kRelations},
        {".schema M", {"MoarFood"}},
        {".schema Food ", {}},
        {".mode ", {"blocks", "csv", "grid"}},
        {".mode G", {"grid"}},
        {".timer o", {"off", "on"}},
        {".help sel", {"select"}},
        {".help .ti", {".timer"}},
        {".help <", {}},
        {".help (", {"("}},
        {".tables ", {}},
        {".nosuch ", {}},
        {".import ", {"-", "data.txt", "data/", "db.txt", "notes.csv"}},
        {".import n", {"notes.csv"}},
        {".import data/", {"data/inner.txt", "data/plain"}},
        {".import notes.csv ", kRelations},
        {".import - P", {"Pets"}},
        {".import - Pets ", {}},
        {".export ", kRelations},
        {".export Food d", {"data.txt", "data/", "db.txt"}},
    });
}

// Files without the ending .txt are left out, so "n" finds nothing although notes.csv exists, and
// data/plain is missing too. The file data.txt and the folder data/ both appear. A hidden file
// needs the point typed first, and a folder that does not exist gives an empty list.
TEST_F(CompletionTest, SaveAndOpenOfferDatabaseFilesWithoutTxt) {
    check({
        {"OPEN ", {"data", "data/", "db"}},
        {"SAVE d", {"data", "data/", "db"}},
        {"OPEN db", {"db"}},
        {"OPEN data/", {"data/inner"}},
        {"OPEN .", {".hidden"}},
        {"OPEN n", {}},
        {"OPEN nowhere/", {}},
        {"OPEN db ", {}},
    });
    // An absolute path is completed as typed, not joined to the folder again. The path must hold
    // no blank, or candidates() would cut the word inside it.
    const std::string absolute = folder.path() + "/data/i";
    EXPECT_EQ(candidates("OPEN " + absolute), Words{folder.path() + "/data/inner"});
}

}  // namespace

// In the extended grammar an operand is followed by the word operators, and an operand may
// also begin with distinct, order or group.
TEST_F(CompletionTest, TheExtendedGrammarOffersItsWordOperatorsAndForms) {
    // The switch belongs to the process and not to the engine, so it has to be set back before the
    // test ends, or later tests would complete in the wrong grammar.
    setExtendedGrammar(true);
    check({
        {"SHOW Food jo", {"join"}},
        {"SHOW Food ", {"antijoin", "intersect", "join", "semijoin"}},
        {"X <- Food join ",
         {"Food", "MoarFood", "Pets", "distinct", "group", "order", "project", "rename", "select"}},
        {"SHOW Food / d", {"distinct"}},
    });
    setExtendedGrammar(false);
    // The line that gave join above gives nothing again, which shows that the switch back took
    // effect.
    check({{"SHOW Food jo", {}}});
}

// How the extended grammar splits statements into words and gathers lines into statements,
// and the names a misspelt name may have meant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtendedWords.h"
#include "Suggestions.h"

namespace {

// The words of a statement, a quoted one shown as ["text"].
std::vector<std::string> wordsOf(const std::string& statement) {
    std::vector<Word> words;
    std::size_t quote = 0;
    // A failed split is recorded but does not end the helper, so the caller still compares
    // whatever words were filled in; the message names the statement at fault.
    EXPECT_TRUE(splitWords(statement, words, quote)) << statement;
    std::vector<std::string> texts;
    // The brackets keep a quoted word apart from a bare one of the same text: `"join"` becomes
    // `[join]`, the keyword stays `join`, and an empty quoted word shows as `[]`.
    for (const Word& w : words) texts.push_back(w.quoted ? "[" + w.text + "]" : w.text);
    return texts;
}

}  // namespace

TEST(ExtendedWords, BlanksAreOptionalAroundPunctuationAndComparisons) {
    // Blanks matter where a character may also belong to a word: `A-B`, `dir/db`, `2020-01-01` and
    // `a!b` stay whole, while `A - B` gives three words. `count->n` and `a<=3` split without any
    // blank.
    const struct {
        std::string statement;
        std::vector<std::string> words;
    } cases[] = {
        {"project(sname)(Sailors join Reserves);",
         {"project", "(", "sname", ")", "(", "Sailors", "join", "Reserves", ")", ";"}},
        {"SHOW select(a<=3,b!=x)T;",
         {"SHOW", "select", "(", "a", "<=", "3", ",", "b", "!=", "x", ")", "T", ";"}},
        // "<-" is the arrow only as the second word; elsewhere "<" and a negative number.
        {"X<-select(a<-3)T;", {"X", "<-", "select", "(", "a", "<", "-3", ")", "T", ";"}},
        {"SHOW select(d=2020-01-01, r>=3.5, n = x_1) A-B;",
         {"SHOW", "select", "(", "d", "=", "2020-01-01", ",", "r", ">=", "3.5", ",", "n", "=", "x_1", ")",
          "A-B", ";"}},
        {"SAVE dir/db;", {"SAVE", "dir/db", ";"}},
        {"X <- A - B * C / D;", {"X", "<-", "A", "-", "B", "*", "C", "/", "D", ";"}},
        {"group(k; count->n)A;", {"group", "(", "k", ";", "count", "->", "n", ")", "A", ";"}},
        {"a!b = !", {"a!b", "=", "!"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wordsOf(c.statement), c.words) << c.statement;
}

TEST(ExtendedWords, AQuoteBeginsOneWordWhereverItStands) {
    // Inside quotes a doubled quote stands for one, so `"say ""hi"""` yields `say "hi"`. A quote
    // also ends the bare word before it: `x"y z"` gives `x` and then the quoted `y z`.
    EXPECT_EQ(wordsOf(R"(INSERT INTO T VALUES FROM ("Turkey Sandwich","say ""hi""",x"y z");)"),
              (std::vector<std::string>{"INSERT", "INTO", "T", "VALUES", "FROM", "(", "[Turkey Sandwich]",
                                        ",", "[say \"hi\"]", ",", "x", "[y z]", ")", ";"}));
    EXPECT_EQ(wordsOf(R"(SHOW "join" join "";)"),
              (std::vector<std::string>{"SHOW", "[join]", "join", "[]", ";"}));
    std::vector<Word> words;
    std::size_t quote = 0;
    EXPECT_FALSE(splitWords(R"(X <- select(a = "open) T;)", words, quote));
    // The position is that of the opening quote, counted from zero: `X <- select(a = ` takes up 0
    // to 15, so the quote stands at 16.
    EXPECT_EQ(quote, 16u);
}

TEST(ExtendedWords, NamesAreWrittenBackSoTheyReadAsThemselves) {
    // A name is quoted when it would otherwise read as a keyword, as several words, as punctuation
    // or as nothing; a plain one is left bare.
    EXPECT_EQ(writtenName("Sailors"), "Sailors");
    EXPECT_EQ(writtenName("join"), "\"join\"");
    EXPECT_EQ(writtenName("Midnight Snack"), "\"Midnight Snack\"");
    EXPECT_EQ(writtenName("a(b"), "\"a(b\"");
    EXPECT_EQ(writtenName("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(writtenName(""), "\"\"");
    EXPECT_EQ(writtenName("<="), "\"<=\"");
}

TEST(StatementText, LinesGatherIntoStatementsEndedByASemicolonOutsideQuotesAndParentheses) {
    StatementText text;
    std::vector<std::string> done;
    std::string broken;
    std::size_t quote = 0;
    // The semicolon after `a` lies inside an open parenthesis, so the third statement is not
    // finished and stays open for the next line.
    EXPECT_TRUE(text.addLine("SHOW A; SHOW B;  X <- project (a;", done, broken, quote));
    EXPECT_EQ(done, (std::vector<std::string>{"SHOW A;", "SHOW B;"}));
    EXPECT_TRUE(text.open());
    done.clear();
    EXPECT_TRUE(text.addLine("   b)   ", done, broken, quote));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(text.addLine("  \"x;y\" ; SHOW", done, broken, quote));
    // The lines are joined by one blank with their outer blanks trimmed. The semicolons inside the
    // parentheses and the quotes end nothing; the last one does, and `SHOW` begins the next
    // statement.
    EXPECT_EQ(done, (std::vector<std::string>{"X <- project (a; b) \"x;y\" ;"}));
    EXPECT_EQ(text.takeOpen(), "SHOW");
    EXPECT_FALSE(text.open());
    // A quote open at the end of its line drops its statement.
    done.clear();
    EXPECT_FALSE(text.addLine("SHOW A; INSERT INTO T VALUES FROM (\"abc", done, broken, quote));
    EXPECT_EQ(done, (std::vector<std::string>{"SHOW A;"}));
    EXPECT_EQ(broken, "INSERT INTO T VALUES FROM (\"abc");
    // The position counts from the start of the broken statement, not of the line: `INSERT INTO T
    // VALUES FROM (` is 27 characters, whereas in the line the quote stands at 35.
    EXPECT_EQ(quote, 27u);
    EXPECT_FALSE(text.open());
    // Blank lines begin nothing.
    EXPECT_TRUE(text.addLine("   ", done, broken, quote));
    EXPECT_FALSE(text.open());
}

TEST(Suggestions, NamesWithinTwoEditsNearestFirstAtMostThree) {
    const std::vector<std::string_view> names = {"Reserves", "Sailors", "Sailor2",
                                                 "Boats",    "sailors", "Sailorss"};
    // Letter case costs nothing, so the three offered names are all one edit away and keep their
    // order in the list. `Sailorss` is two edits away and would be the fourth.
    EXPECT_EQ(nearNames("Sailor", names), (std::vector<std::string>{"Sailors", "Sailor2", "sailors"}));
    EXPECT_EQ(nearNames("SAILORS", {"Boats", "Sailors"}), (std::vector<std::string>{"Sailors"}));
    EXPECT_TRUE(nearNames("Planes", names).empty());
    // A catalogue may hold a name many times: it is offered once, in the place of its first.
    EXPECT_EQ(nearNames("Boas", {"Boots", "Boat", "Boats", "Boats", "Boat", "Bats", "BOAS"}),
              (std::vector<std::string>{"BOAS", "Boat", "Boats"}));
    EXPECT_EQ(nearNames("Boas", {"Boots", "Boat", "Boat", "Bats"}),
              (std::vector<std::string>{"Boat", "Boots", "Bats"}));
    EXPECT_EQ(didYouMean({}), ".");
    EXPECT_EQ(didYouMean({"a"}), "; did you mean a?");
    EXPECT_EQ(didYouMean({"a", "b", "c"}), "; did you mean a, b or c?");
}

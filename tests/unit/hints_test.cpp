// Hints: how a hint's words are written, how long a hint may be, and what is given when, with
// standard error captured in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Hints.h"
#include "Tokens.h"
#include "test_support.h"

namespace {

// Captures std::cerr and std::cout while it lives; hints are on for that time.
class CapturedHints {
public:
    CapturedHints() { setHints(true, false, false); }
    ~CapturedHints() { setHints(false, false, false); }
    CapturedHints(const CapturedHints&) = delete;
    CapturedHints& operator=(const CapturedHints&) = delete;
    std::string errors() const { return err.text(); }

private:
    CerrCapture err;
    CoutCapture out;
};

const std::string kLong = "Abcdefghijklmnopqrstuvwxyz0123456789";

TEST(Hints, WordsAreCutToThirtyCharactersAndControlBytesEscaped) {
    struct Case {
        std::string word;
        std::string written;
    };
    const Case cases[] = {
        {"Food", "Food"},
        {kLong, "Abcdefghijklmnopqrstuvwxyz0123..."},
        {std::string(30, 'x'), std::string(30, 'x')},
        {"a\x01"
         "b\x7f",
         "a\\x01b\\x7F"},
        {std::string(31, 'x'), std::string(30, 'x') + "..."},
        // Thirty characters of two bytes each stay whole; the thirty-first is cut.
        {[] {
             std::string s;
             for (int i = 0; i < 31; ++i) s += "\xc3\xa9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 30; ++i) s += "\xc3\xa9";
             return s + "...";
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hintText(Hint::KeywordCase, {c.word}), "hint: did you mean " + c.written + "?") << c.word;
    }
}

TEST(Hints, WordsAreValidUtf8WithInvalidBytesAndControlCharactersEscaped) {
    struct Case {
        std::string word;
        std::string written;
    };
    const Case cases[] = {
        // A lone continuation byte, a cut sequence, an overlong form, a surrogate, 0xFF.
        {"a\x80"
         "b",
         "a\\x80b"},
        {"\xe6\x97", "\\xE6\\x97"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xff\xfe", "\\xFF\\xFE"},
        // Valid UTF-8 stays, but for C1 and bidirectional controls.
        {"Cr\xc3\xa8me\xe6\x97\xa5", "Cr\xc3\xa8me\xe6\x97\xa5"},
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"x\xe2\x80\xae"
         "y\xe2\x81\xa6",
         "x\\xE2\\x80\\xAEy\\xE2\\x81\\xA6"},
        // Each byte escaped is a character of the thirty.
        {std::string(29, 'x') + "\xff\xfe", std::string(29, 'x') + "\\xFF..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hintText(Hint::KeywordCase, {c.word}), "hint: did you mean " + c.written + "?")
            << c.written;
    }
}

TEST(Hints, EveryHintStaysWithinOneHundredBytes) {
    const std::string control(40, '\x01');
    const std::string invalid(40, '\xff');
    for (int code = 0; code <= static_cast<int>(Hint::UnsavedAtEndHistory); ++code) {
        for (const std::string& word : {kLong, control, invalid}) {
            const std::string text = hintText(static_cast<Hint>(code), {word, word, word});
            EXPECT_LE(text.size(), 100u) << text;
            EXPECT_EQ(text.rfind("hint: ", 0), 0u) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            // The texts and these words are ASCII, so the hint is too once escaped.
            EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
                << text;
            // A cut never splits an escape: every \x has its two digits.
            for (std::size_t at = text.find("\\x"); at != std::string::npos; at = text.find("\\x", at + 1)) {
                ASSERT_LE(at + 4, text.size()) << text;
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[at + 2])) &&
                            std::isxdigit(static_cast<unsigned char>(text[at + 3])))
                    << text;
            }
        }
    }
}

TEST(Hints, TokenSpansNameAtMostTheirLimitThenAnEllipsis) {
    const TokenList tokens = tokenize("a b c d e f g ;");
    TokenCursor from(tokens);
    TokenCursor to = from;
    while (to.remaining() > 1) to.take();
    EXPECT_EQ(hintText(Hint::NotRead, {HintWord(from, to, 5)}),
              "hint: not read: a b c d e ...; each form applies one operator: write A + ( B - C )");
    EXPECT_EQ(hintText(Hint::DeleteAllNotDone, {HintWord(from, to, kEveryToken)}),
              "hint: to keep no row: T2 <- a b c d e f g - a b c d e f g ;");
}

TEST(Hints, OffGivesNothing) {
    CerrCapture err;
    setHints(false, false, false);
    hint(Hint::EmptyLine);
    hintStatementEnds();
    EXPECT_EQ(err.text(), "");
}

TEST(Hints, AStatementsHintsComeWhenItEndsInOrderAndOnce) {
    CapturedHints captured;
    hint(Hint::EmptyLine);
    hint(Hint::KeywordCase, {"SHOW"});
    hint(Hint::EmptyLine);
    EXPECT_EQ(captured.errors(), "");
    hintStatementEnds();
    EXPECT_EQ(captured.errors(),
              "hint: an empty line: every statement ends with a blank and ;\nhint: did you mean SHOW?\n");
}

TEST(Hints, ReplayedLinesGiveNoneButTheOpenTellsOfASecondRelation) {
    CapturedHints captured;
    {
        HintReplay replay("db.txt", 2);
        replay.atLine(1);
        hint(Hint::EmptyLine);
        hint(Hint::SecondRelation, {"X"});
        hintStatementEnds();
        EXPECT_EQ(captured.errors(), "");
    }
    hintStatementEnds();
    EXPECT_EQ(captured.errors(),
              "hint: X now names two relations: SHOW and expressions use the first, CLOSE X removes both\n");
}

TEST(Hints, ASaveAfterAStoppedOpenOfTheSameNameSaysTheFileHoldsOnlyThePartReplayed) {
    CapturedHints captured;
    {
        HintReplay replay("db.txt", 0);
        replay.atLine(1);
        replay.interrupted();
    }
    hintSaved("other.txt");
    hintStatementEnds();
    EXPECT_EQ(captured.errors(), "");
    hintSaved("db.txt");
    hintStatementEnds();
    EXPECT_EQ(captured.errors(),
              "hint: db.txt now holds only the part replayed: OPEN db was stopped by Ctrl-C\n");
    // Said once: the next save of that name writes what the run holds, as any save does.
    hintSaved("db.txt");
    hintStatementEnds();
    EXPECT_EQ(captured.errors(),
              "hint: db.txt now holds only the part replayed: OPEN db was stopped by Ctrl-C\n");
}

}  // namespace

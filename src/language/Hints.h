// Hints: one-line explanations on standard error for a person learning the language, of
// results the language gives without a word (an expression that matched no form, tokens left
// unread, a name used twice, ...). Standard output never changes. The evaluator and the
// statement handlers call hint() with a code and the words concerned; a statement's hints are
// given when it ends, each after standard output is flushed, or right before an exit with
// status 1. Lines replayed by OPEN give none, except the one before such an exit, which names
// the file and line. With hints off, hint() returns at once: nothing is formatted or kept.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Relation.h"
#include "Tokens.h"

// The codes of the hints, in the order of Hints.def.
enum class Hint {
#define HINT(code, text) code,
#include "Hints.def"
#undef HINT
};

// A token span's limit that names every token of it.
constexpr std::size_t kEveryToken = ~std::size_t{0};

// One word of a hint: a text, or tokens of a statement (at most a limit of them, then "...").
class HintWord {
public:
    HintWord(std::string_view word) : text(word) {}
    HintWord(const char* word) : text(word) {}
    HintWord(const std::string& word) : text(word) {}
    // The tokens from `first` up to, not including, `end`, at most `most` of them.
    HintWord(TokenCursor first, TokenCursor end, std::size_t most)
        : from(first), to(end), limit(most), span(true) {}

    // Appends the word, each text cut to 30 characters; control bytes, invalid UTF-8 and C1
    // and bidirectional controls written \xHH a byte.
    void appendTo(std::string& out) const;
    // The text of a word that is no token span.
    std::string_view plain() const { return text; }

private:
    std::string_view text;
    TokenCursor from;
    TokenCursor to;
    std::size_t limit = 0;
    bool span = false;
};

namespace hints_detail {
extern bool enabled;
extern std::size_t replayDepth;
void give(Hint code, std::initializer_list<HintWord> words);
void lineLogged(std::string_view line);
void statementEnds();
}  // namespace hints_detail

// Turns hints on or off for the run; `history`: typed lines are kept in ~/.dbms_history;
// `errorAtTerminal`: standard error is a terminal, where a hint after output that did not end
// its line begins with a line end.
void setHints(bool on, bool history, bool errorAtTerminal);
inline bool hintsOn() { return hints_detail::enabled; }
// Whether hints are on for the line being read: replayed lines give none, so work that only
// prepares a hint is skipped there.
inline bool hintsForTypedLine() { return hints_detail::enabled && hints_detail::replayDepth == 0; }

// A hint for the statement being read, given when it ends.
inline void hint(Hint code, std::initializer_list<HintWord> words = {}) {
    if (hints_detail::enabled) hints_detail::give(code, words);
}
// A statement line was logged: lines typed since the last SAVE are the ones an exit loses.
inline void hintLineLogged(std::string_view line) {
    if (hints_detail::enabled) hints_detail::lineLogged(line);
}
// The statement read at the prompt has ended: its hints are given.
inline void hintStatementEnds() {
    if (hints_detail::enabled && hints_detail::replayDepth == 0) hints_detail::statementEnds();
}
// A SAVE has written the file NAME.txt.
void hintSaved(const std::string& fileName);
// CLOSE is about to remove the relations named `name` from the catalogue.
void hintClosing(const std::deque<Relation>& catalogue, std::string_view name);

// The replay of one database file, from its first line to its end, as the hints see it.
class HintReplay {
public:
    // `relations`: how many relations the catalogue holds as the replay begins.
    HintReplay(const std::string& fileName, std::size_t relations);
    ~HintReplay();
    HintReplay(const HintReplay&) = delete;
    HintReplay& operator=(const HintReplay&) = delete;

    // The replay is at this line of the file, counted from 1.
    void atLine(std::size_t number) {
        if (active) line = number;
    }
    // Ctrl-C stopped the replay.
    void interrupted();

private:
    friend struct HintReplayAccess;
    bool active;
    std::string file;
    std::size_t line = 0;
};

// For tests: the text of a hint, "hint: " included, without its line end.
std::string hintText(Hint code, std::initializer_list<HintWord> words);

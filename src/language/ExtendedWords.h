// ExtendedWords: how the extended grammar (`dbms -E`) reads text. A statement is split into
// words: blanks separate them and may be left out around ( ) , ; the comparison operators
// = != < <= > >= and the arrows <- and ->, read by longest match; "<-" is the arrow only as
// a statement's second word. A double quote begins a quoted word wherever it stands, which
// runs to the next lone quote, "" standing for one quote inside it. Any other run of
// characters is one plain word, so 2020-01-01, -3, x_1 and dir/db are single words and the
// algebra symbols + - * / are words only between blanks.
//
// StatementText gathers lines into statements: a ";" outside quotes and parentheses ends one,
// and a statement that goes on past its line's end is joined to the next line by one blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Word {
    std::string text;        // a quoted word's text without its quotes, "" made one quote
    std::size_t offset = 0;  // where the word begins in the statement
    bool quoted = false;
    bool is(std::string_view plain) const { return !quoted && text == plain; }
};

// The words of one statement. False when a quote is still open at its end; `openQuote` is then
// where that quote stands.
bool splitWords(std::string_view statement, std::vector<Word>& words, std::size_t& openQuote);

// A name as a statement writes it back: in double quotes, a quote doubled, unless it is a
// plain word that reads back as itself and is no reserved word.
std::string writtenName(std::string_view name);

// The text in double quotes, a quote inside it doubled: how a quoted word writes it.
std::string doubleQuoted(std::string_view text);

// Whether the word is reserved in the extended grammar (forms and operators).
bool isReservedWord(std::string_view word);

class StatementText {
public:
    // Adds a line: the statements it completes go into `complete`, in order. False when a
    // quote is open at the line's end: the statement it is in is dropped, and `broken` holds
    // its text so far and `quoteAt` where the quote stands in it.
    bool addLine(std::string_view line, std::vector<std::string>& complete, std::string& broken,
                 std::size_t& quoteAt);
    // Whether a statement has begun and not ended.
    bool open() const { return !pending.empty(); }
    // The statement begun and not ended, forgotten.
    std::string takeOpen();

private:
    std::string pending;
    int depth = 0;  // parentheses open in `pending`
};

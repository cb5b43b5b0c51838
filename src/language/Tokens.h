// Tokens: the words of one statement line and the one way to read them. tokenize splits a
// line at blanks; a TokenCursor reads a token list from its front and never past its end;
// readWord adds the rule every statement shares for a word it needs. Token texts are read as
// views into the list, which the caller keeps alive while the cursor is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TokenList = std::vector<std::string>;
// The words of a line as views into it; the line outlives them.
using TokenViews = std::vector<std::string_view>;

// Whether the tokenizer splits at this character.
inline bool isTokenBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The blank-separated words of the line, in order.
TokenList tokenize(const std::string& line);
// The same words as views into the line, into `words`, which is cleared first.
void tokenizeViews(std::string_view line, TokenViews& words);
// The first word of the line exactly as tokenize would split it, or an empty view.
std::string_view firstToken(std::string_view line);
// The cell text of a quoted value token (one that begins with a double quote): what lies
// between the leading quote and the last one, or everything after the leading quote when it
// is the only one.
std::string unquote(std::string_view token);
// The same text as a view into the token.
std::string_view unquotedText(std::string_view token);
// Prints "TokenList: " and a line end, then each token on a line of its own.
void displayTokenList(const TokenList& tokens);

// A read position over a token list that the caller keeps alive. Copying a cursor is cheap;
// a handler's returned cursor stands for the tokens it left unread.
class TokenCursor {
public:
    TokenCursor() : position(0), asViews(false) {}
    explicit TokenCursor(const TokenList& tokens)
        : base(tokens.data()),
          count(static_cast<std::uint32_t>(tokens.size())),
          position(0),
          asViews(false) {}
    explicit TokenCursor(const TokenViews& tokens)
        : base(tokens.data()), count(static_cast<std::uint32_t>(tokens.size())), position(0), asViews(true) {}

    bool atEnd() const { return position >= count; }
    std::size_t remaining() const { return atEnd() ? 0 : count - position; }
    // The front token, or an empty text at the end.
    std::string_view peek() const { return peekAt(0); }
    // The token `ahead` places behind the front, or an empty text past the end.
    std::string_view peekAt(std::size_t ahead) const;
    bool peekIs(std::string_view text) const { return !atEnd() && peek() == text; }
    // Consumes and returns the front token; at the end it returns an empty text.
    std::string_view take();
    // At the end, or only the statement's final ";" is left: nothing more to read as a word.
    bool atStatementEnd() const { return remaining() == 0 || (remaining() == 1 && peek() == ";"); }

private:
    // The tokens, as strings or as views: a cursor stays two words, small on the stack of a
    // deeply nested expression. A line holds far fewer than 2^31 tokens.
    const void* base = nullptr;
    std::uint32_t count = 0;
    std::uint32_t position : 31;
    std::uint32_t asViews : 1;
};

// Prints that a line could not be held in memory and is skipped, with a line end, flushed.
void reportLineTooLong();
// Prints "Syntax error! The statement ended too early." and a line end.
void reportEndedTooEarly();
// The next word of a statement into `word`. When only the final ";" or nothing is left,
// prints the ended-too-early message, consumes nothing and returns false.
bool readWord(TokenCursor& tokens, std::string_view& word);
// Whether only the final ";" or nothing is left; prints the ended-too-early message when so.
bool endsEarly(const TokenCursor& tokens);

// Reads the items of a parenthesised list whose "(" is consumed, up to its ")", which stays
// unread. Before each item `ranOut(tokens)` tells whether the tokens ran out; `item(tokens)`
// reads one item with the list's own separator rule and returns false to stop the statement.
// Returns true at the ")", false when the tokens ran out or an item stopped.
template <typename RanOut, typename Item>
bool readListItems(TokenCursor& tokens, RanOut ranOut, Item item) {
    for (;;) {
        if (ranOut(tokens)) return false;
        if (tokens.peek() == ")") return true;
        if (!item(tokens)) return false;
    }
}

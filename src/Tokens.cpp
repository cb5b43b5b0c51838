/*
 * Splits a line into words at blanks and reads them in order through a cursor. Quotes mean nothing
 * to the splitting, so a quoted text with a blank inside becomes several words. Reading past the
 * end gives an empty view; readWord checks for the statement's end first and prints the error.
 */
#include "Tokens.h"

#include <iostream>

bool isTokenBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

TokenList tokenize(const std::string& line) {
    TokenList tokens;
    const std::size_t n = line.size();
    // Counting the words first sizes the list once instead of growing it word by word.
    std::size_t words = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (!isTokenBlank(line[j]) && (j == 0 || isTokenBlank(line[j - 1]))) ++words;
    }
    tokens.reserve(words);
    std::size_t i = 0;
    while (i < n) {
        while (i < n && isTokenBlank(line[i])) ++i;
        // Blanks at the end of the line lead here; without this stop they would add an empty
        // token.
        if (i == n) break;
        std::size_t start = i;
        while (i < n && !isTokenBlank(line[i])) ++i;
        tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

std::string_view firstToken(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isTokenBlank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !isTokenBlank(line[end])) ++end;
    return line.substr(start, end - start);
}

void displayTokenList(const TokenList& tokens) {
    std::cout << "TokenList: \n";
    for (const std::string& token : tokens) std::cout << token << '\n';
}

std::string_view TokenCursor::peekAt(std::size_t ahead) const {
    if (tokens == nullptr || position + ahead >= tokens->size()) return {};
    return (*tokens)[position + ahead];
}

// At the end the position stays put, so further calls keep giving an empty view.
std::string_view TokenCursor::take() {
    std::string_view front = peek();
    if (!atEnd()) ++position;
    return front;
}

void reportEndedTooEarly() { std::cout << "Syntax error! The statement ended too early.\n"; }

bool endsEarly(const TokenCursor& tokens) {
    if (!tokens.atStatementEnd()) return false;
    reportEndedTooEarly();
    return true;
}

// On failure the message is already printed and `word` keeps its old value.
bool readWord(TokenCursor& tokens, std::string_view& word) {
    if (endsEarly(tokens)) return false;
    word = tokens.take();
    return true;
}

// The first character is dropped whatever it is, and the text ends before the last quote: "a"b"
// gives a"b. The token must not be empty, as substr(1) would throw.
std::string unquote(std::string_view token) {
    const std::string_view::size_type last = token.rfind('"');
    if (last == 0) return std::string(token.substr(1));
    return std::string(token.substr(1, last - 1));
}

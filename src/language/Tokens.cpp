#include "Tokens.h"

#include <iostream>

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
        if (i == n) break;
        std::size_t start = i;
        while (i < n && !isTokenBlank(line[i])) ++i;
        tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

namespace {

// Which bytes split words, looked up rather than compared one by one.
struct BlankTable {
    bool blank[256] = {};
    constexpr BlankTable() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) blank[static_cast<unsigned char>(c)] = true;
    }
};
constexpr BlankTable kBlanks;

inline bool blankAt(const char* at) { return kBlanks.blank[static_cast<unsigned char>(*at)]; }

}  // namespace

void tokenizeViews(std::string_view line, TokenViews& words) {
    words.clear();
    const char* at = line.data();
    const char* const end = at + line.size();
    for (;;) {
        while (at != end && blankAt(at)) ++at;
        if (at == end) return;
        const char* start = at;
        while (at != end && !blankAt(at)) ++at;
        words.emplace_back(start, static_cast<std::size_t>(at - start));
    }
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

// Out of line on purpose: inlined into the expression parser's recursive forms, these would make
// every level of a nested expression take a larger frame.
std::string_view TokenCursor::peekAt(std::size_t ahead) const {
    if (ahead >= count - position) return {};
    const std::size_t at = position + ahead;
    return asViews ? static_cast<const std::string_view*>(base)[at]
                   : std::string_view(static_cast<const std::string*>(base)[at]);
}

std::string_view TokenCursor::take() {
    std::string_view front = peek();
    if (!atEnd()) ++position;
    return front;
}

void reportLineTooLong() {
    // Shown at once: the rest of the line may keep the reader busy for long, or for good.
    std::cout << "Failure to read: the line is too long for memory and is skipped.\n" << std::flush;
}

void reportEndedTooEarly() { std::cout << "Syntax error! The statement ended too early.\n"; }

bool endsEarly(const TokenCursor& tokens) {
    if (!tokens.atStatementEnd()) return false;
    reportEndedTooEarly();
    return true;
}

bool readWord(TokenCursor& tokens, std::string_view& word) {
    if (endsEarly(tokens)) return false;
    word = tokens.take();
    return true;
}

std::string_view unquotedText(std::string_view token) {
    const std::string_view::size_type last = token.rfind('"');
    if (last == 0) return token.substr(1);
    return token.substr(1, last - 1);
}

std::string unquote(std::string_view token) { return std::string(unquotedText(token)); }

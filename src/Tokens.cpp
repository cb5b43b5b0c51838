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

void tokenizeViews(std::string_view line, TokenViews& words) {
    words.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && isTokenBlank(line[i])) ++i;
        if (i == n) break;
        const std::size_t start = i;
        while (i < n && !isTokenBlank(line[i])) ++i;
        words.push_back(line.substr(start, i - start));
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

std::string_view TokenCursor::peekAt(std::size_t ahead) const {
    if (position + ahead >= count) return {};
    return views != nullptr ? views[position + ahead] : std::string_view(texts[position + ahead]);
}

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

bool readWord(TokenCursor& tokens, std::string_view& word) {
    if (endsEarly(tokens)) return false;
    word = tokens.take();
    return true;
}

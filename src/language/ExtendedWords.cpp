#include "ExtendedWords.h"

#include <algorithm>
#include <utility>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool punctuation(char c) { return c == '(' || c == ')' || c == ',' || c == ';'; }

// Characters that may end a plain word (blanks, punctuation, a quote, the first character of an
// operator word) and characters that mean something to StatementText, by byte.
struct CharacterClasses {
    bool mayEndWord[256] = {};
    bool meansSomething[256] = {};
    CharacterClasses() {
        for (const char c : std::string_view(" \t\n\v\f\r(),;\"=!<>-"))
            mayEndWord[static_cast<unsigned char>(c)] = true;
        for (const char c : std::string_view("\"();")) meansSomething[static_cast<unsigned char>(c)] = true;
    }
};
const CharacterClasses kClasses;

bool mayEndWord(char c) { return kClasses.mayEndWord[static_cast<unsigned char>(c)]; }

// The length of the operator word at text[i], or 0. `arrow`: "<-" is read as one word there.
std::size_t operatorLength(std::string_view text, std::size_t i, bool arrow) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
        case '=':
            return 1;
        case '!':
            return next == '=' ? 2 : 0;
        case '<':
            if (next == '=') return 2;
            if (next == '-' && arrow) return 2;
            return 1;
        case '>':
            return next == '=' ? 2 : 1;
        case '-':
            return next == '>' ? 2 : 0;
        default:
            return 0;
    }
}

// Where the quoted word that begins at text[i] ends (one past its closing quote) and its text;
// npos when no quote closes it.
std::size_t quotedEnd(std::string_view text, std::size_t i, std::string& out) {
    out.clear();
    std::size_t j = i + 1;
    for (;;) {
        const std::size_t quote = text.find('"', j);
        if (quote == std::string_view::npos) return quote;
        out.append(text.substr(j, quote - j));
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            out += '"';
            j = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

const std::string_view kReserved[] = {"select",   "project",  "rename",   "intersect", "join",
                                      "semijoin", "antijoin", "distinct", "order",     "group"};

}  // namespace

bool isReservedWord(std::string_view word) {
    return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

bool splitWords(std::string_view text, std::vector<Word>& words, std::size_t& openQuote) {
    words.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (blank(c)) {
            ++i;
            continue;
        }
        const bool arrow = words.size() == 1;
        Word& word = words.emplace_back();
        word.offset = i;
        if (c == '"') {
            const std::size_t end = quotedEnd(text, i, word.text);
            if (end == std::string_view::npos) {
                words.pop_back();
                openQuote = i;
                return false;
            }
            word.quoted = true;
            i = end;
        } else if (punctuation(c)) {
            word.text.assign(1, c);
            ++i;
        } else if (const std::size_t length = operatorLength(text, i, arrow)) {
            word.text.assign(text.substr(i, length));
            i += length;
        } else {
            std::size_t end = i + 1;
            while (end < text.size()) {
                const char d = text[end];
                if (!mayEndWord(d)) {
                    ++end;
                    continue;
                }
                if (blank(d) || punctuation(d) || d == '"') break;
                if (d != '-' && operatorLength(text, end, arrow) != 0) break;
                if (d == '-' && end + 1 < text.size() && text[end + 1] == '>') break;
                ++end;
            }
            word.text.assign(text.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

std::string writtenName(std::string_view name) {
    std::vector<Word> words;
    std::size_t quote = 0;
    // A word that stands for an operator or a comparison is no name either.
    const bool symbol = name == "+" || name == "-" || name == "*" || name == "/" ||
                        operatorLength(name, 0, true) == name.size();
    const bool plain = !name.empty() && !symbol && splitWords(name, words, quote) && words.size() == 1 &&
                       !words[0].quoted && words[0].text == name && !isReservedWord(name) &&
                       name.find('"') == std::string_view::npos;
    return plain ? std::string(name) : doubleQuoted(name);
}

std::string doubleQuoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool StatementText::addLine(std::string_view line, std::vector<std::string>& complete, std::string& broken,
                            std::size_t& quoteAt) {
    // A line is joined to the statement it goes on with by one blank.
    const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) return true;
    line = line.substr(first, line.find_last_not_of(" \t\n\v\f\r") + 1 - first);
    if (!pending.empty()) pending += ' ';
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            // A quoted word runs to its lone closing quote, on this line.
            std::size_t j = i + 1;
            for (;;) {
                if (j >= line.size()) {
                    broken = pending;
                    quoteAt = broken.size();
                    broken.append(line.substr(i));
                    pending.clear();
                    depth = 0;
                    return false;
                }
                if (line[j] == '"') {
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            pending.append(line.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == ';' && depth == 0) {
            pending += ';';
            const std::size_t start = pending.find_first_not_of(" \t\n\v\f\r");
            complete.push_back(pending.substr(start == std::string::npos ? 0 : start));
            pending.clear();
            ++i;
            continue;
        }
        if (pending.empty() && blank(c)) {
            ++i;
            continue;
        }
        // The run up to the next character that means something here goes in at once.
        std::size_t j = i + 1;
        while (j < line.size() && !kClasses.meansSomething[static_cast<unsigned char>(line[j])]) ++j;
        pending.append(line.substr(i, j - i));
        i = j;
    }
    // Blanks alone begin no statement.
    if (pending.find_first_not_of(" \t\n\v\f\r") == std::string::npos) pending.clear();
    return true;
}

std::string StatementText::takeOpen() {
    std::string text;
    text.swap(pending);
    depth = 0;
    // The blank that joined the next line.
    while (!text.empty() && blank(text.back())) text.pop_back();
    return text;
}

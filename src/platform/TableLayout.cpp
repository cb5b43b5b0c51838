/*
 * Prints a relation piece by piece to std::cout and keeps no state between calls, so the caller
 * must hold the order: relation start, each column's start, cells and end, then relation end.
 */
#include "TableLayout.h"

#include <cstddef>
#include <iostream>
#include <string>

#include "OutputMode.h"
#include "ShownText.h"

namespace {
const char* const kRelationRule = "--------------------------\n";
const char* const kColumnRule = "-------------\n";

// A name, type text or cell as written: at a terminal, escaped as the grid escapes it.
void writeText(std::string_view text) {
    // Off a terminal the bytes go out raw; a text that escaping would leave unchanged is spared
    // the copy.
    if (!outputMode().terminal || shownAsItIs(text)) {
        std::cout << text;
        return;
    }
    std::string shown;
    appendShownText(shown, text);
    std::cout << shown;
}
}  // namespace

void printRelationStart(std::string_view name) {
    std::cout << kRelationRule;
    writeText(name);
    std::cout << '\n';
}

void printRelationEnd() { std::cout << kRelationRule; }

void printColumnStart(std::string_view name, std::string_view typeText) {
    std::cout << kColumnRule;
    writeText(name);
    std::cout << '\n';
    writeText(typeText);
    std::cout << "\n\n";
}

void printCell(std::string_view cell) {
    writeText(cell);
    std::cout << '\n';
}

void printCellLines(std::string_view lines) {
    if (!outputMode().terminal) {
        std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        return;
    }
    std::string shown;
    shown.reserve(lines.size());
    // Line ends are kept out of the escaping, which would show them as \x0a: a tab between "a" and
    // "b" becomes a\x09b, but the line still ends.
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        appendShownText(shown, lines.substr(start, end - start));
        // A last piece without a line end gets none added.
        if (end < lines.size()) shown += '\n';
        start = end + 1;
    }
    std::cout.write(shown.data(), static_cast<std::streamsize>(shown.size()));
}

void printColumnEnd() { std::cout << kColumnRule; }

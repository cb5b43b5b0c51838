// ShownText: texts as a terminal is shown them. A character that could be taken for a control
// is escaped as \xhh a byte and a backslash as \\; widths are counted in the columns a terminal
// gives each character (two for a wide one, none for a combining mark). The grid's cells and
// every other text that reaches a terminal go through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A cell, name or type as the grid shows it, and its width in columns.
struct GridText {
    std::string text;
    std::size_t width = 0;
};

constexpr std::size_t kGridMaxWidth = 40;

GridText gridText(std::string_view raw);

// The character that begins at byte `at` of `raw`, as escaping sees it: the `length` bytes
// it spans and, for a valid UTF-8 sequence, its code point. `escaped`: its bytes are shown
// as escapes, one a byte. That holds for a byte below 0x20, 0x7F, a byte that begins no
// valid UTF-8 sequence (a unit of its own), a C1 control (U+0080 to U+009F) and a
// bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
// Requires at < raw.size().
struct TextUnit {
    std::size_t length = 1;
    bool escaped = false;
    char32_t codePoint = 0;
};
TextUnit textUnitAt(std::string_view raw, std::size_t at);

// Whether appendShownText would append `raw` unchanged.
bool shownAsItIs(std::string_view raw);
// Appends `raw` as the grid shows it, uncut: escaped bytes as \xhh, a backslash as \\.
void appendShownText(std::string& out, std::string_view raw);

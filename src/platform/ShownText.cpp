#include "ShownText.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

namespace {

// An escaped text, and where it may be cut: after each shown character or escaped unit, with
// the width up to there (a character's display width, four per \xhh, two for \\).
struct Escaped {
    std::string text;
    std::vector<std::size_t> ends;
    std::vector<std::size_t> widths;

    void unitDone(std::size_t width) {
        ends.push_back(text.size());
        widths.push_back((widths.empty() ? 0 : widths.back()) + width);
    }
    std::size_t width() const { return widths.empty() ? 0 : widths.back(); }
};

void appendHexEscapes(std::string& out, std::string_view bytes) {
    const char* const digits = "0123456789abcdef";
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

// The length of the valid UTF-8 sequence of two or more bytes at `at`, or 0.
std::size_t utf8SequenceLength(std::string_view raw, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (raw.size() - at < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// The code point of the valid sequence of `length` bytes at `at`.
char32_t decode(std::string_view raw, std::size_t at, std::size_t length) {
    const unsigned char lead = static_cast<unsigned char>(raw[at]);
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(raw[at + i]) & 0x3F);
    }
    return code;
}

// Characters that are shown but would reach a terminal as controls: C1 controls, and the
// marks and embeddings that reorder the text around them.
bool isControlCharacter(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x61C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isPlainByte(char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }

// Display widths of characters as the C library gives them under a UTF-8 locale, made once
// for the run; the thread's locale is that one while an object lives and has measured. Where
// the locale cannot be made, and for a character the library calls unprintable, one column.
class CharacterWidths {
public:
    CharacterWidths() = default;
    ~CharacterWidths() {
        if (switched) uselocale(previous);
    }
    CharacterWidths(const CharacterWidths&) = delete;
    CharacterWidths& operator=(const CharacterWidths&) = delete;

    std::size_t of(char32_t c) {
        if (!switched) {
            static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
            if (utf8 == static_cast<locale_t>(0)) return 1;
            previous = uselocale(utf8);
            if (previous == static_cast<locale_t>(0)) return 1;
            switched = true;
        }
        const int width = wcwidth(static_cast<wchar_t>(c));
        return width < 0 ? 1 : static_cast<std::size_t>(width);
    }

private:
    bool switched = false;
    locale_t previous = static_cast<locale_t>(0);
};

Escaped escape(std::string_view raw) {
    Escaped out;
    out.text.reserve(raw.size());
    CharacterWidths widths;
    for (std::size_t at = 0; at < raw.size();) {
        const TextUnit unit = textUnitAt(raw, at);
        const std::string_view bytes = raw.substr(at, unit.length);
        at += unit.length;
        if (unit.escaped) {
            appendHexEscapes(out.text, bytes);
            out.unitDone(4 * unit.length);
        } else if (bytes[0] == '\\') {
            out.text += "\\\\";
            out.unitDone(2);
        } else if (unit.length == 1) {
            out.text += bytes[0];
            out.unitDone(1);
        } else {
            out.text += bytes;
            out.unitDone(widths.of(unit.codePoint));
        }
    }
    return out;
}

}  // namespace

TextUnit textUnitAt(std::string_view raw, std::size_t at) {
    const unsigned char byte = static_cast<unsigned char>(raw[at]);
    if (byte < 0x80) return TextUnit{1, byte < 0x20 || byte == 0x7F, byte};
    const std::size_t length = utf8SequenceLength(raw, at);
    if (length == 0) return TextUnit{1, true, 0};
    const char32_t code = decode(raw, at, length);
    return TextUnit{length, isControlCharacter(code), code};
}

bool shownAsItIs(std::string_view raw) {
    for (std::size_t at = 0; at < raw.size();) {
        if (isPlainByte(raw[at])) {
            ++at;
            continue;
        }
        const TextUnit unit = textUnitAt(raw, at);
        if (unit.escaped || unit.length == 1) return false;
        at += unit.length;
    }
    return true;
}

void appendShownText(std::string& out, std::string_view raw) {
    for (std::size_t at = 0; at < raw.size();) {
        const TextUnit unit = textUnitAt(raw, at);
        const std::string_view bytes = raw.substr(at, unit.length);
        at += unit.length;
        if (unit.escaped) {
            appendHexEscapes(out, bytes);
        } else if (bytes[0] == '\\') {
            out += "\\\\";
        } else {
            out += bytes;
        }
    }
}

GridText gridText(std::string_view raw) {
    // Most texts are short and plain.
    if (raw.size() <= kGridMaxWidth && std::all_of(raw.begin(), raw.end(), isPlainByte)) {
        return GridText{std::string(raw), raw.size()};
    }
    Escaped escaped = escape(raw);
    if (escaped.width() <= kGridMaxWidth) {
        const std::size_t width = escaped.width();
        return GridText{std::move(escaped.text), width};
    }
    // Whole characters and escapes up to 37 columns, then "...".
    std::size_t units = 0;
    while (units < escaped.ends.size() && escaped.widths[units] <= kGridMaxWidth - 3) ++units;
    const std::size_t kept = units == 0 ? 0 : escaped.widths[units - 1];
    std::string text = escaped.text.substr(0, units == 0 ? 0 : escaped.ends[units - 1]);
    text += "...";
    return GridText{std::move(text), kept + 3};
}

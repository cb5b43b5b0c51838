/*
 * Draws a tree of lines depth first, and decides from the environment whether box-drawing
 * characters suit the locale. The caller passes that choice to the drawing as a flag.
 */
#include "PlanDrawing.h"

#include <cstdlib>
#include <string_view>

namespace {

struct Strokes {
    const char* branch;   // an operand with more below it
    const char* last;     // the last operand
    const char* through;  // under an operand with more below it
    const char* empty;    // under the last operand
};

// Each stroke is three characters wide, so siblings line up at every depth.
const Strokes kBoxes{"\u251c\u2500 ", "\u2514\u2500 ", "\u2502  ", "   "};
const Strokes kAscii{"|- ", "`- ", "|  ", "   "};

void draw(const std::vector<PlanLine>& lines, std::size_t at, const std::string& indent,
          const Strokes& strokes, std::string& out) {
    // The line at `at` is already written by the caller; only what lies below it is added. The
    // operands must form no cycle, or the recursion would not end.
    const std::vector<std::size_t>& operands = lines[at].operands;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const bool last = i + 1 == operands.size();
        out += indent;
        out += last ? strokes.last : strokes.branch;
        out += lines[operands[i]].text;
        out += '\n';
        draw(lines, operands[i], indent + (last ? strokes.empty : strokes.through), strokes, out);
    }
}

bool namesUtf8(std::string_view name) {
    std::string lowered;
    for (const char c : name) {
        // Dropping both separators and the case lets "en_US.UTF-8" become "enus.utf8", which
        // matches.
        if (c != '-' && c != '_') lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lowered.find("utf8") != std::string::npos;
}

}  // namespace

std::string drawPlan(const std::vector<PlanLine>& lines, std::size_t top, bool boxDrawing) {
    std::string out = lines[top].text + "\n";
    draw(lines, top, "", boxDrawing ? kBoxes : kAscii, out);
    return out;
}

bool localeIsUtf8() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and not empty decides alone: LC_ALL=C gives false even
        // when LANG names UTF-8.
        if (value != nullptr && *value != '\0') return namesUtf8(value);
    }
    return false;
}

#include "TableLayout.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "Attribute.h"
#include "Grid.h"
#include "OutputMode.h"
#include "Relation.h"

namespace {
const char* const kRelationRule = "--------------------------\n";
const char* const kColumnRule = "-------------\n";
// Relations of up to this many columns find each cell from the start of its row.
constexpr std::size_t kNarrow = 8;

// A name, type text or cell as written: at a terminal, escaped as the grid escapes it.
void writeText(std::string_view text) {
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
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        appendShownText(shown, lines.substr(start, end - start));
        if (end < lines.size()) shown += '\n';
        start = end + 1;
    }
    std::cout.write(shown.data(), static_cast<std::streamsize>(shown.size()));
}

void printColumnEnd() { std::cout << kColumnRule; }

void printColumn(const Attribute& column) {
    printColumnStart(column.nameRef(), column.typeText());
    for (std::size_t i = 0; i < column.cellCount(); ++i) printCell(column.cellRef(i));
    printColumnEnd();
}

void printRelation(const Relation& relation) {
    printRelationStart(relation.nameRef());
    const std::vector<Attribute>& columns = relation.attributesRef();
    if (!relation.isCompact() || columns.size() <= kNarrow) {
        for (const Attribute& column : columns) printColumn(column);
        printRelationEnd();
        return;
    }
    // A wide relation is printed with a read position in every row, so that each cell is
    // found in one step rather than by walking the row from its start.
    const RowStore& rows = relation.rowsRef();
    std::vector<const char*> next(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) next[row] = rows.rowStart(row);
    for (const Attribute& column : columns) {
        printColumnStart(column.nameRef(), column.typeText());
        for (const char*& at : next) {
            const std::size_t length = RowStore::readLength(at);
            printCell(std::string_view(at, length));
            at += length;
        }
        printColumnEnd();
    }
    printRelationEnd();
}

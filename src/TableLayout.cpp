#include "TableLayout.h"

#include <cstddef>
#include <iostream>
#include <vector>

#include "Attribute.h"
#include "Relation.h"

namespace {
const char* const kRelationRule = "--------------------------\n";
const char* const kColumnRule = "-------------\n";
// Relations of up to this many columns find each cell from the start of its row.
constexpr std::size_t kNarrow = 8;
}  // namespace

void printRelationStart(std::string_view name) { std::cout << kRelationRule << name << '\n'; }

void printRelationEnd() { std::cout << kRelationRule; }

void printColumnStart(std::string_view name, std::string_view typeText) {
    std::cout << kColumnRule << name << '\n' << typeText << "\n\n";
}

void printCell(std::string_view cell) { std::cout << cell << '\n'; }

void printCellLines(std::string_view lines) {
    std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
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

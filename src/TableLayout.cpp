#include "TableLayout.h"

#include <iostream>

#include "Attribute.h"
#include "Relation.h"

namespace {
const char* const kRelationRule = "--------------------------\n";
const char* const kColumnRule = "-------------\n";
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
    for (const std::string& cell : column.cellsRef()) printCell(cell);
    printColumnEnd();
}

void printRelation(const Relation& relation) {
    printRelationStart(relation.nameRef());
    for (const Attribute& column : relation.attributesRef()) printColumn(column);
    printRelationEnd();
}

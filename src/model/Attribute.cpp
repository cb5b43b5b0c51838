#include "Attribute.h"

#include <cassert>
#include <cstddef>
#include <utility>

#include "TableLayout.h"

Attribute::Attribute() : key(false), varcharSize(0) {}

Attribute::Attribute(std::string columnName, std::string typeName, bool keyColumn)
    : name(std::move(columnName)), type(std::move(typeName)), key(keyColumn), varcharSize(20) {}

Attribute::Attribute(std::string columnName, std::string typeName, bool keyColumn, int varcharLength)
    : name(std::move(columnName)), type(std::move(typeName)), key(keyColumn), varcharSize(varcharLength) {}

Attribute::Attribute(const Attribute& other)
    : name(other.name), type(other.type), key(other.key), varcharSize(other.varcharSize) {
    if (other.rows == nullptr) {
        values = other.values;
        return;
    }
    values.reserve(other.cellCount());
    for (std::size_t i = 0; i < other.cellCount(); ++i) values.emplace_back(other.cellRef(i));
}

Attribute& Attribute::operator=(const Attribute& other) {
    if (this != &other) *this = Attribute(other);
    return *this;
}

// Out of line on purpose: inlined, the reading of a compact row would enlarge the frame of
// every function that reads a cell, the evaluator's recursive forms among them.
std::string_view Attribute::cellRef(std::size_t index) const {
    return rows != nullptr ? rows->cell(index, column) : std::string_view(values[index]);
}

std::size_t Attribute::cellCount() const { return rows != nullptr ? rows->size() : values.size(); }

void Attribute::addCell(std::string cell) {
    assert(rows == nullptr);
    values.push_back(std::move(cell));
}

void Attribute::addCells(const Attribute& source) {
    assert(rows == nullptr);
    if (&source != this) {
        values.reserve(values.size() + source.cellCount());
        for (std::size_t i = 0; i < source.cellCount(); ++i) values.emplace_back(source.cellRef(i));
        return;
    }
    // Doubling this very attribute: make room first, so that no cell moves while it is read.
    const std::size_t count = values.size();
    values.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) values.push_back(values[i]);
}

void Attribute::removeCell(int index) {
    assert(rows == nullptr && index >= 0 && static_cast<std::size_t>(index) < values.size());
    values.erase(values.begin() + index);
}

void Attribute::addCells(const Attribute& source, const std::vector<std::size_t>& indexes) {
    // Room first, so that no cell moves while it is read, even when the source is this attribute.
    assert(rows == nullptr);
    values.reserve(values.size() + indexes.size());
    for (std::size_t index : indexes) values.emplace_back(source.cellRef(index));
}

std::string Attribute::operator[](int index) const {
    assert(index >= 0 && static_cast<std::size_t>(index) < cellCount());
    return std::string(cellRef(static_cast<std::size_t>(index)));
}

std::vector<std::string> Attribute::getValues() const {
    if (rows == nullptr) return values;
    std::vector<std::string> copy;
    copy.reserve(cellCount());
    for (std::size_t i = 0; i < cellCount(); ++i) copy.emplace_back(cellRef(i));
    return copy;
}

std::string Attribute::typeText() const {
    if (type == "VARCHAR") return type + "(" + std::to_string(varcharSize) + ")";
    return type;
}

void Attribute::display() const {
    printColumnStart(nameRef(), typeText());
    for (std::size_t i = 0; i < cellCount(); ++i) printCell(cellRef(i));
    printColumnEnd();
}

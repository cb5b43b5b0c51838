#include "Attribute.h"

#include <cassert>
#include <utility>

#include "TableLayout.h"

Attribute::Attribute() : key(false), varcharSize(0) {}

Attribute::Attribute(std::string name, std::string type, bool key)
    : name(std::move(name)), type(std::move(type)), key(key), varcharSize(20) {}

Attribute::Attribute(std::string name, std::string type, bool key, int varcharSize)
    : name(std::move(name)), type(std::move(type)), key(key), varcharSize(varcharSize) {}

void Attribute::addCell(std::string cell) { values.push_back(std::move(cell)); }

void Attribute::addCells(const Attribute& source) {
    if (&source != this) {
        values.insert(values.end(), source.values.begin(), source.values.end());
        return;
    }
    // Doubling this very attribute: make room first, so that no cell moves while it is read.
    const std::size_t count = values.size();
    values.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) values.push_back(values[i]);
}

void Attribute::removeCell(int index) {
    assert(index >= 0 && static_cast<std::size_t>(index) < values.size());
    values.erase(values.begin() + index);
}

void Attribute::addCells(const Attribute& source, const std::vector<std::size_t>& indexes) {
    // Room first, so that no cell moves while it is read, even when the source is this attribute.
    values.reserve(values.size() + indexes.size());
    for (std::size_t index : indexes) values.push_back(source.values[index]);
}

std::string Attribute::operator[](int index) const {
    assert(index >= 0 && static_cast<std::size_t>(index) < values.size());
    return values[static_cast<std::size_t>(index)];
}

std::vector<std::string> Attribute::getValues() const { return values; }

std::string Attribute::typeText() const {
    if (type == "VARCHAR") return type + "(" + std::to_string(varcharSize) + ")";
    return type;
}

void Attribute::display() const { printColumn(*this); }

/*
 * Keeps a relation as a list of attributes, where a row is made of the cells that stand at the
 * same index in each of them. Methods on whole rows therefore visit the columns in turn, and those
 * that add rows look at the column count before touching the first column, so that all columns
 * stay equally long. Inserting rows with the wrong number of cells prints a message and changes
 * nothing, while the append methods only assert the count. Lookup by name goes through
 * findAttribute and falls back on a shared placeholder.
 */
#include "Relation.h"

#include <cassert>
#include <iostream>
#include <utility>

#include "TableLayout.h"

Relation::Relation(std::string name) : tableName(std::move(name)) {}

Relation::Relation(std::string name, std::vector<Attribute> attributes)
    : tableName(std::move(name)), attributes(std::move(attributes)) {}

void Relation::insertAttributes(std::vector<Attribute> more) {
    for (Attribute& attribute : more) {
        attributes.push_back(std::move(attribute));
    }
}

// Returns a copy, so changing the result leaves the relation as it is; getAttributeByName gives
// access to the attribute itself.
Attribute Relation::operator[](int index) const {
    assert(index >= 0 && index < getSize());
    return attributes[static_cast<std::size_t>(index)];
}

// The row is not checked here: the caller keeps it at or above 0, since a negative int would turn
// into a huge index in the cast.
std::vector<std::string> Relation::getTuple(int row) const {
    std::vector<std::string> tuple;
    tuple.reserve(attributes.size());
    for (const Attribute& attribute : attributes) {
        tuple.push_back(attribute.cellRef(static_cast<std::size_t>(row)));
    }
    return tuple;
}

std::vector<std::string> Relation::getAttributeNames() const {
    std::vector<std::string> names;
    names.reserve(attributes.size());
    for (const Attribute& attribute : attributes) {
        names.push_back(attribute.getName());
    }
    return names;
}

// Gives the number of attributes when no name matches, so a caller must compare the result before
// indexing. The first match wins: with attributes a, b, b, looking for b gives 1 and looking for c
// gives 3.
std::size_t Relation::findAttribute(const std::string& name) const {
    std::size_t i = 0;
    while (i < attributes.size() && attributes[i].nameRef() != name) ++i;
    return i;
}

Attribute& Relation::missingAttribute() {
    std::cout << "Failure to return: the requested attribute does not exist.";
    // A fresh placeholder for every failed lookup, so that changing it changes nothing else.
    static Attribute placeholder;
    // The object is shared by all failed lookups, so a reference kept from an earlier one is reset
    // here too.
    placeholder = Attribute();
    return placeholder;
}

// The reference points into the attribute vector: adding attributes may move them and leave it
// dangling.
Attribute& Relation::getAttributeByName(const std::string& name) {
    std::size_t i = findAttribute(name);
    return i < attributes.size() ? attributes[i] : missingAttribute();
}

const Attribute& Relation::getAttributeByName(const std::string& name) const {
    std::size_t i = findAttribute(name);
    return i < attributes.size() ? attributes[i] : missingAttribute();
}

// Works by position, so it also reaches an attribute whose name an earlier one shares, which a
// lookup by name would not find.
void Relation::renameAttributeAt(std::size_t index, std::string newName) {
    assert(index < attributes.size());
    attributes[index].setName(std::move(newName));
}

// For an unknown name the message is printed and only the placeholder gets the new name; the
// relation stays unchanged.
void Relation::renameAttribute(const std::string& current, std::string newName) {
    getAttributeByName(current).setName(std::move(newName));
}

void Relation::display() const { printRelation(*this); }

void Relation::insertTuple(std::vector<std::string> tuple) {
    if (tuple.size() != attributes.size()) {
        std::cout << "Failure to insert: the sizes do not match.";
        return;
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        attributes[i].addCell(std::move(tuple[i]));
    }
}

void Relation::insertRow(const std::vector<std::string_view>& tuple) {
    if (tuple.size() != attributes.size()) {
        std::cout << "Failure to insert: the sizes do not match.";
        return;
    }
    // Each view is copied into a string of its own, so the text behind the views may go away
    // afterwards.
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCell(std::string(tuple[i]));
}

void Relation::insertFromRelation(const Relation& other) {
    if (other.attributes.size() != attributes.size()) {
        std::cout << "Failure to insert: the sizes do not match.";
        return;
    }
    // Names are compared position by position, so the same names in another order are refused. All
    // are checked before the first cell is added, which keeps a late mismatch from leaving some
    // columns longer than others.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].nameRef() != other.attributes[i].nameRef()) {
            std::cout << "Failure to insert: the attributes do not match.";
            return;
        }
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCells(other.attributes[i]);
}

void Relation::removeTuple(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount()) {
        std::cout << "Failure to delete: the requested index is out of bounds.\n";
        return;
    }
    for (Attribute& attribute : attributes) {
        attribute.removeCell(row);
    }
}

// Checks the attribute index only; the row is handed to removeCell as given.
void Relation::removeFromTuple(int attributeIndex, int row) {
    if (attributeIndex < 0 || attributeIndex >= getSize()) {
        std::cout << "Failure to delete: the requested index is out of bounds.\n";
        return;
    }
    attributes[static_cast<std::size_t>(attributeIndex)].removeCell(row);
}

// Compares cell texts by position and ignores attribute names and types. Both row numbers must be
// valid.
bool Relation::rowEquals(std::size_t row, const Relation& other, std::size_t otherRow) const {
    if (attributes.size() != other.attributes.size()) return false;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].cellRef(row) != other.attributes[i].cellRef(otherRow)) return false;
    }
    return true;
}

// Unlike insertFromRelation, this does not compare names. The equal column count is a
// precondition: with asserts switched off, a source with fewer columns would be read past its end.
void Relation::appendRowFrom(const Relation& source, std::size_t row) {
    assert(source.attributes.size() == attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        attributes[i].addCell(source.attributes[i].cellRef(row));
    }
}

void Relation::appendRowsFrom(const Relation& source) {
    assert(source.attributes.size() == attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCells(source.attributes[i]);
}

void Relation::appendRowsFrom(const Relation& source, const std::vector<std::size_t>& rows) {
    assert(source.attributes.size() == attributes.size());
    // Column by column, so that each column is written in order.
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCells(source.attributes[i], rows);
}

void Relation::reserveRows(std::size_t rows) {
    for (Attribute& attribute : attributes) attribute.reserve(rows);
}

// Builds each column anew from its name, type, key flag and varchar size instead of copying the
// attribute, which would bring its cells along.
Relation Relation::withoutRows(std::string name) const {
    std::vector<Attribute> columns;
    columns.reserve(attributes.size());
    for (const Attribute& attribute : attributes) {
        columns.emplace_back(attribute.getName(), attribute.getType(), attribute.isKey(),
                             attribute.getVarcharSize());
    }
    return Relation(std::move(name), std::move(columns));
}

// Attribute: one column of a relation: its name, type, key flag, VARCHAR length and cells,
// which are texts. An attribute of a relation whose rows are compact holds no cells of its
// own and reads them from the relation's RowStore; any other attribute (one standing alone, a
// copy, one of a relation that keeps its cells per attribute) holds its own. A plain value
// class: a copy holds copies of the cells, wherever its source reads them from. operator[] and
// the get* operations return copies; the *Ref accessors lend read access to what is stored,
// valid until the attribute or its relation changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "RowStore.h"

class Relation;

class Attribute {
public:
    // Empty name and type, no key, VARCHAR length 0, no cells.
    Attribute();
    // VARCHAR length 20, no cells.
    Attribute(std::string name, std::string type, bool key);
    Attribute(std::string name, std::string type, bool key, int varcharSize);

    // Copied by value on purpose: a copy holds its own cells.
    Attribute(const Attribute& other);
    Attribute(Attribute&&) noexcept = default;
    Attribute& operator=(const Attribute& other);
    Attribute& operator=(Attribute&&) noexcept = default;

    // addCell, addCells and removeCell require an attribute that holds its own cells.
    void addCell(std::string cell);
    // Appends copies of every cell of another attribute (which may be this one).
    void addCells(const Attribute& source);
    // Appends copies of the given cells of an attribute (which may be this one), in the given order.
    void addCells(const Attribute& source, const std::vector<std::size_t>& indexes);
    // Requires 0 <= index < getSize().
    void removeCell(int index);
    // Copy of the cell; requires 0 <= index < getSize().
    std::string operator[](int index) const;
    // The cell's text, valid until the attribute or its relation changes; requires index < getSize().
    std::string_view cellRef(std::size_t index) const;
    std::vector<std::string> getValues() const;

    std::string getName() const { return name; }
    const std::string& nameRef() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    std::string getType() const { return type; }
    const std::string& typeRef() const { return type; }
    int getVarcharSize() const { return varcharSize; }
    bool isKey() const { return key; }
    // The cell count.
    int getSize() const { return static_cast<int>(cellCount()); }
    std::size_t cellCount() const;

    // Prints the column block (dashes, name, type line, cells, dashes) without flushing.
    void display() const;
    // The type as listed and displayed: the type text, with "(length)" only for exactly "VARCHAR".
    std::string typeText() const;
    // Removes every cell the attribute holds itself; name, type, key flag and VARCHAR length
    // stay. Cells read from a relation's rows are the relation's.
    void clearAllValues() { values.clear(); }
    // Makes room for that many cells of its own.
    void reserve(std::size_t cellCount) { values.reserve(cellCount); }

private:
    friend class Relation;
    // The same name, type, key flag and VARCHAR length, without cells.
    Attribute withoutCells() const { return Attribute(name, type, key, varcharSize); }
    // Reads its cells from column `index` of `store` from now on; nullptr: from its own.
    void readFrom(const RowStore* store, std::size_t index) {
        rows = store;
        column = index;
    }

    std::vector<std::string> values;
    std::string name;
    std::string type;
    bool key;
    int varcharSize;
    const RowStore* rows = nullptr;
    std::size_t column = 0;
};

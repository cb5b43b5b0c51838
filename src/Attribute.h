// Attribute: one column of a relation, owning its cells as text.
// A plain value class: copying copies every cell. operator[] and the get* operations
// return copies; the *Ref accessors lend read access to what is stored, valid until it changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class Attribute {
public:
    // Empty name and type, no key, VARCHAR length 0, no cells.
    Attribute();
    // VARCHAR length 20, no cells.
    Attribute(std::string name, std::string type, bool key);
    Attribute(std::string name, std::string type, bool key, int varcharSize);

    // Copied and moved by value on purpose.
    Attribute(const Attribute&) = default;
    Attribute(Attribute&&) noexcept = default;
    Attribute& operator=(const Attribute&) = default;
    Attribute& operator=(Attribute&&) noexcept = default;

    void addCell(std::string cell);
    // Appends copies of every cell of another attribute (which may be this one).
    void addCells(const Attribute& source);
    // Appends copies of the given cells of an attribute (which may be this one), in the given order.
    void addCells(const Attribute& source, const std::vector<std::size_t>& indexes);
    // Requires 0 <= index < getSize().
    void removeCell(int index);
    // Copy of the cell; requires 0 <= index < getSize().
    std::string operator[](int index) const;
    const std::string& cellRef(std::size_t index) const { return values[index]; }
    const std::vector<std::string>& cellsRef() const { return values; }
    std::vector<std::string> getValues() const;

    std::string getName() const { return name; }
    const std::string& nameRef() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    std::string getType() const { return type; }
    const std::string& typeRef() const { return type; }
    int getVarcharSize() const { return varcharSize; }
    bool isKey() const { return key; }
    // The cell count.
    int getSize() const { return static_cast<int>(values.size()); }

    // Prints the column block (dashes, name, type line, cells, dashes) without flushing.
    void display() const;
    // The type as listed and displayed: the type text, with "(length)" only for exactly "VARCHAR".
    std::string typeText() const;
    // Removes every cell; name, type, key flag and VARCHAR length stay.
    void clearAllValues() { values.clear(); }
    void reserve(std::size_t cellCount) { values.reserve(cellCount); }

private:
    std::vector<std::string> values;
    std::string name;
    std::string type;
    bool key;
    int varcharSize;
};

// Helpers shared by the unit tests: capturing standard output, and building and reading
// small relations row by row.
#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

using Rows = std::vector<std::vector<std::string>>;

// Everything written to std::cout while the object lives, instead of the terminal.
class CoutCapture {
public:
    CoutCapture() : saved(std::cout.rdbuf(buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(saved); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string text() const { return buffer.str(); }
    // The text so far, which is then forgotten.
    std::string take() {
        std::string seen = buffer.str();
        buffer.str("");
        return seen;
    }

private:
    std::ostringstream buffer;
    std::streambuf* saved;
};

// What the relation prints with display.
inline std::string displayed(const Relation& relation) {
    CoutCapture out;
    relation.display();
    return out.text();
}

// A relation with VARCHAR(20) columns of these names holding these rows.
inline Relation makeRelation(const std::string& name, const std::vector<std::string>& columns,
                             const Rows& rows = {}) {
    std::vector<Attribute> attributes;
    for (const std::string& column : columns) attributes.emplace_back(column, "VARCHAR", false);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCell(row.at(i));
    }
    return Relation(name, attributes);
}

// The rows of a relation, each in attribute order.
inline Rows rowsOf(const Relation& relation) {
    Rows rows;
    for (std::size_t row = 0; row < relation.rowCount(); ++row) {
        rows.push_back(relation.getTuple(static_cast<int>(row)));
    }
    return rows;
}

// Every attribute's cell count, in attribute order.
inline std::vector<int> cellCounts(const Relation& relation) {
    std::vector<int> counts;
    for (const Attribute& attribute : relation.getAttributes()) counts.push_back(attribute.getSize());
    return counts;
}

// Everything a relation holds, as text: its name, then per attribute its name, type, key
// flag, VARCHAR length and cells. Two relations are alike when their descriptions are equal.
inline std::string describe(const Relation& relation) {
    std::ostringstream out;
    out << "relation '" << relation.getTableName() << "' (" << relation.getSize() << " attributes)\n";
    for (const Attribute& attribute : relation.getAttributes()) {
        out << "  '" << attribute.getName() << "' " << attribute.getType()
            << (attribute.isKey() ? " key" : "") << " varchar " << attribute.getVarcharSize() << ":";
        for (const std::string& cell : attribute.getValues()) out << " '" << cell << "'";
        out << "\n";
    }
    return out.str();
}

// Whether a failed allocation reaches the program as std::bad_alloc: AddressSanitizer and
// valgrind end a program whose allocation fails instead of reporting it.
inline bool allocationFailuresReachTheProgram() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
}

// Whether the program's own allocation functions, which hold statements to the memory budget,
// are the ones in use: valgrind puts its own in their place.
inline bool allocationsHeldToTheBudget() {
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
}

constexpr std::size_t kTooLargeToCrossRows = std::size_t{1} << 21;

// Appends "Big" and "Wide", one INTEGER column of two million rows each: their product would
// hold four trillion rows, which the address space refuses at once.
inline void addRelationsTooLargeToCross(DBEngine& engine) {
    for (const char* name : {"Big", "Wide"}) {
        Attribute column(std::string(name) + "Cell", "INTEGER", false);
        column.reserve(kTooLargeToCrossRows);
        for (std::size_t i = 0; i < kTooLargeToCrossRows; ++i) column.addCell(std::to_string(i % 1000));
        engine.createTable(name, {column});
    }
}

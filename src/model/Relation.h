// Relation: a named table, an ordered list of attributes. Row i is the cell at index i of
// every attribute. A plain value class: a copy never changes with its source. The rows are
// kept compactly in a RowStore, shared with copies until either side changes, and the
// attributes read their cells from it. A change to the cells of a single attribute
// (getAttributeByName, removeFromTuple, uneven insertAttributes) moves the cells into the
// attributes themselves; they stay there until insertAttributes leaves every attribute
// holding as many cells. Adding a row either adds it or throws std::bad_alloc and leaves the
// relation as it was. getAttributeByName returns a reference to the stored attribute. Every
// get* operation copies; the *Ref accessors lend read access to what is stored, valid until
// it changes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"
#include "RowStore.h"

class Relation {
public:
    explicit Relation(std::string name);
    Relation(std::string name, std::vector<Attribute> attributes);

    // Copied and moved by value on purpose; a copy shares the rows until either changes.
    Relation(const Relation& other);
    Relation(Relation&& other) noexcept;
    Relation& operator=(const Relation& other);
    Relation& operator=(Relation&& other) noexcept;
    // Out of line: every frame that holds a relation would otherwise inline the rows' release.
    ~Relation();

    // Appends the attributes behind the existing ones.
    void insertAttributes(std::vector<Attribute> more);

    std::string getTableName() const { return tableName; }
    const std::string& nameRef() const { return tableName; }
    void setTableName(std::string name) { tableName = std::move(name); }

    // Copy of the attribute; requires 0 <= index < getSize().
    Attribute operator[](int index) const;
    // The cells of one row in attribute order; requires 0 <= row < rowCount().
    std::vector<std::string> getTuple(int row) const;
    std::vector<Attribute> getAttributes() const { return attributes; }
    const std::vector<Attribute>& attributesRef() const { return attributes; }
    // The attribute at that position takes the new name; requires index < getSize().
    void renameAttributeAt(std::size_t index, std::string newName);
    std::vector<std::string> getAttributeNames() const;

    // The first attribute of that name. A missing name prints
    // "Failure to return: the requested attribute does not exist." without a line end and
    // yields a fresh placeholder attribute without cells that belongs to no relation.
    Attribute& getAttributeByName(const std::string& name);
    const Attribute& getAttributeByName(const std::string& name) const;
    // The attribute found by getAttributeByName(current) takes the new name.
    void renameAttribute(const std::string& current, std::string newName);

    // The number of attributes.
    int getSize() const { return static_cast<int>(attributes.size()); }
    // The cell count of the first attribute; 0 without attributes.
    std::size_t rowCount() const { return attributes.empty() ? 0 : attributes.front().cellCount(); }
    // One cell; requires row < rowCount() and column < getSize().
    std::string_view cell(std::size_t row, std::size_t column) const {
        return attributes[column].cellRef(row);
    }

    // Prints the relation column by column, without flushing.
    void display() const;

    // Appends one row; a tuple of the wrong length prints
    // "Failure to insert: the sizes do not match." without a line end and changes nothing.
    // Out of memory: throws std::bad_alloc, changing nothing (so do insertRow, appendRowFrom
    // and appendEncodedRow).
    void insertTuple(std::vector<std::string> tuple);
    // The same for cell texts that the caller keeps alive during the call.
    void insertRow(const std::vector<std::string_view>& tuple);
    // Appends every row of a relation with the same attribute names in the same order.
    void insertFromRelation(const Relation& other);
    // Removes one row from every attribute; a row out of range prints
    // "Failure to delete: the requested index is out of bounds." and a line end.
    void removeTuple(int row);
    // Removes one cell from one attribute; only the attribute index is checked.
    void removeFromTuple(int attributeIndex, int row);
    // Removes the last row, as undoing the insert that added it; O(1) amortised, never throws.
    // Requires rowCount() > 0. Per attribute, every attribute that holds a cell loses its last.
    void removeLastRow() noexcept;

    // Whether the rows are kept compactly; false once one attribute's cells changed alone.
    bool isCompact() const { return !columnar(); }
    // The compact rows; requires isCompact().
    const RowStore& rowsRef() const;
    // A copy whose rows are kept compactly (cells missing from a shorter attribute read as
    // empty texts).
    Relation compacted() const;

    // Whether row `row` of this relation equals row `otherRow` of `other` cell by cell.
    bool rowEquals(std::size_t row, const Relation& other, std::size_t otherRow) const;
    // Appends row `row` of `source`, which has as many attributes as this relation.
    void appendRowFrom(const Relation& source, std::size_t row);
    // Appends every row of `source`, which has as many attributes.
    void appendRowsFrom(const Relation& source);
    // Appends the given rows of `source`, which has as many attributes, in the given order.
    void appendRowsFrom(const Relation& source, const std::vector<std::size_t>& rows);
    // Appends an encoded row, or two encoded rows joined, of as many cells as attributes.
    void appendEncodedRow(std::string_view encoded, std::string_view more = {});
    // A relation of that name with copies of these columns holding no cells.
    Relation withoutRows(std::string name) const;
    // Where the attributes hold their own cells, makes room for that many in each; compact
    // rows grow chunk by chunk and need no room made.
    void reserveRows(std::size_t rows);

private:
    // The index of the first attribute of that name, or getSize() when none bears it.
    std::size_t findAttribute(const std::string& name) const;
    static Attribute& missingAttribute();
    // The compact rows, made when first needed.
    RowStore& rows();
    bool columnar() const { return store != nullptr && store->perAttribute; }
    static std::unique_ptr<RowStore> perAttributeStore();
    // Points every attribute at the rows, or at its own cells.
    void bind();
    // Moves every cell into the attributes' own cells, for good.
    void toColumns();
    // Moves the attributes' own cells into compact rows, when every attribute holds as many.
    void toRowsIfEven();
    // Appends one cell to every attribute's own cells, all or none.
    void addCellsPerAttribute(const std::string_view* cells);

    std::string tableName;
    std::vector<Attribute> attributes;
    // The compact rows; none until the first row, so that a relation without rows stays small.
    // A relation whose cells are kept per attribute holds an empty store marked so.
    std::unique_ptr<RowStore> store;
};

/*
 * Keeps a table's rows in one of two forms and moves between them as operations need. In the
 * compact form a RowStore holds the encoded rows and each attribute reads its column through a
 * pointer to it; in the per-attribute form each attribute owns its cells and the store is only a
 * marker. Operations first ask columnar() which form holds, then work on the store or on the
 * attributes' own vectors. Code that replaces the store or the attributes must call bind()
 * afterwards, or attributes would read from the wrong place.
 */
#include "Relation.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <utility>

#include "TableLayout.h"

Relation::Relation(std::string name) : tableName(std::move(name)) {}

// Starts in the per-attribute form because the given attributes bring their own cells, and
// toRowsIfEven() acts only on that form. Columns of 3, 3 and 3 cells end up compact; 3, 3 and 2
// stay per attribute.
Relation::Relation(std::string name, std::vector<Attribute> columns)
    : tableName(std::move(name)), attributes(std::move(columns)), store(perAttributeStore()) {
    for (Attribute& attribute : attributes) {
        // The cells move into this relation's rows from the attributes' own: one that still
        // reads another relation's rows takes copies of its cells first.
        if (attribute.rows != nullptr) attribute = Attribute(attribute);
    }
    toRowsIfEven();
}

// The store is initialised before the body runs, so columnar() already answers for the new
// relation. The final bind() points the attributes at this relation's own RowStore rather than at
// none.
Relation::Relation(const Relation& other)
    : tableName(other.tableName), store(other.store ? std::make_unique<RowStore>(*other.store) : nullptr) {
    attributes.reserve(other.attributes.size());
    for (const Attribute& attribute : other.attributes) {
        // Compact rows are shared; only the attributes' own cells are copied.
        attributes.push_back(columnar() ? attribute : attribute.withoutCells());
    }
    bind();
}

Relation::Relation(Relation&& other) noexcept
    : tableName(std::move(other.tableName)),
      attributes(std::move(other.attributes)),
      store(std::move(other.store)) {
    bind();
}

Relation::~Relation() = default;

Relation& Relation::operator=(const Relation& other) {
    // The copy is complete before anything here is replaced, so running out of memory while
    // copying leaves this relation as it was.
    if (this != &other) *this = Relation(other);
    return *this;
}

Relation& Relation::operator=(Relation&& other) noexcept {
    tableName = std::move(other.tableName);
    attributes = std::move(other.attributes);
    store = std::move(other.store);
    bind();
    return *this;
}

// The marker tells two rowless states apart: a null store means compact with no row yet, while a
// store marked perAttribute means the cells are in the attributes, however many there are.
std::unique_ptr<RowStore> Relation::perAttributeStore() {
    auto none = std::make_unique<RowStore>();
    none->perAttribute = true;
    return none;
}

// For the compact form only. Attributes bound while there was no store read their own empty cells,
// so a new store has to be bound before a row goes in.
RowStore& Relation::rows() {
    if (!store) {
        store = std::make_unique<RowStore>(attributes.size());
        bind();
    }
    return *store;
}

// A compact relation may have no store yet; the shared empty one lets readers see zero rows
// without allocating or changing the relation.
const RowStore& Relation::rowsRef() const {
    static const RowStore none;
    return store ? *store : none;
}

// Position i in the vector becomes column i of the store, so this must also run after attributes
// are added.
void Relation::bind() {
    const RowStore* from = columnar() ? nullptr : store.get();
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].readFrom(from, i);
}

void Relation::toColumns() {
    if (columnar()) return;
    std::vector<Attribute> columns;
    columns.reserve(attributes.size());
    // The copy constructor reads each attribute's cells out of the rows.
    for (const Attribute& attribute : attributes) columns.push_back(attribute);
    // The old attributes and the store must both last until each copy is made, since the copies
    // are read from those rows. Replacing the vector ends every reference and cell view taken from
    // it before.
    attributes = std::move(columns);
    store = perAttributeStore();
    bind();
}

// The first attribute sets the count and a single differing one ends the attempt with nothing
// changed. With no attributes the result is an empty compact store.
void Relation::toRowsIfEven() {
    if (!columnar()) return;
    const std::size_t count = rowCount();
    for (const Attribute& attribute : attributes) {
        if (attribute.cellCount() != count) return;
    }
    // Built aside while the attributes keep their cells, so a failed allocation loses nothing. The
    // views in `cells` point into those strings, which are released only after the new store is in
    // place.
    RowStore compact(attributes.size());
    std::vector<std::string_view> cells(attributes.size());
    for (std::size_t row = 0; row < count; ++row) {
        for (std::size_t i = 0; i < attributes.size(); ++i) cells[i] = attributes[i].values[row];
        compact.append(cells.data());
    }
    store = std::make_unique<RowStore>(std::move(compact));
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    for (Attribute& attribute : attributes) std::vector<std::string>().swap(attribute.values);
    bind();
}

// The first attribute's cell count decides the number of rows. With columns of 2, 3 and 1 cells
// the copy has two rows: the second column's third cell is left out and the third column reads as
// empty in row 1.
Relation Relation::compacted() const {
    if (!columnar()) return *this;
    Relation copy = withoutRows(tableName);
    const std::size_t count = rowCount();
    std::vector<std::string_view> cells(attributes.size());
    for (std::size_t row = 0; row < count; ++row) {
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            cells[i] = row < attributes[i].cellCount() ? attributes[i].cellRef(row) : std::string_view();
        }
        copy.rows().append(cells.data());
    }
    return copy;
}

void Relation::insertAttributes(std::vector<Attribute> more) {
    // Zero rows are not enough in the per-attribute form, where the first attribute may be empty
    // while others hold cells.
    bool empty = rowCount() == 0 && !columnar();
    for (const Attribute& attribute : more) empty = empty && attribute.cellCount() == 0;
    if (empty) {
        // Without rows the new attributes only widen the rows to come.
        for (Attribute& attribute : more) attributes.push_back(attribute.withoutCells());
        // Without a store nothing needs widening: rows() takes the column count when it makes one.
        if (store) store->setColumns(attributes.size());
        bind();
        return;
    }
    toColumns();
    for (Attribute& attribute : more) {
        // An attribute that reads another relation's rows has no cells of its own to move, so it
        // is copied, which gives it some.
        attributes.push_back(attribute.rows != nullptr ? Attribute(attribute) : std::move(attribute));
    }
    bind();
    // Three rows joined by a column of three cells become compact again; a column of two leaves
    // the relation per attribute.
    toRowsIfEven();
}

Attribute Relation::operator[](int index) const {
    assert(index >= 0 && index < getSize());
    return attributes[static_cast<std::size_t>(index)];
}

std::vector<std::string> Relation::getTuple(int row) const {
    std::vector<std::string> tuple;
    tuple.reserve(attributes.size());
    for (const Attribute& attribute : attributes) {
        tuple.emplace_back(attribute.cellRef(static_cast<std::size_t>(row)));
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

std::size_t Relation::findAttribute(const std::string& name) const {
    std::size_t i = 0;
    while (i < attributes.size() && attributes[i].nameRef() != name) ++i;
    return i;
}

Attribute& Relation::missingAttribute() {
    std::cout << "Failure to return: the requested attribute does not exist.";
    // A fresh placeholder for every failed lookup, so that changing it changes nothing else.
    static Attribute placeholder;
    // Every failed lookup returns this same object, so a reference kept from an earlier failure
    // sees it reset.
    placeholder = Attribute();
    return placeholder;
}

Attribute& Relation::getAttributeByName(const std::string& name) {
    std::size_t i = findAttribute(name);
    // Checked before toColumns(), so a missing name leaves the rows compact. The index stays good
    // across the conversion, but a reference taken before it would not.
    if (i >= attributes.size()) return missingAttribute();
    // The caller may change this attribute's cells alone.
    toColumns();
    return attributes[i];
}

const Attribute& Relation::getAttributeByName(const std::string& name) const {
    std::size_t i = findAttribute(name);
    return i < attributes.size() ? attributes[i] : missingAttribute();
}

void Relation::renameAttributeAt(std::size_t index, std::string newName) {
    assert(index < attributes.size());
    attributes[index].setName(std::move(newName));
}

void Relation::renameAttribute(const std::string& current, std::string newName) {
    // Only the name changes, so the rows stay compact.
    std::size_t i = findAttribute(current);
    // getAttributeByName() would move the cells into the attributes, hence the direct lookup. For
    // a missing name only the placeholder is renamed.
    Attribute& attribute = i < attributes.size() ? attributes[i] : missingAttribute();
    attribute.setName(std::move(newName));
}

namespace {
// Relations of up to this many columns find each cell from the start of its row.
constexpr std::size_t kNarrow = 8;
}  // namespace

void Relation::display() const {
    printRelationStart(nameRef());
    const std::vector<Attribute>& columns = attributesRef();
    // Finding cell i from the row's start steps over i cells. Printing 100 columns that way takes
    // 0 + 1 + ... + 99 = 4950 steps for each row, against 100 with a kept position.
    if (!isCompact() || columns.size() <= kNarrow) {
        for (const Attribute& column : columns) column.display();
        printRelationEnd();
        return;
    }
    // A wide relation is printed with a read position in every row, so that each cell is
    // found in one step rather than by walking the row from its start.
    const RowStore& rows = rowsRef();
    std::vector<const char*> next(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) next[row] = rows.rowStart(row);
    for (const Attribute& column : columns) {
        printColumnStart(column.nameRef(), column.typeText());
        // `at` is a reference, so the position lasts into the next column. readLength() moves it
        // past the length to the text, and adding the length brings it to the next cell.
        for (const char*& at : next) {
            const std::size_t length = RowStore::readLength(at);
            printCell(std::string_view(at, length));
            at += length;
        }
        printColumnEnd();
    }
    printRelationEnd();
}

void Relation::insertTuple(std::vector<std::string> tuple) {
    // The views point into `tuple`, which lives until insertRow() has returned.
    insertRow(std::vector<std::string_view>(tuple.begin(), tuple.end()));
}

void Relation::insertRow(const std::vector<std::string_view>& tuple) {
    if (tuple.size() != attributes.size()) {
        std::cout << "Failure to insert: the sizes do not match.";
        return;
    }
    // Only a relation without attributes gets here, and it cannot count rows.
    if (tuple.empty()) return;
    if (columnar()) {
        addCellsPerAttribute(tuple.data());
        return;
    }
    rows().append(tuple.data());
}

void Relation::addCellsPerAttribute(const std::string_view* cells) {
    // Every copy and every attribute's room first, so that a failure leaves every attribute as it was.
    std::vector<std::string> copies(cells, cells + attributes.size());
    // The cells may be views into these very vectors, so the copies have to precede any
    // reallocation. Once every vector has a free place, moving the strings in cannot fail. Full
    // vectors double from a minimum of 4: 0 to 4, 4 to 8.
    for (Attribute& attribute : attributes) {
        std::vector<std::string>& values = attribute.values;
        if (values.size() == values.capacity()) values.reserve(std::max<std::size_t>(4, values.size() * 2));
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].values.push_back(std::move(copies[i]));
}

void Relation::insertFromRelation(const Relation& other) {
    if (other.attributes.size() != attributes.size()) {
        std::cout << "Failure to insert: the sizes do not match.";
        return;
    }
    // All names are compared before the first row is added, so a mismatch changes nothing. Types
    // are not compared.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].nameRef() != other.attributes[i].nameRef()) {
            std::cout << "Failure to insert: the attributes do not match.";
            return;
        }
    }
    appendRowsFrom(other);
}

void Relation::removeTuple(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rowCount()) {
        std::cout << "Failure to delete: the requested index is out of bounds.\n";
        return;
    }
    if (!columnar()) {
        rows().removeRow(static_cast<std::size_t>(row));
        return;
    }
    for (Attribute& attribute : attributes) {
        attribute.removeCell(row);
    }
}

void Relation::removeFromTuple(int attributeIndex, int row) {
    if (attributeIndex < 0 || attributeIndex >= getSize()) {
        std::cout << "Failure to delete: the requested index is out of bounds.\n";
        return;
    }
    // One attribute loses a cell alone: the attributes hold their own cells from now on.
    toColumns();
    attributes[static_cast<std::size_t>(attributeIndex)].removeCell(row);
}

bool Relation::rowEquals(std::size_t row, const Relation& other, std::size_t otherRow) const {
    if (attributes.size() != other.attributes.size()) return false;
    // Whole encodings are compared at once when both sides are compact; if either is per
    // attribute, the cells are compared one by one.
    if (!columnar() && !other.columnar()) return rowsRef().row(row) == other.rowsRef().row(otherRow);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].cellRef(row) != other.attributes[i].cellRef(otherRow)) return false;
    }
    return true;
}

void Relation::appendEncodedRow(std::string_view encoded, std::string_view more) {
    if (attributes.empty()) return;
    if (!columnar()) {
        rows().appendEncoded(encoded, more);
        return;
    }
    // A one-row store decodes the joined encoding: a row of 2 cells and one of 3 give 5 views.
    // They point into `single`, which outlives the call that copies them.
    RowStore single(attributes.size());
    single.appendEncoded(encoded, more);
    std::vector<std::string_view> cells(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) cells[i] = single.cell(0, i);
    addCellsPerAttribute(cells.data());
}

void Relation::appendRowFrom(const Relation& source, std::size_t row) {
    assert(source.attributes.size() == attributes.size());
    if (!columnar() && !source.columnar()) {
        appendEncodedRow(source.rowsRef().row(row));
        return;
    }
    std::vector<std::string_view> cells(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) cells[i] = source.attributes[i].cellRef(row);
    // Cells of this very relation are copied before any attribute changes.
    insertRow(cells);
}

void Relation::removeLastRow() noexcept {
    assert(rowCount() > 0);
    if (!columnar()) {
        // Uses the store directly because rows() may allocate, which a noexcept function must
        // avoid. A compact relation with a row has a store.
        store->removeLastRow();
        return;
    }
    for (Attribute& attribute : attributes) {
        if (!attribute.values.empty()) attribute.values.pop_back();
    }
}

void Relation::appendRowsFrom(const Relation& source) {
    assert(source.attributes.size() == attributes.size());
    // Counted first: the source may be this relation.
    const std::size_t count = source.rowCount();
    if (columnar()) {
        // Goes column by column, so attributes of uneven length each pass on all their cells.
        for (std::size_t i = 0; i < attributes.size(); ++i) attributes[i].addCells(source.attributes[i]);
        return;
    }
    if (!source.columnar()) {
        // Were the count read again on each pass, appending a relation to itself would never end;
        // with it fixed, 3 rows become 6.
        for (std::size_t row = 0; row < count; ++row) appendEncodedRow(source.rowsRef().row(row));
        return;
    }
    std::vector<std::string_view> cells(attributes.size());
    for (std::size_t row = 0; row < count; ++row) {
        for (std::size_t i = 0; i < attributes.size(); ++i) cells[i] = source.attributes[i].cellRef(row);
        insertRow(cells);
    }
}

// Rows go to the end, so the listed numbers stay valid even when the source is this relation. A
// repeated number appends its row again, and a failure partway keeps the rows already added.
void Relation::appendRowsFrom(const Relation& source, const std::vector<std::size_t>& rowList) {
    assert(source.attributes.size() == attributes.size());
    for (std::size_t row : rowList) appendRowFrom(source, row);
}

void Relation::reserveRows(std::size_t count) {
    if (columnar()) {
        // The count is the total room wanted, not an addition to the cells present.
        for (Attribute& attribute : attributes) attribute.reserve(count);
    }
}

// Columns without cells are even, so the result is compact even when this relation is per
// attribute.
Relation Relation::withoutRows(std::string name) const {
    std::vector<Attribute> columns;
    columns.reserve(attributes.size());
    for (const Attribute& attribute : attributes) columns.push_back(attribute.withoutCells());
    return Relation(std::move(name), std::move(columns));
}

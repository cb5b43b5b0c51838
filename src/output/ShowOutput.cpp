#include "ShowOutput.h"

#include <iostream>
#include <string>
#include <vector>

#include "Csv.h"
#include "Grid.h"
#include "OutputMode.h"
#include "ProductDisplay.h"
#include "Relation.h"
#include "ShownText.h"

namespace {

// Pieces of CSV text are handed on once they hold this much.
constexpr std::size_t kPieceSize = std::size_t{1} << 16;

// The cells of one row, in column order, as views into the relation; a cell missing from a
// shorter attribute reads as an empty text.
void rowCells(const Relation& relation, std::size_t row, std::vector<std::string_view>& cells) {
    cells.clear();
    const std::vector<Attribute>& columns = relation.attributesRef();
    if (!relation.isCompact()) {
        for (const Attribute& column : columns)
            cells.push_back(row < column.cellCount() ? column.cellRef(row) : std::string_view());
        return;
    }
    // Compact rows are read once from their start, cell after cell.
    const char* at = relation.rowsRef().rowStart(row);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::size_t length = RowStore::readLength(at);
        cells.emplace_back(at, length);
        at += length;
    }
}

void namesOf(const Relation& relation, std::vector<std::string_view>& names) {
    for (const Attribute& attribute : relation.attributesRef()) names.emplace_back(attribute.nameRef());
}

// The texts of a record as they reach standard output: at a terminal, escaped as the grid
// escapes them, into `shown`, which keeps them alive.
void shownAtTerminal(std::vector<std::string_view>& texts, std::vector<std::string>& shown) {
    if (!outputMode().terminal) return;
    shown.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (shownAsItIs(texts[i])) continue;
        shown[i].clear();
        appendShownText(shown[i], texts[i]);
        texts[i] = shown[i];
    }
}

void writeOut(std::string& text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}

void printCsv(const Relation& relation) {
    std::string text;
    std::vector<std::string_view> cells;
    std::vector<std::string> shown;
    namesOf(relation, cells);
    shownAtTerminal(cells, shown);
    appendCsvRecord(text, cells.data(), cells.size());
    for (std::size_t row = 0; row < relation.rowCount(); ++row) {
        rowCells(relation, row, cells);
        shownAtTerminal(cells, shown);
        appendCsvRecord(text, cells.data(), cells.size());
        if (text.size() >= kPieceSize) writeOut(text);
    }
    writeOut(text);
}

// Row i of the first with each row j of the second, as the built product orders them. A
// relation without columns has no rows, so every record of the product has two fields or
// more: a row's text is its two operand rows' fields joined by a comma.
void printCsvProduct(const Relation& first, const Relation& second) {
    std::string text;
    std::vector<std::string_view> cells;
    std::vector<std::string> shown;
    namesOf(first, cells);
    namesOf(second, cells);
    shownAtTerminal(cells, shown);
    appendCsvRecord(text, cells.data(), cells.size());
    const std::size_t m = first.rowCount();
    const std::size_t n = second.rowCount();
    if (m == 0 || n == 0) return writeOut(text);
    // The second's rows, written once: where each one's text ends in `inner`.
    std::string inner;
    std::vector<std::size_t> innerEnds;
    innerEnds.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        rowCells(second, j, cells);
        shownAtTerminal(cells, shown);
        appendCsvFields(inner, cells.data(), cells.size());
        innerEnds.push_back(inner.size());
    }
    std::string outer;
    for (std::size_t i = 0; i < m; ++i) {
        rowCells(first, i, cells);
        shownAtTerminal(cells, shown);
        outer.clear();
        appendCsvFields(outer, cells.data(), cells.size());
        outer += ',';
        std::size_t start = 0;
        for (const std::size_t end : innerEnds) {
            text += outer;
            text.append(inner, start, end - start);
            text += '\n';
            start = end;
            if (text.size() >= kPieceSize) writeOut(text);
        }
    }
    writeOut(text);
}

}  // namespace

void showRelation(const Relation& relation) {
    if (outputMode().csv) {
        printCsv(relation);
    } else if (outputMode().grid) {
        printGrid(relation);
    } else {
        relation.display();
    }
}

void showCrossProduct(const Relation& first, const Relation& second) {
    if (outputMode().csv) {
        printCsvProduct(first, second);
    } else if (outputMode().grid) {
        printGridProduct(first, second);
    } else {
        printCrossProduct(first, second);
    }
}

namespace {

// Appends the header and the rows from `row` on until `out` holds `limit` bytes or more;
// returns the row to go on with.
std::size_t appendCsvRows(std::string& out, const Relation& relation, bool header, std::size_t row,
                          std::size_t limit) {
    std::vector<std::string_view> cells;
    if (header) {
        namesOf(relation, cells);
        appendCsvRecord(out, cells.data(), cells.size());
    }
    for (; row < relation.rowCount() && out.size() < limit; ++row) {
        rowCells(relation, row, cells);
        appendCsvRecord(out, cells.data(), cells.size());
    }
    return row;
}

}  // namespace

bool writeRelationCsv(const Relation& relation, bool header, const CsvPut& put) {
    std::string text;
    text.reserve(kPieceSize + kPieceSize / 4);
    std::size_t row = appendCsvRows(text, relation, header, 0, kPieceSize);
    while (!text.empty()) {
        if (!put(text)) return false;
        text.clear();
        row = appendCsvRows(text, relation, false, row, kPieceSize);
    }
    return true;
}

void appendRelationCsv(std::string& out, const Relation& relation, bool header) {
    appendCsvRows(out, relation, header, 0, std::string::npos);
}

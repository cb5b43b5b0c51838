/*
 * Lays out a relation, or the cross product of two, as a text table on standard output. A first
 * pass turns names, types and cells into display texts and settles the column widths; a second
 * builds lines in a buffer that goes out in blocks. Widths must be final before the first row,
 * since rows are padded to them. The product keeps only its operands' texts and pairs them while
 * writing.
 */
#include "Grid.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "Attribute.h"
#include "Relation.h"

namespace {

// One column of the grid: its header texts and width.
struct GridColumn {
    GridText name;
    GridText type;
    std::size_t width = 0;
};

GridColumn gridColumn(const Attribute& column) {
    GridColumn out{gridText(column.nameRef()), gridText(column.typeText()), 0};
    // Starting from the header texts keeps the column wide enough for them when there are no cells
    // or only narrow ones.
    out.width = std::max(out.name.width, out.type.width);
    return out;
}

// Builds the grid's text and writes it in blocks.
class GridWriter {
public:
    explicit GridWriter(const std::vector<GridColumn>& laidOut) : columns(laidOut) {}
    // The last partial block goes out here, which also covers the early returns for a relation
    // without columns.
    ~GridWriter() { flush(); }
    GridWriter(const GridWriter&) = delete;
    GridWriter& operator=(const GridWriter&) = delete;

    void line(const GridText& text) {
        out += text.text;
        out += '\n';
        flushIfFull();
    }
    void text(std::string_view text) {
        out += text;
        flushIfFull();
    }

    // A row of texts, one per column; ends its line.
    template <typename TextOf>
    void row(TextOf textOf) {
        // The length the line is cut back to: it moves past each separator and each non-empty text
        // but not past padding. With a first width of 3, the cells "ab" and "" give "ab  |", and
        // the blank after the bar is dropped.
        std::size_t keep = out.size();
        const std::size_t count = columns.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                out += " |";
                keep = out.size();
                out += ' ';
            }
            const GridText& cell = textOf(i);
            out += cell.text;
            if (!cell.text.empty()) keep = out.size();
            // The subtraction is unsigned, so a cell must never be wider than its column.
            if (i + 1 < count) out.append(columns[i].width - cell.width, ' ');
        }
        out.resize(keep);
        out += '\n';
        flushIfFull();
    }

    void header() {
        row([&](std::size_t i) -> const GridText& { return columns[i].name; });
        row([&](std::size_t i) -> const GridText& { return columns[i].type; });
        const std::size_t count = columns.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out += '+';
            // One dash more for the blank on each side that faces a separator: widths 11, 15 and
            // 11 give 12, 17 and 12 dashes.
            out.append(columns[i].width + (i > 0 ? 1 : 0) + (i + 1 < count ? 1 : 0), '-');
        }
        out += '\n';
    }

    void rowCount(std::size_t rows) {
        out += '(';
        out += std::to_string(rows);
        out += rows == 1 ? " row)\n" : " rows)\n";
    }

private:
    void flushIfFull() {
        if (out.size() >= (std::size_t{1} << 16)) flush();
    }
    void flush() {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    }

    // A reference, not a copy: the vector must outlive the writer.
    const std::vector<GridColumn>& columns;
    std::string out;
};

// The grid texts of every cell of a column; widens the column to the widest.
std::vector<GridText> cellTexts(const Attribute& attribute, GridColumn& column) {
    std::vector<GridText> texts;
    texts.reserve(attribute.cellCount());
    for (std::size_t i = 0; i < attribute.cellCount(); ++i) {
        texts.push_back(gridText(attribute.cellRef(i)));
        column.width = std::max(column.width, texts.back().width);
    }
    return texts;
}

}  // namespace

void printGrid(const Relation& relation) {
    std::vector<GridColumn> columns;
    std::vector<std::vector<GridText>> cells;
    for (const Attribute& attribute : relation.attributesRef()) {
        columns.push_back(gridColumn(attribute));
        cells.push_back(cellTexts(attribute, columns.back()));
    }
    GridWriter out(columns);
    out.line(gridText(relation.nameRef()));
    if (columns.empty()) return out.rowCount(0);
    out.header();
    const std::size_t rows = relation.rowCount();
    for (std::size_t r = 0; r < rows; ++r) {
        // The stated return type makes the lambda hand out a reference; a deduced one would copy
        // the text for every cell.
        out.row([&](std::size_t i) -> const GridText& { return cells[i][r]; });
    }
    out.rowCount(rows);
}

void printGridProduct(const Relation& first, const Relation& second) {
    const std::size_t m = first.rowCount();
    const std::size_t n = second.rowCount();
    // A first pass over the operands' cells, which are the product's; a product without rows
    // shows none of them.
    const bool hasRows = m > 0 && n > 0;
    std::vector<GridColumn> columns;
    std::vector<std::vector<GridText>> cells;
    for (const Relation* input : {&first, &second}) {
        for (const Attribute& attribute : input->attributesRef()) {
            columns.push_back(gridColumn(attribute));
            // Without rows the widths stay those of the headers, and the empty vectors are never
            // indexed because the loops below do not run.
            cells.push_back(hasRows ? cellTexts(attribute, columns.back()) : std::vector<GridText>{});
        }
    }
    const std::size_t firstColumns = first.attributesRef().size();
    GridWriter out(columns);
    out.line(GridText{"TEMP", 4});
    if (columns.empty()) return out.rowCount(0);
    out.header();
    // Row i of the first with each row j of the second, as the built product orders them.
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            out.row([&](std::size_t c) -> const GridText& {
                // The first's columns come before the second's: with two columns in the first, c =
                // 3 reads row j of the second's column 1.
                return c < firstColumns ? cells[c][i] : cells[c][j];
            });
        }
    }
    out.rowCount(m * n);
}

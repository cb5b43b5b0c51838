#include "ProductDisplay.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "Relation.h"
#include "TableLayout.h"

void printCrossProduct(const Relation& first, const Relation& second) {
    const std::size_t m = first.rowCount();
    const std::size_t n = second.rowCount();
    printRelationStart("TEMP");
    std::string block;
    // The first's cell i stands n times in a row; the second's column repeats m times whole.
    // Cells are written in blocks of lines, each exactly as printCell writes them.
    for (const Attribute& a : first.attributesRef()) {
        printColumnStart(a.nameRef(), a.typeText());
        for (std::size_t i = 0; n > 0 && i < m; ++i) {
            // Up to about 64 KiB of repetitions at a time, however long the cell.
            const std::string_view cell = a.cellRef(i);
            const std::size_t lineLength = cell.size() + 1;
            const std::size_t perBlock =
                std::min(n, std::max<std::size_t>(1, (std::size_t{1} << 16) / lineLength));
            block.clear();
            for (std::size_t j = 0; j < perBlock; ++j) block.append(cell).push_back('\n');
            std::size_t left = n;
            for (; left >= perBlock; left -= perBlock) printCellLines(block);
            printCellLines(std::string_view(block).substr(0, left * lineLength));
        }
        printColumnEnd();
    }
    for (const Attribute& a : second.attributesRef()) {
        printColumnStart(a.nameRef(), a.typeText());
        block.clear();
        for (std::size_t j = 0; j < n; ++j) block.append(a.cellRef(j)).push_back('\n');
        for (std::size_t i = 0; i < m; ++i) printCellLines(block);
        printColumnEnd();
    }
    printRelationEnd();
}

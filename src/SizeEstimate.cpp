#include "SizeEstimate.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "SystemMemory.h"

namespace {

// Columns with at most this many cells, or at most as many as the relation to be built has
// rows, are measured cell by cell; longer ones by this many cells spread evenly over them, so
// that judging a few rows picked from a long relation costs little.
constexpr std::size_t kLeastSample = 4096;

// Bytes one copy of a cell of `length` characters takes: the string object and, when the
// text outgrows the object's own buffer, a heap block holding the text and its end mark,
// with the allocator's header word, in steps of 16 bytes.
std::size_t cellBytes(std::size_t length) {
    static const std::size_t inPlace = std::string().capacity();
    if (length <= inPlace) return sizeof(std::string);
    const std::size_t block = (length + 1 + sizeof(std::size_t) + 15) / 16 * 16;
    return sizeof(std::string) + std::max<std::size_t>(block, 32);
}

// The bytes one copy of a cell of the column takes on average: measured on every cell, or on
// `budget` cells spread evenly when the column holds more.
long double averageCellBytes(const Attribute& column, std::size_t budget) {
    const std::vector<std::string>& cells = column.cellsRef();
    const std::size_t count = cells.size();
    if (count == 0) return sizeof(std::string);
    const std::size_t measured = std::min(count, budget);
    long double total = 0;
    for (std::size_t i = 0; i < measured; ++i) {
        const std::size_t at =
            measured == count ? i : static_cast<std::size_t>(static_cast<long double>(i) * count / measured);
        total += cellBytes(cells[at].size());
    }
    return total / measured;
}

// Whether a relation of `rows` rows fits whose every row joins one row of each source, all
// their columns kept.
bool fits(std::size_t rows, std::initializer_list<const Relation*> sources) {
    const std::optional<std::size_t> limit = memoryLimitBytes();
    if (!limit || rows == 0) return true;
    std::size_t columns = 0;
    for (const Relation* source : sources) columns += source->attributesRef().size();
    // Every cell takes at least its string object: a relation refused on that count alone
    // needs no measuring.
    const long double least = static_cast<long double>(rows) * columns * sizeof(std::string);
    if (least > *limit) return false;
    const std::size_t budget = std::max(rows, kLeastSample);
    long double rowBytes = 0;
    for (const Relation* source : sources) {
        for (const Attribute& column : source->attributesRef()) rowBytes += averageCellBytes(column, budget);
    }
    return static_cast<long double>(rows) * rowBytes <= *limit;
}

}  // namespace

bool pairsFit(const Relation& left, const Relation& right, std::size_t rows) {
    return fits(rows, {&left, &right});
}

bool productFits(const Relation& left, const Relation& right) {
    const std::size_t m = left.rowCount();
    const std::size_t n = right.rowCount();
    if (m != 0 && n > std::numeric_limits<std::size_t>::max() / m) return false;
    return pairsFit(left, right, m * n);
}

bool rowsFit(const Relation& source, std::size_t rows) { return fits(rows, {&source}); }

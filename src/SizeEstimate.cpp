#include "SizeEstimate.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "RowStore.h"
#include "SystemMemory.h"

namespace {

// Columns with at most this many cells, or at most as many as the relation to be built has
// rows, are measured cell by cell; longer ones by this many cells spread evenly over them, so
// that judging a few rows picked from a long relation costs little.
constexpr std::size_t kLeastSample = 4096;
// What a compact row costs beyond its encoding: its 32-bit address.
constexpr std::size_t kRowAddress = sizeof(std::uint32_t);

// The bytes a cell of the column takes on average in a compact row, its length included:
// measured on every cell, or on `budget` cells spread evenly when the column holds more.
long double averageCellBytes(const Attribute& column, std::size_t budget) {
    const std::size_t count = column.cellCount();
    if (count == 0) return 1;
    const std::size_t measured = std::min(count, budget);
    long double total = 0;
    for (std::size_t i = 0; i < measured; ++i) {
        const std::size_t at =
            measured == count ? i : static_cast<std::size_t>(static_cast<long double>(i) * count / measured);
        total += RowStore::encodedSize(column.cellRef(at).size());
    }
    return total / measured;
}

// The bytes an average row of the relation takes in compact rows, without its address: exact
// for a relation that keeps its rows compactly, measured on its cells otherwise.
long double averageRowBytes(const Relation& relation, std::size_t budget) {
    const std::size_t rows = relation.rowCount();
    if (relation.isCompact()) {
        if (rows == 0) return static_cast<long double>(relation.attributesRef().size());
        return static_cast<long double>(relation.rowsRef().encodedBytes()) / rows;
    }
    long double bytes = 0;
    for (const Attribute& column : relation.attributesRef()) bytes += averageCellBytes(column, budget);
    return bytes;
}

// Whether a relation of `rows` rows fits whose every row joins one row of each source, all
// their columns kept.
bool fits(std::size_t rows, std::initializer_list<const Relation*> sources) {
    if (rows == 0) return true;
    const std::optional<std::size_t> limit = memoryLimitBytes();
    if (!limit) return true;
    std::size_t columns = 0;
    for (const Relation* source : sources) columns += source->attributesRef().size();
    // Every row takes at least its address and a length byte a cell: a relation refused on
    // that count alone needs no measuring.
    const long double least = static_cast<long double>(rows) * (kRowAddress + columns);
    if (least > *limit) return false;
    const std::size_t budget = std::max(rows, kLeastSample);
    long double rowBytes = kRowAddress;
    for (const Relation* source : sources) rowBytes += averageRowBytes(*source, budget);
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

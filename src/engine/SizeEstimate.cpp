#include "SizeEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "MemoryBudget.h"
#include "RowStore.h"

namespace {

// Columns with at most this many cells, or at most as many as the relation to be built has
// rows, are measured cell by cell; longer ones by this many cells spread evenly over them, so
// that judging a few rows picked from a long relation costs little.
constexpr std::size_t kLeastSample = 4096;
// What a compact row costs beyond its encoding: its 32-bit address.
constexpr std::size_t kRowAddress = sizeof(std::uint32_t);

long double lastEstimate = 0;

// How compact rows are laid out (RowStore): chunks of 256 bytes, each twice the one before,
// up to chunks of 64 KiB; blocks of 16384 four-byte addresses, the first one growing by
// doubling; and for each chunk and block its bookkeeping and the allocator's header.
constexpr long double kFirstChunk = 256;
constexpr long double kChunk = 65536;
constexpr long double kBlockRows = 16384;
constexpr long double kPerChunk = 96;
constexpr long double kPerBlock = 96;

// The bytes that compact rows of `rows` rows and `encoded` bytes of encoding take.
long double compactBytes(long double rows, long double encoded) {
    if (rows <= 0) return 0;
    long double capacity = 0;
    long double chunks = 0;
    for (long double chunk = kFirstChunk; capacity < encoded && chunk < kChunk; chunk *= 2) {
        capacity += chunk;
        ++chunks;
    }
    if (capacity < encoded) {
        const long double more = std::ceil((encoded - capacity) / kChunk);
        capacity += more * kChunk;
        chunks += more;
    }
    long double addresses = kBlockRows * kRowAddress * std::ceil(rows / kBlockRows);
    if (rows < kBlockRows) {
        addresses = 16 * kRowAddress;
        while (addresses < rows * kRowAddress) addresses *= 2;
    }
    return capacity + chunks * kPerChunk + addresses + std::ceil(rows / kBlockRows) * kPerBlock;
}

// Whether `bytes` fit in what the budget has left.
bool withinBudget(long double bytes) {
    lastEstimate = bytes;
    const std::optional<std::size_t> left = memoryBudgetLeft();
    return !left || bytes <= static_cast<long double>(*left);
}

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
    std::size_t columns = 0;
    for (const Relation* source : sources) columns += source->attributesRef().size();
    // Every row takes at least its address and a length byte a cell: a relation refused on
    // that count alone needs no measuring.
    const long double least = static_cast<long double>(rows) * (kRowAddress + columns);
    if (!withinBudget(least)) return false;
    const std::size_t budget = std::max(rows, kLeastSample);
    long double rowBytes = 0;
    for (const Relation* source : sources) rowBytes += averageRowBytes(*source, budget);
    return withinBudget(
        compactBytes(static_cast<long double>(rows), static_cast<long double>(rows) * rowBytes));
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

bool encodedRowsFit(long double rows, long double encodedBytes, long double working) {
    return withinBudget(compactBytes(rows, encodedBytes) + working);
}

bool workingSetFits(long double bytes) { return withinBudget(bytes); }

std::size_t encodedRowBytes(const Relation& relation, std::size_t row) {
    if (relation.isCompact()) return relation.rowsRef().row(row).size();
    std::size_t bytes = 0;
    for (const Attribute& column : relation.attributesRef())
        bytes += RowStore::encodedSize(column.cellRef(row).size());
    return bytes;
}

long double lastEstimateBytes() { return lastEstimate; }

bool projectionFits(const Relation& source, const std::vector<std::size_t>& chosen) {
    const std::size_t rows = source.rowCount();
    if (rows == 0 || chosen.empty()) return true;
    const std::size_t budget = std::max(rows, kLeastSample);
    long double rowBytes = 0;
    for (const std::size_t column : chosen)
        rowBytes += averageCellBytes(source.attributesRef()[column], budget);
    return withinBudget(
        compactBytes(static_cast<long double>(rows), static_cast<long double>(rows) * rowBytes));
}

long double rowIndexBytes(std::size_t rows) {
    // A slot of 8 bytes for every row, in a table kept at most half full, of a power of two.
    long double slots = 16;
    while (slots < static_cast<long double>(rows) * 2) slots *= 2;
    return slots * 8;
}

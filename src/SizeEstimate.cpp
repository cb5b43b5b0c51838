#include "SizeEstimate.h"

#include <cstdint>
#include <limits>

#include "SystemMemory.h"

namespace {

constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
// What a compact row costs beyond its encoding: its 32-bit address.
constexpr std::size_t kRowAddress = sizeof(std::uint32_t);

// The bytes of an average row of the relation as compact rows encode it: its cells' texts
// and their lengths. A relation without rows counts one length byte per cell.
std::size_t rowBytes(const Relation& relation) {
    const std::size_t rows = relation.rowCount();
    const std::size_t columns = relation.attributesRef().size();
    if (rows == 0 || !relation.isCompact()) return columns;
    return relation.rowsRef().encodedBytes() / rows;
}

// Whether `rows` rows of `bytes` bytes each, with their addresses, fit in memory.
bool bytesFit(std::size_t rows, std::size_t bytes) {
    if (bytes > kMost - kRowAddress) return false;
    const std::size_t perRow = bytes + kRowAddress;
    if (rows > kMost / perRow) return false;
    const std::size_t memory = physicalMemoryBytes();
    return memory == 0 || rows * perRow <= memory;
}

}  // namespace

bool pairsFit(const Relation& left, const Relation& right, std::size_t rows) {
    const std::size_t a = rowBytes(left);
    const std::size_t b = rowBytes(right);
    if (a > kMost - b) return false;
    return bytesFit(rows, a + b);
}

bool productFits(const Relation& left, const Relation& right) {
    const std::size_t m = left.rowCount();
    const std::size_t n = right.rowCount();
    if (m != 0 && n > kMost / m) return false;
    return pairsFit(left, right, m * n);
}

bool rowsFit(const Relation& source, std::size_t rows) { return bytesFit(rows, rowBytes(source)); }

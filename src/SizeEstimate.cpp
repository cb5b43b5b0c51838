#include "SizeEstimate.h"

#include <limits>
#include <string>

#include "SystemMemory.h"

namespace {

constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();

bool cellsFit(std::size_t rows, std::size_t columns) {
    if (columns != 0 && rows > kMost / columns / sizeof(std::string)) return false;
    const std::size_t memory = physicalMemoryBytes();
    return memory == 0 || rows * columns <= memory / sizeof(std::string);
}

}  // namespace

bool pairsFit(const Relation& left, const Relation& right, std::size_t rows) {
    return cellsFit(rows, left.attributesRef().size() + right.attributesRef().size());
}

bool productFits(const Relation& left, const Relation& right) {
    const std::size_t m = left.rowCount();
    const std::size_t n = right.rowCount();
    if (m != 0 && n > kMost / m) return false;
    return pairsFit(left, right, m * n);
}

bool rowsFit(const Relation& source, std::size_t rows) {
    return cellsFit(rows, source.attributesRef().size());
}

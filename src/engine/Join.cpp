#include "Join.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Hashing.h"
#include "SizeEstimate.h"

namespace {

// The product's columns over a pair of rows, without the product.
class PairCells {
public:
    PairCells(const Relation& left, const Relation& right)
        : left(left.attributesRef()), right(right.attributesRef()) {}

    std::string_view cell(std::size_t column, std::size_t leftRow, std::size_t rightRow) const {
        return column < left.size() ? left[column].cellRef(leftRow)
                                    : right[column - left.size()].cellRef(rightRow);
    }
    bool holds(const ResolvedCondition& condition, std::size_t leftRow, std::size_t rightRow) const {
        const std::string_view value = condition.valueColumn ? cell(*condition.valueColumn, leftRow, rightRow)
                                                             : std::string_view(condition.constant);
        return ::holds(condition.comparison, cell(condition.column, leftRow, rightRow), value);
    }

private:
    const std::vector<Attribute>& left;
    const std::vector<Attribute>& right;
};

constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Pairs that are tested one by one to count the selected ones, when all of them would not fit.
constexpr long double kMostPairsCounted = 1u << 31;

// The bytes of every row's encoding.
std::size_t totalBytes(const Relation& relation) {
    if (relation.isCompact()) return relation.rowsRef().encodedBytes();
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < relation.rowCount(); ++row) bytes += encodedRowBytes(relation, row);
    return bytes;
}

// What one right row's entry in the key index costs at most: a node of the hash map (its
// link, key view, chain and cached hash, as the allocator rounds it), its bucket, and its
// link in the chain of rows of its key.
constexpr long double kIndexBytesPerRow = 64 + 8 + 8;

long double indexBytesFor(const Relation& right) {
    return static_cast<long double>(right.rowCount()) * kIndexBytesPerRow;
}

// The right rows of each key text, chained in order: the chain's first row, its length and
// the bytes of its rows' encodings; then next[row].
struct Chain {
    std::size_t first;
    std::size_t length;
    std::size_t bytes;
};

class KeyIndex {
public:
    KeyIndex(const Relation& right, std::size_t key) : next(right.rowCount(), kNoRow) {
        const Attribute& keys = right.attributesRef()[key];
        const std::size_t rows = right.rowCount();
        chains.reserve(rows);
        for (std::size_t row = rows; row-- > 0;) {
            const std::size_t bytes = encodedRowBytes(right, row);
            auto [slot, added] = chains.emplace(keys.cellRef(row), Chain{row, 1, bytes});
            if (!added) {
                next[row] = slot->second.first;
                slot->second = Chain{row, slot->second.length + 1, slot->second.bytes + bytes};
            }
        }
    }
    // The chain of right rows whose key is `key`, or nullptr.
    const Chain* find(std::string_view key) const {
        const auto found = chains.find(key);
        return found == chains.end() ? nullptr : &found->second;
    }
    std::size_t after(std::size_t row) const { return next[row]; }

private:
    std::unordered_map<std::string_view, Chain, SeededHash> chains;
    std::vector<std::size_t> next;
};

// The pairs of a selection over a product: counted and measured first, then visited again
// to build the result.
class ProductSelection {
public:
    ProductSelection(const Relation& left, const Relation& right,
                     const std::vector<ResolvedCondition>& conditions)
        : left(left), right(right), conditions(conditions), cells(left, right) {}

    // Index of the `=` condition's right column, when there is one; false when the index does
    // not fit.
    bool useIndex(std::size_t hashed) {
        const std::size_t leftColumns = left.attributesRef().size();
        const ResolvedCondition& on = conditions[hashed];
        const bool columnOnLeft = on.column < leftColumns;
        leftKey = columnOnLeft ? on.column : *on.valueColumn;
        const std::size_t rightKey = (columnOnLeft ? *on.valueColumn : on.column) - leftColumns;
        if (!workingSetFits(indexBytesFor(right))) return false;
        index.emplace(right, rightKey);
        this->hashed = hashed;
        return true;
    }

    // What the index takes while the result is built: none without one.
    long double indexBytes() const { return index ? indexBytesFor(right) : 0; }

    // Counts the selected pairs and the bytes of their rows. False when the pairs to test are
    // too many to count in reasonable time and would not all fit: the selection is then judged
    // as though every one of them were selected.
    bool count(long double& pairs, long double& bytes) const {
        long double candidates = 0;
        long double candidateBytes = 0;
        if (index) {
            const Attribute& keys = left.attributesRef()[leftKey];
            for (std::size_t i = 0; i < left.rowCount(); ++i) {
                const Chain* chain = index->find(keys.cellRef(i));
                if (chain == nullptr) continue;
                candidates += chain->length;
                candidateBytes +=
                    static_cast<long double>(chain->length) * encodedRowBytes(left, i) + chain->bytes;
            }
        } else {
            candidates = static_cast<long double>(left.rowCount()) * right.rowCount();
            candidateBytes = static_cast<long double>(totalBytes(left)) * right.rowCount() +
                             static_cast<long double>(totalBytes(right)) * left.rowCount();
        }
        // With no condition left to test, every pair found is selected.
        if (conditions.size() == (index ? 1u : 0u)) {
            pairs = candidates;
            bytes = candidateBytes;
            return true;
        }
        if (candidates > kMostPairsCounted && !encodedRowsFit(candidates, candidateBytes)) return false;
        pairs = 0;
        bytes = 0;
        visit([&](std::size_t i, std::size_t j) {
            ++pairs;
            bytes += static_cast<long double>(encodedRowBytes(left, i) + encodedRowBytes(right, j));
        });
        return true;
    }

    // Calls take(i, j) for every selected pair, in the product's order.
    template <typename Take>
    void visit(Take take) const {
        if (!index) {
            for (std::size_t i = 0; i < left.rowCount(); ++i) {
                for (std::size_t j = 0; j < right.rowCount(); ++j) {
                    if (selects(i, j, conditions.size())) take(i, j);
                }
            }
            return;
        }
        const Attribute& keys = left.attributesRef()[leftKey];
        for (std::size_t i = 0; i < left.rowCount(); ++i) {
            const Chain* chain = index->find(keys.cellRef(i));
            if (chain == nullptr) continue;
            for (std::size_t j = chain->first; j != kNoRow; j = index->after(j)) {
                if (selects(i, j, hashed)) take(i, j);
            }
        }
    }

private:
    // Whether the pair satisfies every condition but the one at `skipped`.
    bool selects(std::size_t i, std::size_t j, std::size_t skipped) const {
        for (std::size_t c = 0; c < conditions.size(); ++c) {
            if (c != skipped && !cells.holds(conditions[c], i, j)) return false;
        }
        return true;
    }

    const Relation& left;
    const Relation& right;
    const std::vector<ResolvedCondition>& conditions;
    const PairCells cells;
    std::optional<KeyIndex> index;
    std::size_t hashed = 0;
    std::size_t leftKey = 0;
};

}  // namespace

std::optional<std::size_t> joinCondition(const std::vector<ResolvedCondition>& conditions,
                                         std::size_t leftColumns) {
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const ResolvedCondition& condition = conditions[c];
        if (condition.comparison != Comparison::Equal || !condition.valueColumn) continue;
        if ((condition.column < leftColumns) != (*condition.valueColumn < leftColumns)) return c;
    }
    return std::nullopt;
}

std::optional<Relation> selectFromProduct(const Relation& left, const Relation& right,
                                          const std::vector<ResolvedCondition>& conditions) {
    ProductSelection selection(left, right, conditions);
    if (const std::optional<std::size_t> on = joinCondition(conditions, left.attributesRef().size())) {
        if (!selection.useIndex(*on)) return std::nullopt;
    }
    long double pairs = 0;
    long double bytes = 0;
    if (!selection.count(pairs, bytes) || !encodedRowsFit(pairs, bytes, selection.indexBytes()))
        return std::nullopt;

    std::vector<Attribute> columns;
    columns.reserve(left.attributesRef().size() + right.attributesRef().size());
    for (const Relation* input : {&left, &right}) {
        for (const Attribute& a : input->attributesRef()) {
            columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
        }
    }
    Relation result("TEMP", std::move(columns));
    if (pairs == 0) return result;
    if (left.isCompact() && right.isCompact()) {
        // Each selected pair is the left row's encoding followed by the right row's.
        selection.visit([&](std::size_t i, std::size_t j) {
            result.appendEncodedRow(left.rowsRef().row(i), right.rowsRef().row(j));
        });
        return result;
    }
    const PairCells cells(left, right);
    std::vector<std::string_view> row(result.attributesRef().size());
    selection.visit([&](std::size_t i, std::size_t j) {
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = cells.cell(c, i, j);
        result.insertRow(row);
    });
    return result;
}

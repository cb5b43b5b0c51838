#include "Join.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <utility>

#include "Hashing.h"
#include "KeyIndex.h"
#include "SizeEstimate.h"

namespace {

// The product's columns over a pair of rows, without the product.
class PairCells {
public:
    PairCells(const Relation& leftRelation, const Relation& rightRelation)
        : left(leftRelation.attributesRef()), right(rightRelation.attributesRef()) {}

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

// The pairs of a selection over a product: counted and measured first, then visited again
// to build the result. Conditions on the left relation's columns alone are tested once a left
// row, and conditions on the right's alone keep rows out of the index, before any pair.
class ProductSelection {
public:
    ProductSelection(const Relation& leftRelation, const Relation& rightRelation,
                     const std::vector<ResolvedCondition>& conditions)
        : left(leftRelation), right(rightRelation), cells(leftRelation, rightRelation) {
        const std::size_t leftColumns = left.attributesRef().size();
        for (const ResolvedCondition& condition : conditions) {
            const bool onLeft = condition.column < leftColumns;
            if (condition.valueColumn && (*condition.valueColumn < leftColumns) != onLeft) {
                pairConditions.push_back(&condition);
            } else {
                (onLeft ? leftConditions : rightConditions).push_back(&condition);
            }
        }
    }

    // Indexes the right rows by the column that the `=` condition `hashed` compares with a
    // column of the left; false when the index does not fit.
    bool useIndex(const ResolvedCondition& hashed) {
        const std::size_t leftColumns = left.attributesRef().size();
        const bool columnOnLeft = hashed.column < leftColumns;
        leftKey = columnOnLeft ? hashed.column : *hashed.valueColumn;
        const std::size_t rightKey = (columnOnLeft ? *hashed.valueColumn : hashed.column) - leftColumns;
        // A relation of more rows than the index numbers has its pairs tested one by one.
        if (right.rowCount() > KeyIndex::kMostRows) return true;
        pairConditions.erase(std::find(pairConditions.begin(), pairConditions.end(), &hashed));
        if (!workingSetFits(KeyIndex::tableBytes(right.rowCount()))) return false;
        index.emplace(right, rightKey, [&](std::size_t row) { return rightHolds(row); });
        if (!workingSetFits(KeyIndex::listBytes(index->keysOfSeveralRows()))) return false;
        index->listKeys();
        return true;
    }

    // What the index takes while the result is built: none without one.
    long double indexBytes() const { return index ? index->bytes() : 0; }

    // Counts the selected pairs and the bytes of their rows, or bounds them from above when
    // that bound fits in memory with the index. False when the pairs do not fit, or when the
    // pairs to test are too many to count in reasonable time and would not all fit.
    bool fits(long double& pairs) const {
        long double candidates = 0;
        long double candidateBytes = 0;
        if (index) {
            forEachKey([&](std::size_t i, std::uint32_t where) {
                const std::size_t length = index->rowCount(where);
                candidates += length;
                candidateBytes +=
                    static_cast<long double>(length) * encodedRowBytes(left, i) + index->rowBytes(where);
            });
        } else {
            long double leftRows = 0;
            long double leftBytes = 0;
            long double rightRows = 0;
            long double rightBytes = 0;
            measure(
                left, leftConditions.empty(), [&](std::size_t i) { return leftHolds(i); }, leftRows,
                leftBytes);
            if (leftRows > 0) {
                measure(
                    right, rightConditions.empty(), [&](std::size_t j) { return rightHolds(j); }, rightRows,
                    rightBytes);
            }
            candidates = leftRows * rightRows;
            candidateBytes = leftBytes * rightRows + rightBytes * leftRows;
        }
        // Every pair found is selected when no condition is left to test.
        pairs = candidates;
        if (encodedRowsFit(candidates, candidateBytes, indexBytes())) return true;
        if (pairConditions.empty()) return false;
        if (candidates > kMostPairsCounted && !encodedRowsFit(candidates, candidateBytes)) return false;
        pairs = 0;
        long double bytes = 0;
        visit([&](std::size_t i, std::size_t j) {
            ++pairs;
            bytes += static_cast<long double>(encodedRowBytes(left, i) + encodedRowBytes(right, j));
        });
        return encodedRowsFit(pairs, bytes, indexBytes());
    }

    // Calls take(i, j) for every selected pair, in the product's order.
    template <typename Take>
    void visit(Take take) const {
        if (!index) {
            for (std::size_t i = 0; i < left.rowCount(); ++i) {
                if (!leftHolds(i)) continue;
                for (std::size_t j = 0; j < right.rowCount(); ++j) {
                    if (rightHolds(j) && pairHolds(i, j)) take(i, j);
                }
            }
            return;
        }
        forEachKey([&](std::size_t i, std::uint32_t where) {
            for (std::size_t j = index->firstRow(where); j != kNoRow; j = index->after(j)) {
                if (pairHolds(i, j)) take(i, j);
            }
        });
    }

private:
    // The rows of `relation` that `holds` accepts (every one when `all`), and the bytes of
    // their encodings.
    template <typename Holds>
    static void measure(const Relation& relation, bool all, Holds holds, long double& rows,
                        long double& bytes) {
        if (all) {
            rows = static_cast<long double>(relation.rowCount());
            bytes = static_cast<long double>(totalBytes(relation));
            return;
        }
        rows = 0;
        bytes = 0;
        for (std::size_t row = 0; row < relation.rowCount(); ++row) {
            if (!holds(row)) continue;
            ++rows;
            bytes += encodedRowBytes(relation, row);
        }
    }

    // Calls found(i, where) for every left row i, in order, that satisfies the left's
    // conditions and whose key the index holds, `where` telling the key's right rows.
    template <typename Found>
    void forEachKey(Found found) const {
        const Attribute& keys = left.attributesRef()[leftKey];
        const std::size_t leftRows = left.rowCount();
        std::vector<std::size_t> rows;
        std::vector<std::uint64_t> hashes;
        rows.reserve(std::min(leftRows, kHashBlock));
        hashes.reserve(std::min(leftRows, kHashBlock));
        for (std::size_t begin = 0; begin < leftRows; begin += kHashBlock) {
            const std::size_t end = std::min(leftRows, begin + kHashBlock);
            hashBlock(
                keys, begin, end, [&](std::size_t i) { return leftHolds(i); }, rows, hashes);
            const std::size_t count = rows.size();
            for (std::size_t i = 0; i < count; ++i) {
                if (i + kSlotLookahead < count) index->prefetchSlot(hashes[i + kSlotLookahead]);
                if (i + kCellLookahead < count) index->prefetchCells(hashes[i + kCellLookahead]);
                const std::uint32_t where = index->find(keys.cellRef(rows[i]), hashes[i]);
                if (where != 0) found(rows[i], where);
            }
        }
    }

    bool leftHolds(std::size_t i) const {
        for (const ResolvedCondition* condition : leftConditions) {
            if (!cells.holds(*condition, i, 0)) return false;
        }
        return true;
    }
    bool rightHolds(std::size_t j) const {
        for (const ResolvedCondition* condition : rightConditions) {
            if (!cells.holds(*condition, 0, j)) return false;
        }
        return true;
    }
    bool pairHolds(std::size_t i, std::size_t j) const {
        for (const ResolvedCondition* condition : pairConditions) {
            if (!cells.holds(*condition, i, j)) return false;
        }
        return true;
    }

    const Relation& left;
    const Relation& right;
    const PairCells cells;
    // The conditions by the relations whose columns they read, in their order.
    std::vector<const ResolvedCondition*> leftConditions;
    std::vector<const ResolvedCondition*> rightConditions;
    std::vector<const ResolvedCondition*> pairConditions;
    std::optional<KeyIndex> index;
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
        if (!selection.useIndex(conditions[*on])) return std::nullopt;
    }
    long double pairs = 0;
    if (!selection.fits(pairs)) return std::nullopt;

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

/*
 * Finds the row pairs of a join by hashing the right relation's key cells and probing them with
 * the left rows in order. The pairs that pass the remaining conditions are first counted, then
 * tested for fit, and only then gathered and copied into the result. Column numbers run through
 * the left relation's columns and on into the right's throughout. Keys and cells are views into
 * the operands, so both must stay unchanged until the join returns.
 */
#include "Join.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "SizeEstimate.h"

namespace {

// The product's columns over a pair of rows, without the product.
class PairCells {
public:
    PairCells(const Relation& left, const Relation& right)
        : left(left.attributesRef()), right(right.attributesRef()) {}

    // With 3 left columns, column 4 is the right relation's column 1.
    std::string_view cell(std::size_t column, std::size_t leftRow, std::size_t rightRow) const {
        return column < left.size() ? left[column].cellRef(leftRow)
                                    : right[column - left.size()].cellRef(rightRow);
    }
    bool holds(const ResolvedCondition& condition, std::size_t leftRow, std::size_t rightRow) const {
        const std::string_view value = condition.valueColumn ? cell(*condition.valueColumn, leftRow, rightRow)
                                                             : std::string_view(condition.constant);
        // The leading :: reaches the free function; without it the name would find this member.
        return ::holds(condition.comparison, cell(condition.column, leftRow, rightRow), value);
    }

private:
    const std::vector<Attribute>& left;
    const std::vector<Attribute>& right;
};

// Marks the end of a chain; no row index reaches this value.
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

}  // namespace

std::optional<std::size_t> joinCondition(const std::vector<ResolvedCondition>& conditions,
                                         std::size_t leftColumns) {
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const ResolvedCondition& condition = conditions[c];
        if (condition.comparison != Comparison::Equal || !condition.valueColumn) continue;
        // True when exactly one side lies in the left relation: with 3 left columns, columns 1 and
        // 4 qualify, 1 and 2 do not.
        if ((condition.column < leftColumns) != (*condition.valueColumn < leftColumns)) return c;
    }
    return std::nullopt;
}

std::optional<Relation> hashJoin(const Relation& left, const Relation& right,
                                 const std::vector<ResolvedCondition>& conditions, std::size_t hashed) {
    const std::size_t leftColumns = left.attributesRef().size();
    // `hashed` must come from joinCondition with the same column count: the code below reads
    // valueColumn unchecked and subtracts leftColumns from the right side's number.
    const ResolvedCondition& on = conditions[hashed];
    // The condition may name its columns in either order. With 3 left columns, column 4 = column 1
    // gives leftKey 1 and rightKey 4 - 3 = 1.
    const bool columnOnLeft = on.column < leftColumns;
    const std::size_t leftKey = columnOnLeft ? on.column : *on.valueColumn;
    const std::size_t rightKey = (columnOnLeft ? *on.valueColumn : on.column) - leftColumns;
    const Attribute& leftKeys = left.attributesRef()[leftKey];
    const Attribute& rightKeys = right.attributesRef()[rightKey];

    // The right rows of each key text, chained in order: the chain's first row and length,
    // then next[row].
    struct Chain {
        std::size_t first;
        std::size_t length;
    };
    const std::size_t rightRows = right.rowCount();
    std::unordered_map<std::string_view, Chain> chains;
    chains.reserve(rightRows);
    std::vector<std::size_t> next(rightRows, kNoRow);
    // Runs backwards because each row becomes the head of its chain, which leaves the chain
    // ascending. For equal keys in rows 0, 2 and 5, row 5 starts the chain, 2 then points to 5 and
    // 0 to 2, with length 3.
    for (std::size_t row = rightRows; row-- > 0;) {
        auto [slot, added] = chains.emplace(rightKeys.cellRef(row), Chain{row, 1});
        if (!added) {
            next[row] = slot->second.first;
            slot->second = Chain{row, slot->second.length + 1};
        }
    }

    const PairCells cells(left, right);
    // Runs once to count and once to collect, so it must yield the same pairs both times.
    const auto visitPairs = [&](auto&& visit) {
        for (std::size_t i = 0; i < left.rowCount(); ++i) {
            const auto match = chains.find(leftKeys.cellRef(i));
            if (match == chains.end()) continue;
            for (std::size_t j = match->second.first; j != kNoRow; j = next[j]) {
                bool selected = true;
                for (std::size_t c = 0; c < conditions.size() && selected; ++c) {
                    // The hashed condition is skipped, as equal key texts brought the pair here.
                    if (c != hashed) selected = cells.holds(conditions[c], i, j);
                }
                if (selected) visit(i, j);
            }
        }
    };
    // Counted first, so that nothing is built when the selected pairs do not fit; with no
    // other condition every pair of a chain is selected.
    std::size_t pairs = 0;
    if (conditions.size() == 1) {
        for (std::size_t i = 0; i < left.rowCount(); ++i) {
            const auto match = chains.find(leftKeys.cellRef(i));
            // Two left rows that meet a chain of length 3 add 6 pairs.
            if (match != chains.end()) pairs += match->second.length;
        }
    } else {
        visitPairs([&](std::size_t, std::size_t) { ++pairs; });
    }
    if (!pairsFit(left, right, pairs)) return std::nullopt;
    // Parallel lists: entry k of both together names the k-th result pair.
    std::vector<std::size_t> leftRows;
    std::vector<std::size_t> rightRowsSelected;
    leftRows.reserve(pairs);
    rightRowsSelected.reserve(pairs);
    visitPairs([&](std::size_t i, std::size_t j) {
        leftRows.push_back(i);
        rightRowsSelected.push_back(j);
    });

    std::vector<Attribute> columns;
    columns.reserve(leftColumns + right.attributesRef().size());
    for (const Relation* input : {&left, &right}) {
        for (const Attribute& a : input->attributesRef()) {
            columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
        }
    }
    Relation result("TEMP", std::move(columns));
    if (left.isCompact() && right.isCompact()) {
        // Each selected pair is the left row's encoding followed by the right row's.
        for (std::size_t k = 0; k < leftRows.size(); ++k) {
            result.appendEncodedRow(left.rowsRef().row(leftRows[k]),
                                    right.rowsRef().row(rightRowsSelected[k]));
        }
        return result;
    }
    // When either operand is not compact, each row is assembled cell by cell in one reused buffer.
    std::vector<std::string_view> row(result.attributesRef().size());
    for (std::size_t k = 0; k < leftRows.size(); ++k) {
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c] = cells.cell(c, leftRows[k], rightRowsSelected[k]);
        result.insertRow(row);
    }
    return result;
}

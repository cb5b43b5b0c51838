#include "Condition.h"

#include <cstddef>
#include <cstdint>
#include <iostream>

#include "SizeEstimate.h"

namespace {

// A decimal integer taken apart: whether it is below zero, and its digits without leading
// zeros (empty for zero, whatever its sign).
struct Decimal {
    bool negative;
    std::string_view magnitude;
};

std::optional<Decimal> decimalOf(std::string_view text) {
    std::size_t i = 0;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    }
    while (i < text.size() && text[i] == '0') ++i;
    const std::string_view magnitude = text.substr(i);
    return Decimal{minus && !magnitude.empty(), magnitude};
}

int sign(int value) { return (value > 0) - (value < 0); }

int compareMagnitudes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

// The cell of one row in one column: the test of a resolved condition.
bool rowHolds(const ResolvedCondition& condition, const std::vector<Attribute>& columns, std::size_t row) {
    const std::string_view cell = columns[condition.column].cellRef(row);
    const std::string_view value = condition.valueColumn ? columns[*condition.valueColumn].cellRef(row)
                                                         : std::string_view(condition.constant);
    return holds(condition.comparison, cell, value);
}

}  // namespace

Relation equality(const std::string& column, const std::string& value, const Relation& relation) {
    // A missing column is reported by the lookup; its placeholder has no cells, so no row is selected.
    const Attribute& condition = relation.getAttributeByName(column);
    Relation result = relation.withoutRows("TEMP");
    for (std::size_t row = 0; row < condition.cellCount(); ++row) {
        if (holds(Comparison::Equal, condition.cellRef(row), value)) result.appendRowFrom(relation, row);
    }
    return result;
}

bool isDecimalInteger(std::string_view text) { return decimalOf(text).has_value(); }

int compareCells(std::string_view a, std::string_view b) {
    const std::optional<Decimal> x = decimalOf(a);
    const std::optional<Decimal> y = decimalOf(b);
    if (!x || !y) return sign(a.compare(b));  // char_traits<char> compares as unsigned bytes
    if (x->negative != y->negative) return x->negative ? -1 : 1;
    const int magnitudes = compareMagnitudes(x->magnitude, y->magnitude);
    return x->negative ? -magnitudes : magnitudes;
}

bool holds(Comparison comparison, std::string_view cell, std::string_view value) {
    switch (comparison) {
        case Comparison::Equal:
            return cell == value;
        case Comparison::NotEqual:
            return cell != value;
        case Comparison::Less:
            return compareCells(cell, value) < 0;
        case Comparison::LessOrEqual:
            return compareCells(cell, value) <= 0;
        case Comparison::Greater:
            return compareCells(cell, value) > 0;
        case Comparison::GreaterOrEqual:
            return compareCells(cell, value) >= 0;
    }
    return false;
}

std::vector<std::string_view> columnNamesOf(const Relation& relation) {
    std::vector<std::string_view> names;
    names.reserve(relation.attributesRef().size());
    for (const Attribute& column : relation.attributesRef()) names.emplace_back(column.nameRef());
    return names;
}

std::vector<std::size_t> selectedRows(const Relation& relation,
                                      const std::vector<ResolvedCondition>& conditions) {
    const std::vector<Attribute>& columns = relation.attributesRef();
    std::vector<std::size_t> rows;
    if (conditions.empty()) {
        rows.resize(relation.rowCount());
        for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = row;
        return rows;
    }
    // Condition by condition over the rows still selected, so each pass reads one or two columns.
    for (std::size_t row = 0; row < relation.rowCount(); ++row) {
        if (rowHolds(conditions.front(), columns, row)) rows.push_back(row);
    }
    for (std::size_t c = 1; c < conditions.size() && !rows.empty(); ++c) {
        std::size_t kept = 0;
        for (const std::size_t row : rows) {
            if (rowHolds(conditions[c], columns, row)) rows[kept++] = row;
        }
        rows.resize(kept);
    }
    return rows;
}

std::optional<Relation> selectRows(const Relation& relation,
                                   const std::vector<ResolvedCondition>& conditions) {
    const std::vector<Attribute>& columns = relation.attributesRef();
    const std::size_t rowCount = relation.rowCount();
    // One bit a row for the rows selected so far: the rows are counted, and the result judged,
    // before anything is copied, with a working set of an eighth of a byte a row.
    constexpr std::size_t kBits = 64;
    const std::size_t words = (rowCount + kBits - 1) / kBits;
    if (!workingSetFits(static_cast<long double>(words) * sizeof(std::uint64_t))) return std::nullopt;
    std::vector<std::uint64_t> chosen(words, 0);
    for (std::size_t row = 0; row < rowCount; ++row) {
        if (conditions.empty() || rowHolds(conditions.front(), columns, row))
            chosen[row / kBits] |= std::uint64_t{1} << (row % kBits);
    }
    // Condition by condition over the rows still selected, so each pass reads one or two columns.
    const auto forEachChosen = [&](auto&& visit) {
        for (std::size_t w = 0; w < words; ++w) {
            for (std::uint64_t bits = chosen[w]; bits != 0; bits &= bits - 1) {
                visit(w, w * kBits + static_cast<std::size_t>(__builtin_ctzll(bits)));
            }
        }
    };
    for (std::size_t c = 1; c < conditions.size(); ++c) {
        forEachChosen([&](std::size_t w, std::size_t row) {
            if (!rowHolds(conditions[c], columns, row)) chosen[w] &= ~(std::uint64_t{1} << (row % kBits));
        });
    }
    std::size_t selected = 0;
    long double bytes = 0;
    forEachChosen([&](std::size_t, std::size_t row) {
        ++selected;
        bytes += static_cast<long double>(encodedRowBytes(relation, row));
    });
    if (!encodedRowsFit(selected, bytes)) return std::nullopt;
    Relation result = relation.withoutRows("TEMP");
    forEachChosen([&](std::size_t, std::size_t row) { result.appendRowFrom(relation, row); });
    return result;
}

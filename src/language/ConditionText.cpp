/*
 * Turns conditions written as text into column positions and constants. resolveQuietly does the
 * matching and counts the conditions whose column is unknown; resolveConditions prints a message
 * for each of those and succeeds only when there are none. Check that outcome before using the
 * resolved list, because failed conditions are left out of it while the others stay in.
 */
#include "ConditionText.h"

#include <cstddef>
#include <iostream>
#include <unordered_map>

#include "Tokens.h"

std::optional<Comparison> comparisonOf(std::string_view token) {
    if (token == "=") return Comparison::Equal;
    if (token == "!=") return Comparison::NotEqual;
    if (token == "<") return Comparison::Less;
    if (token == "<=") return Comparison::LessOrEqual;
    if (token == ">") return Comparison::Greater;
    if (token == ">=") return Comparison::GreaterOrEqual;
    return std::nullopt;
}

std::size_t resolveQuietly(const std::vector<ConditionText>& conditions,
                           const std::vector<std::string_view>& columnNames,
                           std::vector<ResolvedCondition>& resolved, std::string* firstMissing) {
    // Each name is looked up once, whatever the number of conditions and columns.
    std::unordered_map<std::string_view, std::size_t> firstColumn;
    firstColumn.reserve(columnNames.size());
    // emplace keeps an existing entry, so with columns a, b, a the name a stays at position 0.
    for (std::size_t i = 0; i < columnNames.size(); ++i) firstColumn.emplace(columnNames[i], i);
    std::size_t missing = 0;
    resolved.clear();
    resolved.reserve(conditions.size());
    for (const ConditionText& condition : conditions) {
        const auto column = firstColumn.find(condition.column);
        if (column == firstColumn.end()) {
            // The count goes up before the pointer is tested, so conditions are counted even when
            // no name is wanted.
            if (missing++ == 0 && firstMissing != nullptr) *firstMissing = condition.column;
            continue;
        }
        ResolvedCondition r{column->second, condition.comparison, std::nullopt, {}};
        // Quotes are tested before column names: with a column b, the value b means that column,
        // while "b" in quotes is the constant text.
        if (!condition.value.empty() && condition.value.front() == '"') {
            r.constant = unquote(condition.value);
        } else if (const auto named = firstColumn.find(condition.value); named != firstColumn.end()) {
            r.valueColumn = named->second;
        } else {
            r.constant = condition.value;
        }
        resolved.push_back(std::move(r));
    }
    return missing;
}

void reportMissingColumns(std::size_t count) {
    // The attribute lookup's message, as equality prints it, once for each such condition.
    for (std::size_t i = 0; i < count; ++i)
        std::cout << "Failure to return: the requested attribute does not exist.";
}

bool resolveConditions(const std::vector<ConditionText>& conditions,
                       const std::vector<std::string_view>& columnNames,
                       std::vector<ResolvedCondition>& resolved) {
    // Messages come after the whole list is resolved, so one unknown column does not hide the
    // next.
    const std::size_t missing = resolveQuietly(conditions, columnNames, resolved, nullptr);
    reportMissingColumns(missing);
    return missing == 0;
}

// ConditionText: a selection condition as the language writes it, `column operator value`,
// and its resolution against the columns of the relation it stands over: the names become
// column positions and the value a constant or a column, before the engine sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Condition.h"

// The comparison an operator token stands for: exactly one of = != < <= > >=.
std::optional<Comparison> comparisonOf(std::string_view token);
// A condition as written: the column's name, the test, and the value token as written.
struct ConditionText {
    std::string column;
    Comparison comparison;
    std::string value;
};

// Resolves the conditions against columns of these names, each name by its first column:
// a quoted value is a constant with INSERT's cell text, another value naming a column stands
// for that column, any other is a constant as written. Prints the attribute lookup's message
// once for each condition whose column no column bears, in order; false when any did.
bool resolveConditions(const std::vector<ConditionText>& conditions,
                       const std::vector<std::string_view>& columnNames,
                       std::vector<ResolvedCondition>& resolved);
// The same without a message: how many conditions name a column that no column bears, and
// the first such column's name into `firstMissing` when it is given.
std::size_t resolveQuietly(const std::vector<ConditionText>& conditions,
                           const std::vector<std::string_view>& columnNames,
                           std::vector<ResolvedCondition>& resolved, std::string* firstMissing);
// Prints the attribute lookup's message `count` times, without line ends.
void reportMissingColumns(std::size_t count);

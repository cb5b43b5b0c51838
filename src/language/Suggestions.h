// Suggestions: the names a misspelt name may have meant, for the extended grammar's
// "did you mean" (names within two edits, nearest first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The candidates within two edits (insertions, deletions, substitutions) of `word`, or equal to
// it but for case, nearest first, ties in the candidates' order, each once, at most three.
std::vector<std::string> nearNames(std::string_view word, const std::vector<std::string_view>& candidates);
// The end of a message about a missing name: "; did you mean A?", "; did you mean A or B?",
// "; did you mean A, B or C?", or "." without names.
std::string didYouMean(const std::vector<std::string>& names);

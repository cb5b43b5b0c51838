#include "Suggestions.h"

#include <algorithm>
#include <cstddef>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The edit distance of the two, or 3 when it is more than 2.
std::size_t distanceUpToTwo(std::string_view a, std::string_view b) {
    const std::size_t far = 3;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2) return far;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        std::size_t best = row[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (best > 2) return far;
    }
    return std::min(row[b.size()], far);
}

}  // namespace

std::vector<std::string> nearNames(std::string_view word, const std::vector<std::string_view>& candidates) {
    struct Near {
        std::size_t rank;
        std::size_t order;
        std::string_view name;
    };
    std::vector<Near> near;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string_view name = candidates[i];
        if (name == word) continue;
        // Equal but for case counts as nearest of all.
        const std::size_t rank = equalButCase(name, word) ? 0 : distanceUpToTwo(word, name);
        if (rank <= 2) near.push_back({rank, i, name});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.rank < b.rank; });
    std::vector<std::string> names;
    for (const Near& n : near) {
        if (std::find(names.begin(), names.end(), n.name) != names.end()) continue;
        names.emplace_back(n.name);
        if (names.size() == 3) break;
    }
    return names;
}

std::string didYouMean(const std::vector<std::string>& names) {
    if (names.empty()) return ".";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text + "?";
}

#include "Suggestions.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The edit distance of the two, or 3 when it is more than 2. `row` is scratch space.
std::size_t distanceUpToTwo(std::string_view a, std::string_view b, std::vector<std::size_t>& row) {
    const std::size_t far = 3;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2) return far;
    row.assign(b.size() + 1, 0);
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
    // Per distance, the first three distinct names at it, in the candidates' order. A catalogue
    // may hold a name many times: each is measured once.
    std::vector<std::string_view> atDistance[3];
    std::unordered_set<std::string_view> measured;
    std::vector<std::size_t> row;
    for (const std::string_view name : candidates) {
        if (name == word || !measured.insert(name).second) continue;
        // Equal but for case counts as nearest of all.
        const std::size_t rank = equalButCase(name, word) ? 0 : distanceUpToTwo(word, name, row);
        if (rank <= 2 && atDistance[rank].size() < 3) atDistance[rank].push_back(name);
    }
    std::vector<std::string> names;
    for (const std::vector<std::string_view>& near : atDistance) {
        for (const std::string_view name : near) {
            if (names.size() == 3) return names;
            names.emplace_back(name);
        }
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

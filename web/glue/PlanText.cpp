#include "PlanText.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace {

// The strokes before a label, three columns each: an operand with more after it, the last
// operand, and the continuations under each.
constexpr std::string_view kStrokes[] = {"\u251c\u2500 ", "\u2514\u2500 ", "\u2502  ", "|- ",
                                         "`- ",           "|  ",           "   "};

bool branches(std::string_view stroke) {
    return stroke == kStrokes[0] || stroke == kStrokes[1] || stroke == kStrokes[3] || stroke == kStrokes[4];
}

// The depth of a line, counted in strokes, and its label after them; nothing when the strokes
// do not end in a branch (a line that is not one of the tree's).
std::optional<std::size_t> strokeDepth(std::string_view& line) {
    std::size_t depth = 0;
    std::string_view last;
    for (;;) {
        bool found = false;
        for (const std::string_view stroke : kStrokes) {
            if (line.substr(0, stroke.size()) == stroke) {
                line.remove_prefix(stroke.size());
                last = stroke;
                ++depth;
                found = true;
                break;
            }
        }
        if (!found) break;
    }
    if (depth > 0 && !branches(last)) return std::nullopt;
    return depth;
}

// Splits the figures off a label: "  N rows  T ms", "  1 row  T ms" or "  not evaluated".
bool takeFigures(std::string_view& text, PlanNode& node) {
    constexpr std::string_view kNotEvaluated = "  not evaluated";
    if (text.size() > kNotEvaluated.size() &&
        text.substr(text.size() - kNotEvaluated.size()) == kNotEvaluated) {
        text.remove_suffix(kNotEvaluated.size());
        return true;
    }
    constexpr std::string_view kMs = " ms";
    if (text.size() < kMs.size() || text.substr(text.size() - kMs.size()) != kMs) return false;
    const std::size_t timeAt = text.rfind("  ");
    if (timeAt == std::string_view::npos) return false;
    const std::string_view time = text.substr(timeAt + 2);
    std::string_view rest = text.substr(0, timeAt);
    std::string_view unit;
    for (const std::string_view word : {std::string_view(" rows"), std::string_view(" row")}) {
        if (rest.size() > word.size() && rest.substr(rest.size() - word.size()) == word) {
            unit = word;
            break;
        }
    }
    if (unit.empty()) return false;
    rest.remove_suffix(unit.size());
    const std::size_t rowsAt = rest.rfind("  ");
    if (rowsAt == std::string_view::npos) return false;
    const std::string_view count = rest.substr(rowsAt + 2);
    std::size_t rows = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), rows);
    if (error != std::errc() || end != count.data() + count.size() || count.empty()) return false;
    node.rows = rows;
    node.time = std::string(time);
    text = rest.substr(0, rowsAt);
    return true;
}

nlohmann::json nodeJson(const PlanNode& node) {
    nlohmann::json operands = nlohmann::json::array();
    for (const PlanNode& operand : node.operands) operands.push_back(nodeJson(operand));
    return {{"label", node.label},
            {"rows", node.rows ? nlohmann::json(*node.rows) : nlohmann::json(nullptr)},
            {"time", node.time},
            {"hashed", node.hashed},
            {"operands", operands}};
}

}  // namespace

PlanText readPlanText(std::string_view printed) {
    PlanText plan;
    // The nodes open at each depth, from the top down to the last line read.
    std::vector<PlanNode*> path;
    while (!printed.empty()) {
        const std::size_t end = printed.find('\n');
        std::string_view line = printed.substr(0, end);
        printed.remove_prefix(end == std::string_view::npos ? printed.size() : end + 1);
        std::string_view label = line;
        const std::optional<std::size_t> depth = strokeDepth(label);
        PlanNode node;
        const bool inTree =
            depth && (*depth == 0 ? !plan.top : *depth <= path.size()) && takeFigures(label, node);
        if (!inTree) {
            plan.notes.emplace_back(line);
            continue;
        }
        node.label = std::string(label);
        node.hashed = node.label.find("hashed") != std::string::npos;
        if (*depth == 0) {
            plan.top = std::move(node);
            path.assign(1, &*plan.top);
            continue;
        }
        path.resize(*depth);
        PlanNode& parent = *path.back();
        parent.operands.push_back(std::move(node));
        path.push_back(&parent.operands.back());
    }
    return plan;
}

std::string planJson(const PlanText& plan) {
    const nlohmann::json json = {{"top", plan.top ? nodeJson(*plan.top) : nlohmann::json(nullptr)},
                                 {"notes", plan.notes}};
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

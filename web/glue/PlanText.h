// PlanText: the plan that `.explain` prints, read back from its text into a tree for the page's
// picture. Each operator is a line "LABEL  N rows  T ms" (or "LABEL  not evaluated") under the
// line of the operator it feeds, drawn with box-drawing strokes or their ASCII form; other
// lines (an error, "Not read: ...") are kept as notes. Nothing of the language is read: only
// the drawing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlanNode {
    std::string label;                // the operator with its condition or names
    std::optional<std::size_t> rows;  // nothing when it was not evaluated
    std::string time;                 // as printed, "0.012 ms"; empty when not evaluated
    bool hashed = false;              // computed through a hash table
    std::vector<PlanNode> operands;
};

struct PlanText {
    std::optional<PlanNode> top;  // nothing when the text draws no tree
    std::vector<std::string> notes;
};

// Reads the text `.explain` printed.
PlanText readPlanText(std::string_view printed);

// The plan as JSON: {"top": NODE or null, "notes": [...]}, a node being
// {"label", "rows" (or null), "time", "hashed", "operands": [...]}.
std::string planJson(const PlanText& plan);

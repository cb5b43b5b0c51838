// PlanDrawing: a tree of labelled lines, as `.explain` draws an expression's plan: each node on
// a line of its own, its operands below it, joined by box-drawing characters when the locale
// is UTF-8 and by ASCII otherwise.
//
//   project (sname)  4 rows  0.011 ms          project (sname)  4 rows  0.011 ms
//   └─ join on (sid), hashed  9 rows ...        `- join on (sid), hashed  9 rows ...
//      ├─ Sailors  10 rows  0.000 ms               |- Sailors  10 rows  0.000 ms
//      └─ Reserves  10 rows  0.000 ms              `- Reserves  10 rows  0.000 ms
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PlanLine {
    std::string text;
    std::vector<std::size_t> operands;  // positions of the operands' lines
};

// The tree whose top is lines[top], one line each, every line ended.
std::string drawPlan(const std::vector<PlanLine>& lines, std::size_t top, bool boxDrawing);
// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG) is UTF-8.
bool localeIsUtf8();

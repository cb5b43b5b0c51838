// TableLayout: how a relation looks when it is printed. A relation is a frame of 26 dashes
// around its name and its columns; a column is a frame of 13 dashes around its name, its type
// line, a blank line and its cells, one a line. Everything is written to standard output
// without flushing; when standard output is a terminal (OutputMode::terminal), names, type
// texts and cells are written escaped as the grid escapes them (appendShownText), so that no
// text is taken for a control. The model's display operations and SHOW's
// unbuilt product all print through these; they know texts, not relations.
#pragma once

#include <string_view>

// The relation frame's top line and the relation's name.
void printRelationStart(std::string_view name);
// The relation frame's bottom line.
void printRelationEnd();
// A column's top line, name, type line and the blank line before its cells.
void printColumnStart(std::string_view name, std::string_view typeText);
// One cell on a line of its own.
void printCell(std::string_view cell);
// Cells already laid out as lines, each ended by a line end, written as printCell writes
// each; a cell holds no line end.
void printCellLines(std::string_view lines);
// A column's bottom line.
void printColumnEnd();

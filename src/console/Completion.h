// Completion: the words Tab offers at the console's prompt, chosen by where the word stands in
// its line. A line starts with a statement keyword or a console command; then come the words
// of the statement's form, relation names, the expression forms, the column names of the
// relations named earlier in the line (of every relation when none is) inside a form's list,
// a command's arguments as its row of the command table writes them, and file names: a
// database file without its ".txt" after SAVE and OPEN, any file for a command's FILE, a
// folder with its "/". Keywords match in any case; names and files as written. Names holding
// a blank or a control byte, which no statement can write as one word, are never offered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"

// The words that may stand in place of `word`, the end of `lineBeforeCursor` after its last
// blank, sorted and each once; relative file names are looked up in `folder`.
std::vector<std::string> completionCandidates(std::string_view lineBeforeCursor, std::string_view word,
                                              const DBEngine& engine, const std::string& folder);

// Terminal: what the console does for a person typing at a terminal. It tells whether
// standard input and output are terminals, and reads lines through the line editor, with a
// history of the lines typed kept in the file .dbms_history of the home folder, and Tab
// completing the word before the cursor from the candidates the console gives.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

bool inputIsTerminal();
bool outputIsTerminal();
bool errorIsTerminal();

// Whether this build reads lines at a terminal through the line editor.
bool lineEditorBuiltIn();

// True when this build has the line editor and standard input and output are terminals.
bool lineEditorAvailable();

// What readEditedLine got.
enum class EditedLine { Line, Interrupted, EndOfInput };

// Prepares the line editor and loads the history file; a history file that cannot be read
// is ignored. Returns false when the editor cannot be set up. Requires lineEditorAvailable().
bool startLineEditor();

// The words that may stand in place of `word`, the end of `lineBeforeCursor` after its last
// blank (empty when the line ends in one).
using Completion =
    std::function<std::vector<std::string>(std::string_view lineBeforeCursor, std::string_view word)>;
// What Tab does in the line editor from now on. One candidate replaces the word and is followed
// by a blank, unless it ends in "/"; several replace it with the start they share when that is
// no shorter than the word, and a second Tab in a row lists them below the line. No candidate,
// or a completion that throws, rings the bell. Without a completion, Tab inserts itself.
void setCompletion(Completion complete);

// Shows `prompt`, lets the line be edited and returns it in `line`, without its line end. A
// non-empty line goes to the history and is appended to the history file at once (a file
// that cannot be written is ignored). Requires startLineEditor() to have succeeded. A Ctrl-C, or one pending
// when it is called, abandons the line: it prints "^C" and a line end and returns Interrupted. Ctrl-D on an
// empty line prints "^D" and a line end and returns EndOfInput, as does end of input.
EditedLine readEditedLine(const std::string& prompt, std::string& line);

// Terminal: what the console does for a person typing at a terminal. It tells whether
// standard input and output are terminals, and reads lines through the line editor, with a
// history of the lines typed kept in the file .dbms_history of the home folder.
#pragma once

#include <string>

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

// Shows `prompt`, lets the line be edited and returns it in `line`, without its line end. A
// non-empty line goes to the history and is appended to the history file at once (a file
// that cannot be written is ignored). Requires startLineEditor() to have succeeded. A Ctrl-C, or one pending
// when it is called, abandons the line: it prints "^C" and a line end and returns Interrupted. Ctrl-D on an
// empty line prints "^D" and a line end and returns EndOfInput, as does end of input.
EditedLine readEditedLine(const std::string& prompt, std::string& line);

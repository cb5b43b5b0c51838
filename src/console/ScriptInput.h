// ScriptInput: a script FILE given on the command line becomes standard input, so that its
// lines are read exactly as they would be from "dbms < FILE".
#pragma once

#include <string>

// Opens `path` for reading in place of standard input. On failure standard input is
// unchanged and `reason` tells why (the system's text, or that it is a folder).
bool openScriptAsInput(const std::string& path, std::string& reason);

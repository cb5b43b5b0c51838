// DbFile: reading and writing whole database files. Writing never destroys the previous
// file: the text goes to a temporary file beside it, is synced, and replaces the file by a
// rename. When the path is a symbolic link the file it points to is replaced and the link
// stays; an existing file keeps its permission bits.
#pragma once

#include <string>

// Writes `text` as the new content of the file at `path`. Returns false, leaving any old
// file as it was and no temporary file behind, when the file cannot be written (a missing
// folder, a folder of that name, symbolic links that loop, a name with a NUL byte, a write that
// fails part of the way).
bool writeDatabaseFile(const std::string& path, const std::string& text);

// Reads the whole file at `path` into `text`. Returns false when it cannot be read (a missing
// file, a folder, a name with a NUL byte).
bool readDatabaseFile(const std::string& path, std::string& text);

// The path with symbolic links, "." and ".." resolved, or the path itself when that fails.
std::string resolveDatabasePath(const std::string& path);

// DbFile: reading and writing whole database files. Writing never destroys the previous
// file: the text goes to a temporary file beside it, is synced, and replaces the file by a
// rename. A file behind a symbolic link is replaced in place of the link, and keeps its
// permission bits.
#pragma once

#include <string>

// Writes `text` as the new content of the file at `path`. Returns false, leaving any old
// file as it was and no temporary file behind, when the file cannot be written.
bool writeDatabaseFile(const std::string& path, const std::string& text);

// Reads the whole regular file at `path` into `text`. Returns false when it cannot be read.
bool readDatabaseFile(const std::string& path, std::string& text);

// The path with symbolic links, "." and ".." resolved, or the path itself when that fails.
std::string resolveDatabasePath(const std::string& path);

// DbFileMemory: database files kept in memory instead of on the disk, for drivers that feed
// statements to the parser in-process and must not touch the disk. Linked in place of the
// disk implementation of DbFile.h; the store belongs to the process and is never freed early.
#pragma once

#include <map>
#include <string>

// Forgets every stored file.
void clearMemoryDatabaseFiles();

// Stores `text` as the content of the file at `path`, replacing any earlier content.
void putMemoryDatabaseFile(const std::string& path, const std::string& text);

// Every stored file by path.
const std::map<std::string, std::string>& memoryDatabaseFiles();

// The content of the file at `path` in `text`; false when no such file is stored.
bool getMemoryDatabaseFile(const std::string& path, std::string& text);

// In-memory database files: the same contract as the disk implementation, with a map from
// path to content. A path holding a NUL byte names no file, as on the disk.
#include "DbFileMemory.h"
#include "DbFile.h"

#include <map>

namespace {

std::map<std::string, std::string>& store() {
    static std::map<std::string, std::string> files;
    return files;
}

bool usablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

}  // namespace

const std::map<std::string, std::string>& memoryDatabaseFiles() { return store(); }

void clearMemoryDatabaseFiles() { store().clear(); }

void putMemoryDatabaseFile(const std::string& path, const std::string& text) { store()[path] = text; }

bool getMemoryDatabaseFile(const std::string& path, std::string& text) {
    auto found = store().find(path);
    if (found == store().end()) return false;
    text = found->second;
    return true;
}

std::string lastDatabaseFileError() { return "No such file or directory"; }

bool writeDatabaseFile(const std::string& path, const std::string& text) {
    if (!usablePath(path)) return false;
    store()[path] = text;
    return true;
}

bool readDatabaseFile(const std::string& path, std::string& text) {
    if (!usablePath(path)) return false;
    return getMemoryDatabaseFile(path, text);
}

std::string resolveDatabasePath(const std::string& path) { return path; }

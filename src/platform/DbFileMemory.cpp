// In-memory database files: the same contract as the disk implementation, with a map from
// path to content. A path holding a NUL byte names no file, as on the disk.
#include "DbFileMemory.h"
#include "DbFile.h"

#include <map>
#include <string_view>
#include <utility>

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

bool writeDatabaseFileInPieces(const std::string& path, const FileContent& content) {
    if (!usablePath(path)) return false;
    std::string text;
    if (!content([&](std::string_view piece) {
            text.append(piece);
            return true;
        })) {
        return false;
    }
    store()[path] = std::move(text);
    return true;
}

namespace {
std::size_t injectedReadFailure = 0;
constexpr std::size_t kPieceSize = std::size_t{1} << 16;
}  // namespace

void failDatabaseFileReadAfter(std::size_t pieces) { injectedReadFailure = pieces + 1; }

// Held content never changes while it is read; the hook is still called as on the disk.
void (*beforeDatabaseFilePieceRead)(std::size_t bytesRead) = nullptr;

DatabaseFileReader::~DatabaseFileReader() = default;

// The content is copied when the file is opened: a file replaced later is read as it was.
bool DatabaseFileReader::open(const std::string& path) {
    fd = -1;  // no descriptor: the content is held
    piecesLeft = injectedReadFailure;
    injectedReadFailure = 0;
    offset = 0;
    return usablePath(path) && getMemoryDatabaseFile(path, held);
}

DatabaseFileReader::Piece DatabaseFileReader::next(std::string& piece) {
    if (piecesLeft == 1) return Piece::Failed;
    if (piecesLeft > 1) --piecesLeft;
    if (beforeDatabaseFilePieceRead != nullptr) beforeDatabaseFilePieceRead(offset);
    if (offset >= held.size()) return Piece::End;
    piece.assign(held, offset, kPieceSize);
    offset += piece.size();
    return Piece::Data;
}

bool readDatabaseFile(const std::string& path, std::string& text) {
    if (!usablePath(path)) return false;
    return getMemoryDatabaseFile(path, text);
}

std::string resolveDatabasePath(const std::string& path) { return path; }

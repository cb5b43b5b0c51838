// DbFile: reading and writing whole database files. Writing never destroys the previous
// file: the text goes to a temporary file of its own beside it, is synced, and replaces the
// file by a rename. When the path is a symbolic link the file it points to is replaced and the
// link stays; an existing file keeps its permission bits, a new one gets 0666 less the umask.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Writes `text` as the new content of the file at `path`. Returns false, leaving any old
// file as it was and no temporary file of this save behind, when the file cannot be written (a
// missing folder, a folder, named pipe or device of that name, symbolic links that loop, a name
// with a NUL byte, a name longer than its folder allows, a write that fails part of the way).
// The temporary file is created exclusively as "FILE.tmp.XXXXXX" beside the file the path ends
// at, FILE cut short where the whole would be longer than the folder allows a name; other
// files of that form (another save's, or one left by a killed save) are left alone.
bool writeDatabaseFile(const std::string& path, const std::string& text);

// Hands the content of a file, piece by piece in order, to `put`, which returns false when
// the write failed; returns false to give up.
using FileContent = std::function<bool(const std::function<bool(std::string_view)>& put)>;

// The same for content that is produced piece by piece while it is written.
bool writeDatabaseFileInPieces(const std::string& path, const FileContent& content);

// A database file read in pieces from a descriptor kept open until the reader ends, so that
// a file replaced while it is read goes on being read from its old content. A file cut
// shorter than the bytes already read is reported as changed rather than read on.
class DatabaseFileReader {
public:
    enum class Piece { Data, End, Failed, Changed };

    DatabaseFileReader() = default;
    ~DatabaseFileReader();
    DatabaseFileReader(const DatabaseFileReader&) = delete;
    DatabaseFileReader& operator=(const DatabaseFileReader&) = delete;

    // Opens the regular file at `path`; false when it cannot be read (as readDatabaseFile).
    bool open(const std::string& path);
    // The next piece of the file into `piece`; End after the last, Failed on a read error,
    // Changed (with `piece` empty) once the file is found shorter than what was read of it.
    Piece next(std::string& piece);

private:
    int fd = -1;
    std::string held;            // the content, where files are kept in memory
    std::size_t offset = 0;      // the bytes read so far
    std::size_t piecesLeft = 0;  // pieces before an injected failure; 0: none injected
};

// For tests: the next reader opened fails the read after its first `pieces` pieces.
void failDatabaseFileReadAfter(std::size_t pieces);

// For tests: when set, called by a reader before it reads each piece, with the number of
// bytes it has read so far.
extern void (*beforeDatabaseFilePieceRead)(std::size_t bytesRead);

// For tests: when set, called with the path of the temporary file once it is complete and
// closed, just before it replaces the file.
extern void (*beforeDatabaseFileReplaced)(const std::string& temporary);

// Reads the whole regular file at `path` into `text`. Returns false when it cannot be read (a
// missing file, a folder, a named pipe or device, a name with a NUL byte).
bool readDatabaseFile(const std::string& path, std::string& text);

// Why the last write or read that returned false failed, in the system's words ("Permission
// denied", "No space left on device", "Is a directory", ...).
std::string lastDatabaseFileError();

// The path with symbolic links, "." and ".." resolved, or the path itself when that fails.
std::string resolveDatabasePath(const std::string& path);

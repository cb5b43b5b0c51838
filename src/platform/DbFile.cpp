#include "DbFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The errno value of the last failure, or kNotRegular.
int lastError = 0;
constexpr int kNotRegular = -1;

// Records why the operation failed and returns false.
bool failed(int error) {
    lastError = error;
    return false;
}

// The reason for a file that is there but is no regular file.
int notRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : kNotRegular; }

// A name with a NUL byte in it names no file: the system would see only the part before it.
bool nameable(const std::string& path) {
    if (path.find('\0') == std::string::npos) return true;
    lastError = EINVAL;
    return false;
}

// Follows symbolic links from `path` to the file they end at, which need not exist yet.
// Returns false for a chain of links that never ends at a file.
bool followLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
            return failed(n < 0 ? errno : ENAMETOOLONG);
        std::string link(target, static_cast<std::size_t>(n));
        if (link[0] == '/') {
            path = link;
        } else {
            std::string::size_type slash = path.rfind('/');
            path = (slash == std::string::npos) ? link : path.substr(0, slash + 1) + link;
        }
    }
    return failed(ELOOP);
}

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The template of a save's temporary file beside `target`: the file's name + ".tmp.XXXXXX",
// the name cut (never within a UTF-8 character) where the whole would be longer than the
// folder allows a name. A name too long in itself is left whole, and so is refused.
std::string temporaryTemplate(const std::string& target) {
    static const std::string kSuffix = ".tmp.XXXXXX";
    const std::string::size_type slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t nameLength = target.size() - nameStart;
    const long limit = pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    const std::size_t maxName = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    std::string temporary = target;
    if (nameLength + kSuffix.size() > maxName && nameLength <= maxName && maxName > kSuffix.size()) {
        std::size_t cut = nameStart + (maxName - kSuffix.size());
        while (cut > nameStart && (static_cast<unsigned char>(temporary[cut]) & 0xC0) == 0x80) --cut;
        temporary.resize(cut);
    }
    return temporary + kSuffix;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::size_t kPieceSize = std::size_t{1} << 16;

std::size_t injectedReadFailure = 0;

// Opens a regular file for reading and tells its size; -1, with the reason recorded, when it
// cannot be read.
int openRegular(const std::string& path, off_t& size) {
    if (!nameable(path)) return -1;
    // Opened without blocking, so that a named pipe cannot stall the run; only a regular file
    // is read, never a folder, a pipe or a device.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failed(errno);
        return -1;
    }
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = notRegular(st.st_mode);
    }
    if (error != 0) {
        close(fd);
        failed(error);
        return -1;
    }
    size = st.st_size;
    return fd;
}

// Whether the open file is now shorter than the `bytesRead` already read from it.
bool shrankBelow(int fd, std::size_t bytesRead) {
    struct stat st;
    return fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) < bytesRead;
}

// The process's file-creation mask. The mask can only be read by setting it, so it is set
// and put back at once; the console is single-threaded, so no file is created in between.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

void failDatabaseFileReadAfter(std::size_t pieces) { injectedReadFailure = pieces + 1; }

void (*beforeDatabaseFilePieceRead)(std::size_t bytesRead) = nullptr;

DatabaseFileReader::~DatabaseFileReader() {
    if (fd >= 0) close(fd);
}

bool DatabaseFileReader::open(const std::string& path) {
    off_t size = 0;
    fd = openRegular(path, size);
    piecesLeft = injectedReadFailure;
    injectedReadFailure = 0;
    offset = 0;
    return fd >= 0;
}

DatabaseFileReader::Piece DatabaseFileReader::next(std::string& piece) {
    if (piecesLeft == 1) {
        failed(EIO);
        return Piece::Failed;
    }
    if (piecesLeft > 1) --piecesLeft;
    if (beforeDatabaseFilePieceRead != nullptr) beforeDatabaseFilePieceRead(offset);
    // A file cut while it is read would otherwise end early, or go on at the old offset in
    // whatever is written to it next. One replaced by a rename is another file: this
    // descriptor still reads the old one.
    if (shrankBelow(fd, offset)) {
        piece.clear();
        return Piece::Changed;
    }
    piece.resize(kPieceSize);
    for (;;) {
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failed(errno);
            return Piece::Failed;
        }
        piece.resize(static_cast<std::size_t>(n));
        if (n > 0) {
            offset += static_cast<std::size_t>(n);
            return Piece::Data;
        }
        // Cut between the check above and the read.
        return shrankBelow(fd, offset) ? Piece::Changed : Piece::End;
    }
}

void (*beforeDatabaseFileReplaced)(const std::string& temporary) = nullptr;

bool writeDatabaseFile(const std::string& path, const std::string& text) {
    return writeDatabaseFileInPieces(
        path, [&](const std::function<bool(std::string_view)>& put) { return put(text); });
}

bool writeDatabaseFileInPieces(const std::string& path, const FileContent& content) {
    std::string target = path;
    if (!nameable(path) || !followLinks(target)) return false;

    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    // Only a regular file is replaced: never a folder, a named pipe or a device.
    if (exists && !S_ISREG(existing.st_mode)) return failed(notRegular(existing.st_mode));
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());

    // A name of its own, created exclusively: a concurrent save or a file left by a killed one
    // is neither reused nor removed.
    std::string temporary = temporaryTemplate(target);
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return failed(errno);

    // Small pieces are gathered into writes of about 64 KiB.
    std::string buffer;
    buffer.reserve(kPieceSize);
    const auto put = [&](std::string_view piece) {
        if (buffer.size() + piece.size() > kPieceSize) {
            if (!writeAll(fd, buffer.data(), buffer.size())) return false;
            buffer.clear();
            if (piece.size() >= kPieceSize) return writeAll(fd, piece.data(), piece.size());
        }
        buffer.append(piece);
        return true;
    };
    bool ok = content(put) && writeAll(fd, buffer.data(), buffer.size());
    // The temporary file is created 0600; the file it becomes gets its proper bits.
    if (ok && fchmod(fd, mode) != 0) ok = failed(errno);
    if (ok && fsync(fd) != 0) ok = failed(errno);
    if (close(fd) != 0 && ok) ok = failed(errno);
    if (ok && beforeDatabaseFileReplaced != nullptr) beforeDatabaseFileReplaced(temporary);
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = failed(errno);
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    int folder = open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

bool readDatabaseFile(const std::string& path, std::string& text) {
    off_t size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0) return false;
    text.clear();
    // Room for the whole file at once: growing step by step would hold up to three times its size.
    if (size > 0) text.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            return failed(error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

std::string lastDatabaseFileError() {
    if (lastError == kNotRegular) return "not a regular file";
    return std::strerror(lastError);
}

std::string resolveDatabasePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!nameable(path) || realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

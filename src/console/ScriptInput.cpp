/*
 * Checks the opened script before dup2 puts it in place of standard input.
 */
#include "ScriptInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool openScriptAsInput(const std::string& path, std::string& reason) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so after a failed fstat this picks errno.
        reason = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        close(fd);
        return false;
    }
    // open returns 0 if standard input was closed; the script is then already in place.
    if (fd != STDIN_FILENO) {
        if (dup2(fd, STDIN_FILENO) < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        close(fd);
    }
    return true;
}

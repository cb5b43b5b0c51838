#include "StartupFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "ConsoleCommands.h"
#include "Parser.h"
#include "ShownText.h"
#include "Tokens.h"

namespace {

// The command whose records enter the command log with it. A start-up file runs again at the
// start of every run, so a SAVE that wrote them would have an OPEN import them twice.
constexpr std::string_view kLoggedCommand = ".import";

// The line without the blanks that end it, as a terminal is shown it.
std::string shownLine(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && isTokenBlank(line[end - 1])) --end;
    std::string shown;
    appendShownText(shown, line.substr(0, end));
    return shown;
}

}  // namespace

std::string startupFilePath(const CommandLine& command, bool inputIsTerminal, const char* home) {
    switch (command.init) {
        case CommandLine::Init::File:
            return command.initFile;
        case CommandLine::Init::None:
            return std::string();
        case CommandLine::Init::Auto:
            break;
    }
    if (!inputIsTerminal || home == nullptr || *home == '\0') return std::string();
    return std::string(home) + "/.dbmsrc";
}

StartupRead readStartupFile(const std::string& path, std::string& text, std::string& reason) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        reason = std::strerror(error);
        return error == ENOENT ? StartupRead::Missing : StartupRead::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        reason = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        close(fd);
        return StartupRead::Failed;
    }
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            close(fd);
            return StartupRead::Failed;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return StartupRead::Read;
}

void runStartupCommands(const std::string& path, std::string_view text, DBEngine& engine) {
    TokenViews words;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        tokenizeViews(line, words);
        const TokenCursor cursor(words);
        if (cursor.atEnd() || cursor.peek().front() == '#') continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // What the commands before printed stands before the report, also at a terminal.
        std::cout.flush();
        if (!isConsoleCommand(cursor)) {
            std::cerr << where << "not a console command: " << shownLine(line) << '\n';
            continue;
        }
        if (cursor.peek() == kLoggedCommand) {
            std::cerr << where << kLoggedCommand << " is not run from a start-up file\n";
            continue;
        }
        parseLine(line, engine);
    }
}

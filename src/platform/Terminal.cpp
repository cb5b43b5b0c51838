#include "Terminal.h"

#include <unistd.h>

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

#ifndef DBMS_HAVE_LIBEDIT

bool lineEditorBuiltIn() { return false; }

void setCompletion(Completion) {}

bool lineEditorAvailable() { return false; }

bool startLineEditor() { return false; }

EditedLine readEditedLine(const std::string&, std::string&) { return EditedLine::EndOfInput; }

#else

#include <fcntl.h>
#include <histedit.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <utility>

#include "Interrupt.h"
#include "ShownText.h"
#include "StandardOutput.h"

namespace {

// Lines kept for recall; the file is cut back to them when it has grown to twice as many.
constexpr std::size_t kHistoryKept = 1000;

EditLine* editor = nullptr;
History* recall = nullptr;
std::string currentPrompt;
std::string historyPath;
Completion completion;
// The line and cursor place the last Tab left behind: a Tab that finds them unchanged is the
// second in a row.
std::string tabLine;
std::size_t tabCursor = std::string::npos;

char* promptText(EditLine*) { return const_cast<char*>(currentPrompt.c_str()); }

// Reads one character for the editor. Instead of libedit's own reader, which would only
// notice a Ctrl-C that lands while it is blocked in read, this one waits through
// waitForInput, so a Ctrl-C at any moment of the editing ends the line. After Ctrl-Z and
// the run going on, the terminal is set up for editing again and the line redrawn.
// Returns 1 with a character, 0 at end of input, -1 at a Ctrl-C or a read error.
int readCharacter(EditLine* editLine, wchar_t* out) {
    char bytes[MB_LEN_MAX];
    std::size_t count = 0;
    for (;;) {
        InputWait wait = waitForInput(STDIN_FILENO);
        if (wait == InputWait::Interrupted) {
            errno = EINTR;
            return -1;
        }
        if (wait == InputWait::Continued) {
            el_set(editLine, EL_PREP_TERM, 0);
            el_set(editLine, EL_PREP_TERM, 1);
            el_set(editLine, EL_REFRESH);
            continue;
        }
        char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        bytes[count++] = byte;
        // The bytes gathered so far are decoded afresh each time.
        std::mbstate_t state{};
        std::size_t used = std::mbrtowc(out, bytes, count, &state);
        if (used == static_cast<std::size_t>(-2)) {
            if (count < sizeof bytes) continue;
            used = static_cast<std::size_t>(-1);
        }
        if (used == static_cast<std::size_t>(-1)) {
            // An invalid sequence is dropped, and so is a byte that cannot begin a character.
            count = 0;
            continue;
        }
        return 1;
    }
}

// Reads the whole history file when it is a regular file; returns false otherwise.
bool readHistoryFile(std::string& text) {
    int fd = open(historyPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[1 << 14];
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// Appends `text` to the history file, creating it readable by its owner only.
void writeHistoryFile(const std::string& text, bool replace) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (replace ? O_TRUNC : O_APPEND);
    int fd = open(historyPath.c_str(), flags, 0600);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const char* data = text.data();
        std::size_t size = text.size();
        while (size > 0) {
            ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    close(fd);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The characters of `text` in the locale's encoding; a byte that begins none counts as one.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    std::mbstate_t state{};
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t used = std::mbrlen(text.data() + at, text.size() - at, &state);
        if (used == 0 || used > text.size() - at) {
            used = 1;
            state = std::mbstate_t{};
        }
        at += used;
        ++count;
    }
    return count;
}

// The columns of the terminal, 80 when it does not tell.
std::size_t terminalColumns() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Lists the candidates below the line in columns, top to bottom and then left to right.
void listCandidates(const std::vector<std::string>& candidates) {
    std::vector<std::string> shown;
    std::size_t width = 0;
    for (const std::string& candidate : candidates) {
        std::string text;
        appendShownText(text, candidate);
        width = std::max(width, characterCount(text) + 2);
        shown.push_back(std::move(text));
    }
    const std::size_t columns = std::max<std::size_t>(1, terminalColumns() / width);
    const std::size_t rows = (shown.size() + columns - 1) / columns;
    std::string out = "\n";
    for (std::size_t row = 0; row < rows; ++row) {
        std::string line;
        for (std::size_t at = row; at < shown.size(); at += rows) {
            if (!line.empty()) line.resize(line.size() + width - characterCount(shown[at - rows]), ' ');
            line += shown[at];
        }
        out += line + "\n";
    }
    std::fputs(out.c_str(), stdout);
}

// Replaces the `word` before the cursor by `text`; when the text begins with the word, only
// the rest is inserted.
void replaceWord(EditLine* editLine, std::string_view word, const std::string& text) {
    if (text.compare(0, word.size(), word) == 0) {
        el_insertstr(editLine, text.c_str() + word.size());
        return;
    }
    el_deletestr(editLine, static_cast<int>(characterCount(word)));
    el_insertstr(editLine, text.c_str());
}

// Tab: completes the word before the cursor, or lists the candidates at the second Tab.
unsigned char completeWord(EditLine* editLine, int) {
    if (!completion) {
        el_insertstr(editLine, "\t");
        return CC_REFRESH;
    }
    const LineInfo* info = el_line(editLine);
    const std::string line(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
    const std::size_t cursor = static_cast<std::size_t>(info->cursor - info->buffer);
    const std::string_view before = std::string_view(line).substr(0, cursor);
    std::size_t start = before.size();
    while (start > 0 && !isBlank(before[start - 1])) --start;
    const std::string_view word = before.substr(start);
    const bool again = cursor == tabCursor && line == tabLine;
    std::vector<std::string> candidates;
    try {
        candidates = completion(before, word);
    } catch (...) {
        candidates.clear();
    }
    unsigned char result = CC_REFRESH;
    if (candidates.empty()) {
        result = CC_ERROR;
    } else if (candidates.size() == 1) {
        const std::string& only = candidates.front();
        replaceWord(editLine, word, only.back() == '/' ? only : only + " ");
    } else {
        std::size_t shared = candidates.front().size();
        for (const std::string& candidate : candidates) {
            std::size_t same = 0;
            while (same < shared && same < candidate.size() && candidate[same] == candidates.front()[same])
                ++same;
            shared = same;
        }
        const std::string common = candidates.front().substr(0, shared);
        if (common.size() >= word.size() && common != word) {
            replaceWord(editLine, word, common);
        } else if (again) {
            listCandidates(candidates);
            result = CC_REDISPLAY;
        } else {
            result = CC_ERROR;
        }
    }
    const LineInfo* after = el_line(editLine);
    tabLine.assign(after->buffer, static_cast<std::size_t>(after->lastchar - after->buffer));
    tabCursor = static_cast<std::size_t>(after->cursor - after->buffer);
    return result;
}

void loadHistory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return;
    historyPath = std::string(home) + "/.dbms_history";
    std::string text;
    if (!readHistoryFile(text)) return;
    std::deque<std::string> lines;
    std::size_t total = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            lines.emplace_back(text, start, end - start);
            ++total;
            if (lines.size() > kHistoryKept) lines.pop_front();
        }
        start = end + 1;
    }
    HistEvent event;
    std::string kept;
    for (const std::string& line : lines) {
        history(recall, &event, H_ENTER, line.c_str());
        kept += line;
        kept += '\n';
    }
    if (total >= 2 * kHistoryKept) writeHistoryFile(kept, true);
}

}  // namespace

bool lineEditorBuiltIn() { return true; }

void setCompletion(Completion complete) { completion = std::move(complete); }

bool lineEditorAvailable() { return inputIsTerminal() && isatty(STDOUT_FILENO) == 1; }

bool startLineEditor() {
    // Multibyte characters are decoded as the environment's locale says; no other part of
    // the program depends on the C locale's character classes.
    std::setlocale(LC_CTYPE, "");
    editor = el_init("dbms", stdin, stdout, stderr);
    if (editor == nullptr) return false;
    recall = history_init();
    HistEvent event;
    history(recall, &event, H_SETSIZE, static_cast<int>(kHistoryKept));
    el_set(editor, EL_HIST, history, recall);
    el_set(editor, EL_EDITOR, "emacs");
    // Signals are the program's business; the editor installs no handlers of its own.
    el_set(editor, EL_SIGNAL, 0);
    installContinueHandler();
    el_set(editor, EL_PROMPT, promptText);
    el_set(editor, EL_GETCFN, readCharacter);
    el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    el_set(editor, EL_ADDFN, "dbms-complete", "complete the word before the cursor", completeWord);
    el_set(editor, EL_BIND, "^I", "dbms-complete", nullptr);
    el_set(editor, EL_BIND, "\\e[1;5C", "em-next-word", nullptr);
    el_set(editor, EL_BIND, "\\e[1;5D", "ed-prev-word", nullptr);
    loadHistory();
    return true;
}

EditedLine readEditedLine(const std::string& prompt, std::string& line) {
    if (editor == nullptr) return EditedLine::EndOfInput;
    currentPrompt = prompt;
    tabCursor = std::string::npos;
    // A Ctrl-Z while the last statement ran left the terminal as it was; nothing to redo.
    clearContinue();
    // The terminal goes to editing mode before the prompt appears: libedit would print the
    // prompt first, and a key typed in between, still in line mode, can be lost (Ctrl-D is).
    el_set(editor, EL_PREP_TERM, 1);
    int count = 0;
    const char* text = el_gets(editor, &count);
    // The editor writes the prompt and the echo of the keys to stdout itself; errno still
    // tells why a write failed unless a Ctrl-C came after it.
    if (std::ferror(stdout)) standardOutputFailed(errno != 0 ? errno : EIO);
    if (text == nullptr) {
        const bool interrupted = interruptPending();
        std::fputs(interrupted ? "^C\n" : "\n", stdout);
        if (std::fflush(stdout) != 0) standardOutputFailed(errno);
        return interrupted ? EditedLine::Interrupted : EditedLine::EndOfInput;
    }
    line.assign(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) {
        HistEvent event;
        history(recall, &event, H_ENTER, line.c_str());
        if (!historyPath.empty()) writeHistoryFile(line + '\n', false);
    }
    return EditedLine::Line;
}

#endif

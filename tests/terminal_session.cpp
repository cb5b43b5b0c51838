// Drives the console through a pseudo-terminal, as a person at a terminal would: lines typed
// and recalled with the up arrow, Ctrl-C on a half-typed line and during a replay, Ctrl-D to
// end, the history file kept in the home folder across runs, Tab completing names and the
// start-up file of the home folder. Keys are typed one by one as
// from a keyboard, never wrapped as a bracketed paste. Checks are on substrings of what the
// program printed (carriage returns removed), so cursor movements of the line editor between
// them do not matter.
//
// Usage: terminal_session PATH_TO_DBMS [--plain]
// With --plain the console is a build without the line editor, which reads plain lines at
// the terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "Enter DBMS Commands: ";
const std::string kUp = "\x1b[A";
const std::string kCtrlC = "\x03";
const std::string kCtrlD = "\x04";
const std::string kTab = "\t";
// Generous, so that a slow sanitizer build on a busy machine still passes.
constexpr auto kTimeout = std::chrono::seconds(60);

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::cerr << "FAILED: " << what << '\n';
    ++failures;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One run of the console on a pseudo-terminal, in `folder`, which is also its home folder.
class Session {
public:
    Session(const std::string& program, const fs::path& folder) {
        struct winsize size {};
        size.ws_row = 40;
        size.ws_col = 200;  // wide enough that no typed line wraps
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            setenv("TERM", "xterm", 1);
            setenv("HOME", folder.c_str(), 1);
            // A wrapper command in DBMS_TEST_WRAPPER (such as a memory checker) runs the console.
            std::vector<std::string> command;
            if (const char* wrapper = std::getenv("DBMS_TEST_WRAPPER")) {
                std::istringstream words(wrapper);
                for (std::string word; words >> word;) command.push_back(word);
            }
            command.push_back(program);
            std::vector<char*> argv;
            for (std::string& word : command) argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) std::cerr << "forkpty: " << std::strerror(errno) << '\n';
    }

    ~Session() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool started() const { return pid > 0; }

    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = write(master, keys.data() + done, keys.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Waits until `text` appears after the end of what the last successful wait found, and
    // returns what was printed in between. Fails the test on a timeout or when the program ends.
    std::string waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            std::size_t at = output.find(text, mark);
            if (at != std::string::npos) {
                std::string between = output.substr(mark, at - mark);
                mark = at + text.size();
                return between;
            }
            if (std::chrono::steady_clock::now() > deadline || !readSome(deadline)) {
                check(false, "waiting for \"" + text + "\"; printed after the last match:\n" +
                                 output.substr(mark, 4000));
                mark = output.size();
                return std::string();
            }
        }
    }

    // Waits for the program to end; returns its wait status, or -1 on a timeout.
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            readSome(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return status;
            }
        }
        return -1;
    }

    const std::string& printed() const { return output; }

    // Stops the program as Ctrl-Z in a shell would, sets the terminal back to line mode with
    // echo as the shell leaves it, and lets the program go on. Returns false if it never stopped.
    bool stopAndContinue() {
        if (kill(pid, SIGSTOP) != 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
        struct termios modes {};
        if (tcgetattr(master, &modes) == 0) {
            modes.c_lflag |= ICANON | ECHO;
            tcsetattr(master, TCSANOW, &modes);
        }
        return kill(pid, SIGCONT) == 0;
    }

private:
    // Reads what is available before `deadline`; returns false once the terminal is closed.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        struct pollfd ready {
            master, POLLIN, 0
        };
        int n = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n <= 0) return n == 0 || errno == EINTR;
        char buffer[1 << 16];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return got < 0 && errno == EINTR;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\r') output += buffer[i];
        }
        return true;
    }

    pid_t pid = -1;
    int master = -1;
    std::string output;
    std::size_t mark = 0;
};

void checkEndedWithZero(const Session& run, int status, const std::string& what) {
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const std::string& printed = run.printed();
    check(false, what + " (wait status " + std::to_string(status) + "); the end of what it printed:\n" +
                     printed.substr(printed.size() > 400 ? printed.size() - 400 : 0));
}

// Two statements typed, the first recalled with the up arrow, a half-typed line abandoned
// with Ctrl-C, a replay stopped with Ctrl-C, and Ctrl-D to end.
void editingSession(const std::string& program, const fs::path& folder) {
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");

    run.waitFor(kPrompt);
    run.type("A <- Food * MoarFood ;\r");
    run.waitFor("Passing query to dbEngine.\n");
    run.waitFor(kPrompt);
    run.type("SHOW A ;\r");
    run.waitFor("Command: SHOW\n");
    run.waitFor("--------------------------\nA\n");
    run.waitFor(kPrompt);

    // Up twice recalls the first statement, and Enter runs it again.
    run.type(kUp);
    run.waitFor("SHOW A ;");
    run.type(kUp + "\r");
    run.waitFor("Passing query to dbEngine.\n");
    run.waitFor(kPrompt);

    // A complete statement, but Ctrl-C comes before Enter: it must never run.
    run.type("C <- Food * MoarFood ;");
    run.waitFor("C <- Food * MoarFood ;");
    run.type(kCtrlC);
    run.waitFor("^C\n");
    run.waitFor(kPrompt);
    run.type("SHOW C ;\r");
    run.waitFor("Command: SHOW\n");
    std::string shown = run.waitFor(kPrompt);
    check(shown.find("TEMP") != std::string::npos && shown.find("\nC\n") == std::string::npos,
          "SHOW C after the abandoned line finds no relation C; it printed:\n" + shown);

    // The command log holds the typed statements, and not the abandoned line.
    run.type("SAVE s ;\r");
    run.waitFor("Command: SAVE\n");
    run.waitFor(kPrompt);
    std::string saved = readFile(folder / "s.txt");
    check(saved == "A <- Food * MoarFood ;\nA <- Food * MoarFood ;\n",
          "s.txt holds the command log without the abandoned line; it holds:\n" + saved);

    // Ctrl-C during a long replay stops it before its next line; the run goes on.
    run.type("OPEN big ;\r");
    run.waitFor("ERROR! missing semicolon \n");
    run.type(kCtrlC);
    run.waitFor("Interrupted.\n");
    run.waitFor(kPrompt);

    run.type(kCtrlD);
    int status = run.finish();
    checkEndedWithZero(run, status, "Ctrl-D on an empty line ends the run with status 0");
    check(countOf(run.printed(), "Interrupted.") == 1, "\"Interrupted.\" is printed once");
}

// A second run recalls the last statement of the first one from the history file, also after
// being stopped and continued.
void historyAcrossRuns(const std::string& program, const fs::path& folder) {
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");
    run.waitFor(kPrompt);
    // After a stop and continue the editor takes the terminal back: the up arrow works at once,
    // which it would not in line mode.
    check(run.stopAndContinue(), "stopping and continuing the program");
    run.waitFor(kPrompt);
    run.type(kUp);
    run.waitFor("OPEN big ;");
    run.type(kCtrlC);
    run.waitFor("^C\n");
    run.waitFor(kPrompt);
    run.type(kCtrlD);
    checkEndedWithZero(run, run.finish(), "the second run ends with status 0 at Ctrl-D");
}

// A history file grown to twice the lines kept is cut back to the latest ones.
void longHistoryIsCut(const std::string& program, const fs::path& folder) {
    std::string lines;
    for (int i = 0; i < 2500; ++i) lines += "SHOW L" + std::to_string(i) + " ;\n";
    std::ofstream(folder / ".dbms_history") << lines;
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");
    run.waitFor(kPrompt);
    run.type(kUp);
    run.waitFor("SHOW L2499 ;");
    run.type(kCtrlC);
    run.waitFor(kPrompt);
    run.type(kCtrlD);
    checkEndedWithZero(run, run.finish(), "the run with a long history ends with status 0");
    std::string kept = readFile(folder / ".dbms_history");
    check(countOf(kept, "\n") == 1000 && kept.rfind("SHOW L1500 ;\n", 0) == 0 &&
              kept.find("SHOW L2499 ;\n") == kept.size() - 13,
          "the history file keeps its latest 1000 lines");
}

// A history file that is not a file is ignored: the run goes on as usual.
void unusableHistoryIsIgnored(const std::string& program, const fs::path& folder) {
    fs::create_directory(folder / ".dbms_history");
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");
    run.waitFor(kPrompt);
    run.type("SHOW MoarFood ;\r");
    run.waitFor("Command: SHOW\n");
    run.waitFor("MoarFood\n");
    run.waitFor(kPrompt);
    run.type(kCtrlD);
    checkEndedWithZero(run, run.finish(), "the run with a folder as its history file ends with status 0");
}

// Without the line editor: Ctrl-C on a half-typed line, or at an empty prompt, abandons it
// with a line end and a fresh prompt; the abandoned line never runs nor reaches the log.
void plainReaderSession(const std::string& program, const fs::path& folder) {
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");

    run.waitFor(kPrompt);
    run.type("A <- Food ;\r");
    run.waitFor("Passing query to dbEngine.\n");
    run.waitFor(kPrompt);

    run.type("C <- Food * MoarFood ;");
    run.waitFor("C <- Food * MoarFood ;");
    run.type(kCtrlC);
    std::string between = run.waitFor(kPrompt);
    // The terminal may echo the Ctrl-C as "^C"; the console adds a line end.
    check(between == "^C\n" || between == "\n",
          "Ctrl-C on a typed line gives a line end and a fresh prompt; printed before it: " + between);

    run.type(kCtrlC);
    between = run.waitFor(kPrompt);
    check(between == "^C\n" || between == "\n",
          "Ctrl-C at an empty prompt gives a line end and a fresh prompt; printed before it: " + between);

    run.type("SHOW C ;\r");
    run.waitFor("Command: SHOW\n");
    std::string shown = run.waitFor(kPrompt);
    check(shown.find("TEMP") != std::string::npos && shown.find("\nC\n") == std::string::npos,
          "SHOW C after the abandoned line finds no relation C; it printed:\n" + shown);

    // Ctrl-C during a replay stops it and is spent: exactly one fresh prompt follows.
    run.type("OPEN big ;\r");
    run.waitFor("ERROR! missing semicolon \n");
    run.type(kCtrlC);
    run.waitFor("Interrupted.\n");
    run.waitFor(kPrompt);

    run.type("SAVE s ;\r");
    run.waitFor("Command: SAVE\n");
    between = run.waitFor(kPrompt);
    check(between.empty(), "after the stopped replay one prompt stands before SAVE's; printed: " + between);
    std::string saved = readFile(folder / "s.txt");
    // The replayed (empty) lines are logged too.
    check(saved.rfind("A <- Food ;\n", 0) == 0 && saved.find("C <-") == std::string::npos,
          "s.txt holds the command log without the abandoned line; it begins:\n" + saved.substr(0, 200));

    run.type(kCtrlD);
    checkEndedWithZero(run, run.finish(), "end of input at the terminal ends the run with status 0");
    check(!fs::exists(folder / ".dbms_history"), "without the line editor no history file is written");
}

// At a terminal hints are on: a hint follows the output of its statement, a SAVE after a
// replay stopped by Ctrl-C says what the file now holds, and the end of the run tells of the
// statements typed since the last SAVE.
void hintsAtTheTerminal(const std::string& program, const fs::path& folder, bool editing) {
    std::ofstream(folder / "long.txt") << std::string(300000, '\n');
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");
    run.waitFor(kPrompt);
    run.type("SHOW Nope ;\r");
    run.waitFor("Command: SHOW\n");
    std::string shown = run.waitFor("hint: no relation is named Nope; SHOW printed the empty result TEMP\n");
    check(shown.find("TEMP\n--------------------------\n") != std::string::npos,
          "the hint comes after the relation SHOW printed; printed before it:\n" + shown);
    run.waitFor(kPrompt);

    run.type("OPEN long ;\r");
    run.waitFor("ERROR! missing semicolon \n");
    run.type(kCtrlC);
    run.waitFor("Interrupted.\n");
    run.waitFor(kPrompt);
    run.type("SAVE long ;\r");
    run.waitFor("Command: SAVE\n");
    run.waitFor("hint: long.txt now holds only the part replayed: OPEN long was stopped by Ctrl-C\n");
    run.waitFor(kPrompt);

    run.type("X <- Food ;\r");
    run.waitFor("hint: a relation name alone is not an expression; SHOW Food ; prints Food\n");
    run.waitFor(kPrompt);
    run.type(kCtrlD);
    run.waitFor(
        editing ? "hint: the statements since the last SAVE are lost; typed lines are in ~/.dbms_history\n"
                : "hint: the statements since the last SAVE are lost\n");
    checkEndedWithZero(run, run.finish(), "the run with hints ends with status 0");
}

// The home folder's start-up file is read at a terminal; Tab completes a relation name and a
// column name, and two Tabs list the candidates when there are several.
void tabCompletion(const std::string& program, const fs::path& folder) {
    std::ofstream(folder / ".dbmsrc") << "# read at a terminal\n.mode grid\n";
    Session run(program, folder);
    if (!run.started()) return check(false, "starting the program on a pseudo-terminal");
    run.waitFor("TEMP\nBreakfast   | Lunch           | Dinner      | Dessert          | Midnight Snack\n");
    run.waitFor(kPrompt);

    // The editor moves the cursor before it writes what Tab inserts: the waits are for the
    // inserted text. One relation begins with "Moa": Tab completes it and a blank follows.
    run.type("SHOW Moa" + kTab);
    run.waitFor("rFood ");
    run.type(";\r");
    run.waitFor("Command: SHOW\n");
    run.waitFor("MoarFood\nDessert          | Midnight Snack\n");
    run.waitFor(kPrompt);

    // No relation is named before the list: every relation's columns beginning with "D". The
    // second Tab lists them below the line; the line stays as typed.
    run.type("SHOW project ( D" + kTab + kTab);
    run.waitFor("\nDessert  Dinner\n");
    run.waitFor(kPrompt + "SHOW project ( D");
    run.type("i" + kTab);
    run.waitFor("nner ");
    run.type(") Food ;\r");
    run.waitFor("Command: SHOW\n");
    run.waitFor("Food Projection\nDinner\n");
    run.waitFor(kPrompt);

    // MoarFood is named before the list: of the columns beginning with "D", only its Dessert.
    run.type("UPDATE MoarFood SET ( D" + kTab);
    run.waitFor("essert ");
    run.type("= x ) WHERE ( Dessert = y ) ;\r");
    run.waitFor("Nothing changed: UPDATE statements are not carried out.\n");
    run.waitFor(kPrompt);

    run.type(kCtrlD);
    checkEndedWithZero(run, run.finish(), "the run with Tab completion ends with status 0");
    fs::remove(folder / ".dbmsrc");
}

}  // namespace

int main(int argc, char** argv) {
    const bool plain = argc == 3 && std::string(argv[2]) == "--plain";
    if (argc != 2 && !plain) {
        std::cerr << "usage: terminal_session PATH_TO_DBMS [--plain]\n";
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    std::string pattern = (fs::temp_directory_path() / "dbms-terminal-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "mkdtemp: " << std::strerror(errno) << '\n';
        return 2;
    }
    const fs::path folder = pattern;
    // Enough empty lines that the replay is still running when Ctrl-C arrives.
    std::ofstream(folder / "big.txt") << std::string(300000, '\n');

    if (plain) {
        plainReaderSession(program, folder);
        hintsAtTheTerminal(program, folder, false);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (failures == 0) std::cout << "terminal session without the line editor: all checks passed\n";
        return failures == 0 ? 0 : 1;
    }
    editingSession(program, folder);
    const std::string typed =
        "A <- Food * MoarFood ;\nSHOW A ;\nA <- Food * MoarFood ;\nSHOW C ;\nSAVE s ;\nOPEN big ;\n";
    const fs::path historyFile = folder / ".dbms_history";
    check(readFile(historyFile) == typed,
          "the history file holds every statement typed, and not the abandoned line; it holds:\n" +
              readFile(historyFile));
    struct stat st {};
    check(stat(historyFile.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600,
          "the history file is readable by its owner only");

    historyAcrossRuns(program, folder);
    check(readFile(historyFile) == typed, "an abandoned recalled line does not reach the history file");

    std::error_code ignored;
    fs::remove_all(folder / ".dbms_history", ignored);
    longHistoryIsCut(program, folder);
    fs::remove_all(folder / ".dbms_history", ignored);
    unusableHistoryIsIgnored(program, folder);
    fs::remove_all(folder / ".dbms_history", ignored);
    hintsAtTheTerminal(program, folder, true);
    tabCompletion(program, folder);

    fs::remove_all(folder, ignored);
    if (failures == 0) std::cout << "terminal session: all checks passed\n";
    return failures == 0 ? 0 : 1;
}

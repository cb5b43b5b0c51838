// Runs transcript files against the built console. Each case gives the files a fresh folder
// starts with, the standard input, and the standard output, exit status and files the run
// must produce, compared byte for byte. Standard error must stay empty unless the case
// expects some.
//
// A transcript file holds lines of the form "@@ directive", each followed by its content:
//   @@ case NAME            starts a case
//   @@ file PATH            content: a file the folder starts with
//   @@ dir PATH             a folder the folder starts with
//   @@ symlink PATH TARGET  a symbolic link the folder starts with
//   @@ fifo PATH            a named pipe the folder starts with, which must still be one after
//   @@ input                content: standard input
//   @@ output               content: expected standard output; a line "<startup>" stands for
//                           the start-up product printed before the first prompt, a line
//                           "<grid-startup>" for the same in the grid layout (--grid)
//   @@ stderr               content: expected standard error (default: none)
//   @@ stdout-full          standard output goes to /dev/full, where every write fails
//   @@ status N             expected exit status (default 0)
//   @@ expect PATH          content: a file the run must leave, byte for byte
//   @@ absent PATH          a file the run must not leave
//   @@ mode PATH OCTAL      sets the permission bits of a start file
//   @@ expect-mode PATH OCTAL  the permission bits the file must have afterwards
//   @@ limit-fsize BYTES    the file-size limit of the run
//   @@ args WORD...         the console's command-line arguments (blank-separated words)
//   @@ env NAME=VALUE       sets an environment variable for the run (one per directive)
//   @@ mask-times           every time "<digits>.<3 digits> ms" in the standard output reads
//                           "#.### ms" before it is compared, so that the expected output
//                           writes "#.### ms" for a time that varies from run to run
//   @@# ...                 a comment
// Lines before the first case are a description. Content lines run up to the next "@@" line,
// exactly as written: every line ends with a line end except one ending in "\c". Escapes:
// "\\" a backslash, "\r" a carriage return, "\t" a tab, "\xHH" any byte.
// After the run every file in the folder must be expected, or be a start file left unchanged.
//
// When the environment variable DBMS_TEST_WRAPPER is set, its blank-separated words are a
// command that runs the console, which is appended as its last argument (for instance a
// memory checker: "valgrind -q --error-exitcode=86"). The wrapper's own output on standard
// error counts as the console's.
//
// When the environment variable DBMS_TEST_QUIET is set, every case runs with --quiet before
// its arguments, and its expected output is the one written with exactly what --quiet leaves
// out cut: the start-up product at the start, every prompt, every echo of a statement keyword
// with its leading line end, and every notice of a query.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace {

const char* const kStartup =
    "--------------------------\n"
    "TEMP\n"
    "-------------\n"
    "Breakfast\n"
    "VARCHAR(20)\n"
    "\n"
    "Pancakes\nPancakes\nWaffles\nWaffles\nBiscuits\nBiscuits\n"
    "-------------\n"
    "-------------\n"
    "Lunch\n"
    "VARCHAR(20)\n"
    "\n"
    "Turkey Sandwich\nTurkey Sandwich\nCaesar Salad\nCaesar Salad\nPizza\nPizza\n"
    "-------------\n"
    "-------------\n"
    "Dinner\n"
    "VARCHAR(20)\n"
    "\n"
    "Steak\nSteak\nShrimp\nShrimp\nRibs\nRibs\n"
    "-------------\n"
    "-------------\n"
    "Dessert\n"
    "VARCHAR(20)\n"
    "\n"
    "Ice Cream Sundae\nChocolate Bar\nIce Cream Sundae\nChocolate Bar\nIce Cream Sundae\nChocolate Bar\n"
    "-------------\n"
    "-------------\n"
    "Midnight Snack\n"
    "VARCHAR(20)\n"
    "\n"
    "Hummus and Carrots\nPotato Chips\nHummus and Carrots\nPotato Chips\nHummus and Carrots\nPotato Chips\n"
    "-------------\n"
    "--------------------------\n";

// The same product in the grid layout (--grid).
const char* const kGridStartup =
    "TEMP\n"
    "Breakfast   | Lunch           | Dinner      | Dessert          | Midnight Snack\n"
    "VARCHAR(20) | VARCHAR(20)     | VARCHAR(20) | VARCHAR(20)      | VARCHAR(20)\n"
    "------------+-----------------+-------------+------------------+-------------------\n"
    "Pancakes    | Turkey Sandwich | Steak       | Ice Cream Sundae | Hummus and Carrots\n"
    "Pancakes    | Turkey Sandwich | Steak       | Chocolate Bar    | Potato Chips\n"
    "Waffles     | Caesar Salad    | Shrimp      | Ice Cream Sundae | Hummus and Carrots\n"
    "Waffles     | Caesar Salad    | Shrimp      | Chocolate Bar    | Potato Chips\n"
    "Biscuits    | Pizza           | Ribs        | Ice Cream Sundae | Hummus and Carrots\n"
    "Biscuits    | Pizza           | Ribs        | Chocolate Bar    | Potato Chips\n"
    "(6 rows)\n";

struct Case {
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> symlinks;
    std::vector<std::string> fifos;
    std::map<std::string, mode_t> modes;
    std::string input;
    std::string output;
    std::string errors;
    bool stdoutFull = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> expects;
    std::map<std::string, mode_t> expectModes;
    std::vector<std::string> absents;
    long long fsizeLimit = -1;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    bool maskTimes = false;
};

std::string decodeLine(const std::string& raw, bool& lineEnd) {
    std::string out;
    lineEnd = true;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        char e = raw[++i];
        if (e == '\\')
            out += '\\';
        else if (e == 'r')
            out += '\r';
        else if (e == 't')
            out += '\t';
        else if (e == 'c' && i + 1 == raw.size())
            lineEnd = false;
        else if (e == 'x' && i + 2 < raw.size()) {
            out += static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += '\\';
            out += e;
        }
    }
    return out;
}

std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::vector<std::string> splitWords(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool parseFile(const std::string& path, std::vector<Case>& cases) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot read\n";
        return false;
    }
    std::string raw;
    // Where content lines go; reset at every directive, before any vector it points into grows.
    std::string* target = nullptr;
    bool expandStartup = false;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (raw.rfind("@@", 0) == 0) {
            target = nullptr;
            expandStartup = false;
            if (raw.rfind("@@#", 0) == 0) continue;
            std::vector<std::string> w = splitWords(raw.substr(2));
            if (w.empty()) {
                std::cerr << path << ":" << number << ": empty directive\n";
                return false;
            }
            const std::string& d = w[0];
            if (d == "case") {
                cases.emplace_back();
                cases.back().name = raw.substr(raw.find("case") + 5);
                cases.back().line = number;
                continue;
            }
            if (cases.empty()) {
                std::cerr << path << ":" << number << ": directive before the first case\n";
                return false;
            }
            Case& c = cases.back();
            if (d == "file" && w.size() == 2) {
                c.files.emplace_back(w[1], "");
                target = &c.files.back().second;
            } else if (d == "dir" && w.size() == 2) {
                c.dirs.push_back(w[1]);
            } else if (d == "symlink" && w.size() == 3) {
                c.symlinks.emplace_back(w[1], w[2]);
            } else if (d == "fifo" && w.size() == 2) {
                c.fifos.push_back(w[1]);
            } else if (d == "mode" && w.size() == 3) {
                c.modes[w[1]] = static_cast<mode_t>(std::strtol(w[2].c_str(), nullptr, 8));
            } else if (d == "expect-mode" && w.size() == 3) {
                c.expectModes[w[1]] = static_cast<mode_t>(std::strtol(w[2].c_str(), nullptr, 8));
            } else if (d == "input" && w.size() == 1) {
                target = &c.input;
            } else if (d == "output" && w.size() == 1) {
                target = &c.output;
                expandStartup = true;
            } else if (d == "stderr" && w.size() == 1) {
                target = &c.errors;
            } else if (d == "stdout-full" && w.size() == 1) {
                c.stdoutFull = true;
            } else if (d == "status" && w.size() == 2) {
                c.status = std::atoi(w[1].c_str());
            } else if (d == "expect" && w.size() == 2) {
                c.expects.emplace_back(w[1], "");
                target = &c.expects.back().second;
            } else if (d == "absent" && w.size() == 2) {
                c.absents.push_back(w[1]);
            } else if (d == "args") {
                c.args.assign(w.begin() + 1, w.end());
            } else if (d == "env" && w.size() == 2 && w[1].find('=') != std::string::npos && w[1][0] != '=') {
                const std::string::size_type equals = w[1].find('=');
                c.environment.emplace_back(w[1].substr(0, equals), w[1].substr(equals + 1));
            } else if (d == "mask-times" && w.size() == 1) {
                c.maskTimes = true;
            } else if (d == "limit-fsize" && w.size() == 2) {
                c.fsizeLimit = std::atoll(w[1].c_str());
            } else {
                std::cerr << path << ":" << number << ": unknown directive: " << raw << "\n";
                return false;
            }
            continue;
        }
        if (target == nullptr) {
            if (cases.empty()) continue;  // description
            std::cerr << path << ":" << number << ": text outside a content section\n";
            return false;
        }
        if (expandStartup && (raw == "<startup>" || raw == "<grid-startup>")) {
            *target += raw == "<startup>" ? kStartup : kGridStartup;
            continue;
        }
        bool lineEnd = true;
        *target += decodeLine(raw, lineEnd);
        if (lineEnd) *target += '\n';
    }
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

void makeParents(const std::string& root, const std::string& rel) {
    std::string::size_type pos = 0;
    while ((pos = rel.find('/', pos)) != std::string::npos) {
        mkdir((root + "/" + rel.substr(0, pos)).c_str(), 0755);
        ++pos;
    }
}

void listFiles(const std::string& root, const std::string& rel, std::set<std::string>& out) {
    std::string dirPath = rel.empty() ? root : root + "/" + rel;
    DIR* dir = opendir(dirPath.c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == ".stdin" || name == ".stdout" || name == ".stderr") {
            continue;
        }
        std::string childRel = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat((root + "/" + childRel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(root, childRel, out);
        else if (S_ISREG(st.st_mode))
            out.insert(childRel);
    }
    closedir(dir);
}

void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0755);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void showDifference(const std::string& what, const std::string& expected, const std::string& actual) {
    std::vector<std::string> e, a;
    auto split = [](const std::string& s, std::vector<std::string>& lines) {
        std::string::size_type start = 0;
        while (start < s.size()) {
            std::string::size_type end = s.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(s.substr(start) + "\\c");
                return;
            }
            lines.push_back(s.substr(start, end - start));
            start = end + 1;
        }
    };
    split(expected, e);
    split(actual, a);
    std::size_t first = 0;
    while (first < e.size() && first < a.size() && e[first] == a[first]) ++first;
    std::cerr << "  " << what << " differs from line " << first + 1 << " (expected " << e.size()
              << " lines, got " << a.size() << "):\n";
    std::size_t from = first >= 3 ? first - 3 : 0;
    for (std::size_t i = from; i < first; ++i) std::cerr << "    " << visible(e[i]) << "\n";
    for (std::size_t i = first; i < e.size() && i < first + 8; ++i)
        std::cerr << "  - " << visible(e[i]) << "\n";
    for (std::size_t i = first; i < a.size() && i < first + 8; ++i)
        std::cerr << "  + " << visible(a[i]) << "\n";
}

// The output of a run with --quiet: the default output without the start-up product (in
// either layout), the prompts (the continuation prompt too), the keyword echoes and the query
// notices.
std::string withoutQuietParts(std::string output) {
    for (const char* startup : {kStartup, kGridStartup}) {
        if (output.rfind(startup, 0) == 0) {
            output.erase(0, std::strlen(startup));
            break;
        }
    }
    const auto cutAll = [&](const std::string& text) {
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at)) {
            output.erase(at, text.size());
        }
    };
    cutAll("Enter DBMS Commands: ");
    // The prompt of a statement that goes on past its line.
    cutAll("   ...> ");
    // An echo runs to the line end after the keyword.
    const std::string echo = "\nPassing the following arguments to dbEngine: \nCommand: ";
    for (std::size_t at = output.find(echo); at != std::string::npos; at = output.find(echo, at)) {
        const std::size_t end = output.find('\n', at + echo.size());
        output.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    cutAll("Passing query to dbEngine.\n");
    return output;
}

// The output with every time "<digits>.<3 digits> ms" written "#.### ms".
std::string maskedTimes(const std::string& output) {
    const auto digit = [&output](std::size_t i) {
        return i < output.size() && output[i] >= '0' && output[i] <= '9';
    };
    std::string masked;
    std::size_t i = 0;
    while (i < output.size()) {
        // A time begins a run of digits.
        if (!digit(i) || (i > 0 && digit(i - 1))) {
            masked += output[i++];
            continue;
        }
        std::size_t end = i;
        while (digit(end)) ++end;
        const bool time = end < output.size() && output[end] == '.' && digit(end + 1) && digit(end + 2) &&
                          digit(end + 3) && output.compare(end + 4, 3, " ms") == 0;
        if (time) {
            masked += "#.### ms";
            i = end + 7;
        } else {
            masked.append(output, i, end - i);
            i = end;
        }
    }
    return masked;
}

bool runCase(const std::string& dbms, const std::string& file, const Case& c) {
    // What --quiet leaves out is standard output, which a case writing to a full device never
    // shows: such a case pins the write failure only, in the default run.
    if (c.stdoutFull && std::getenv("DBMS_TEST_QUIET") != nullptr) return true;
    const char* tmpRoot = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/dbms-transcript-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::cerr << "cannot make a temporary folder\n";
        return false;
    }
    const std::string root = buf.data();
    const std::string failHeader = file + ":" + std::to_string(c.line) + ": case " + c.name + "\n";

    for (const std::string& d : c.dirs) {
        makeParents(root, d);
        mkdir((root + "/" + d).c_str(), 0755);
    }
    for (const auto& [path, text] : c.files) {
        makeParents(root, path);
        writeFile(root + "/" + path, text);
    }
    for (const auto& [path, mode] : c.modes) chmod((root + "/" + path).c_str(), mode);
    for (const std::string& path : c.fifos) {
        makeParents(root, path);
        if (mkfifo((root + "/" + path).c_str(), 0644) != 0) {
            std::cerr << failHeader << "  cannot make the named pipe " << path << "\n";
            return false;
        }
    }
    for (const auto& [path, linkTarget] : c.symlinks) {
        makeParents(root, path);
        if (symlink(linkTarget.c_str(), (root + "/" + path).c_str()) != 0) {
            std::cerr << failHeader << "  cannot make the link " << path << "\n";
            return false;
        }
    }
    writeFile(root + "/.stdin", c.input);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(126);
        int in = open(".stdin", O_RDONLY);
        int out =
            c.stdoutFull ? open("/dev/full", O_WRONLY) : open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (c.fsizeLimit >= 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(c.fsizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        setenv("HOME", root.c_str(), 1);
        for (const auto& [name, value] : c.environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> command;
        if (const char* wrapper = std::getenv("DBMS_TEST_WRAPPER")) command = splitWords(wrapper);
        command.push_back(dbms);
        if (std::getenv("DBMS_TEST_QUIET") != nullptr) command.push_back("--quiet");
        command.insert(command.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    bool timedOut = false;
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    bool ok = true;
    auto fail = [&](const std::string& message) {
        if (ok) std::cerr << failHeader;
        ok = false;
        std::cerr << "  " << message << "\n";
    };
    std::string out, err;
    readFile(root + "/.stdout", out);
    readFile(root + "/.stderr", err);
    if (c.maskTimes) out = maskedTimes(out);
    if (timedOut) fail("timed out");
    if (WIFSIGNALED(wstatus)) fail("killed by signal " + std::to_string(WTERMSIG(wstatus)));
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != c.status) {
        fail("exit status " + std::to_string(WEXITSTATUS(wstatus)) + ", expected " +
             std::to_string(c.status));
    }
    if (err != c.errors) {
        if (ok) std::cerr << failHeader;
        ok = false;
        showDifference("standard error", c.errors, err);
    }
    const std::string expectedOutput =
        std::getenv("DBMS_TEST_QUIET") != nullptr ? withoutQuietParts(c.output) : c.output;
    if (out != expectedOutput) {
        if (ok) std::cerr << failHeader;
        ok = false;
        showDifference("standard output", expectedOutput, out);
    }

    std::set<std::string> present;
    listFiles(root, "", present);
    std::set<std::string> accounted;
    for (const auto& [path, text] : c.expects) {
        accounted.insert(path);
        std::string actual;
        if (!readFile(root + "/" + path, actual) || !present.count(path)) {
            fail("missing file " + path);
            continue;
        }
        if (actual != text) {
            if (ok) std::cerr << failHeader;
            ok = false;
            showDifference("file " + path, text, actual);
        }
    }
    for (const auto& [path, mode] : c.expectModes) {
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) != 0 || (st.st_mode & 07777) != mode) {
            fail("file " + path + " has the wrong permission bits");
        }
    }
    for (const std::string& path : c.fifos) {
        struct stat st;
        if (lstat((root + "/" + path).c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            fail("named pipe " + path + " is gone");
        }
    }
    for (const std::string& path : c.absents) {
        struct stat st;
        if (lstat((root + "/" + path).c_str(), &st) == 0) fail("file " + path + " should not exist");
        accounted.insert(path);
    }
    for (const auto& [path, text] : c.files) {
        if (accounted.count(path)) continue;
        accounted.insert(path);
        std::string actual;
        if (!readFile(root + "/" + path, actual))
            fail("start file " + path + " is gone");
        else if (actual != text)
            fail("start file " + path + " was changed");
    }
    for (const std::string& path : present) {
        if (!accounted.count(path)) fail("unexpected file " + path);
    }

    if (ok)
        removeTree(root);
    else
        std::cerr << "  (folder kept: " << root << ")\n";
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: transcript_runner DBMS FILE...\n";
        return 2;
    }
    char resolved[PATH_MAX];
    if (realpath(argv[1], resolved) == nullptr) {
        std::cerr << "no such program: " << argv[1] << "\n";
        return 2;
    }
    const std::string dbms = resolved;
    int failed = 0;
    int total = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<Case> cases;
        if (!parseFile(argv[i], cases)) return 2;
        if (cases.empty()) {
            std::cerr << argv[i] << ": no cases\n";
            return 2;
        }
        for (const Case& c : cases) {
            ++total;
            if (!runCase(dbms, argv[i], c)) ++failed;
        }
    }
    std::cout << total - failed << " of " << total << " transcript cases passed\n";
    return failed == 0 ? 0 : 1;
}

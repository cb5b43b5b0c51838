/*
 * Runs a test's statement lines in this process and turns what they do into values. runEndStatus
 * catches the end of a run as an exception, runLines adds the output captured up to then, and
 * printedBy makes an ended run a test failure. The rest handles files, text, random cells and a
 * temporary folder that becomes the whole process's current one.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Parser.h"
#include "RunExit.h"

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readDescriptor(int fd) {
    std::string text;
    char buffer[4096];
    // A pipe gives 0 only once every write end is closed, so the caller closes its own first or
    // this waits forever.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moving on by one finds "aa" twice in "aaa"; an empty part counts size + 1 times.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int runEndStatus(const std::function<void()>& step) {
    // Must outlive the step; exceptions other than RunEnded pass through to the caller.
    ThrowingRunEnd throwing;
    try {
        step();
    } catch (const RunEnded& ended) {
        return ended.status;
    }
    return -1;
}

Outcome runLines(DBEngine& engine, const std::vector<std::string>& lines) {
    CoutCapture out;
    Outcome outcome;
    outcome.status = runEndStatus([&] {
        for (const std::string& line : lines) parse(line, engine);
    });
    outcome.output = out.text();
    return outcome;
}

std::string printedBy(DBEngine& engine, const std::vector<std::string>& lines) {
    Outcome outcome = runLines(engine, lines);
    if (outcome.status != -1) ADD_FAILURE() << "the run ended with status " << outcome.status;
    return outcome.output;
}

TemporaryFolder::TemporaryFolder() : previous(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbms-unit-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer.
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("no temporary folder");
    folder = pattern;
    std::filesystem::current_path(folder);
}

TemporaryFolder::~TemporaryFolder() {
    // With an error code, a failed cleanup does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(folder, ignored);
}

std::string randomCsvCell(std::mt19937& random) {
    static const std::string alphabet[] = {"a", "Z", "7", " ", ",", "\"", "\r", "\n", "\\", ".", "\xc3\xa9"};
    switch (random() % 8) {
        case 0:
            return "";
        case 1:
            return "\\.";
        default:
            break;
    }
    std::string cell;
    // Zero to nine pieces, so this path can also give an empty cell.
    for (std::size_t n = random() % 10; n > 0; --n) cell += alphabet[random() % std::size(alphabet)];
    return cell;
}

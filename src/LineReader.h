// LineReader: statement lines from standard input, read in large blocks straight from file
// descriptor 0. Right before a read that would have to wait for input, standard output is
// flushed, so that everything printed so far, the prompt included, is visible while the
// program waits; input that is already waiting is read without a flush, or a system call,
// per line.
#pragma once

#include <cstddef>
#include <string>

class LineReader {
public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed; a last line without one is read as well.
    // False at end of input.
    bool readLine(std::string& line);

private:
    // Refills the buffer; false at end of input or on a read error.
    bool fill();

    static constexpr std::size_t kSize = std::size_t{1} << 16;
    char buffer[kSize];
    std::size_t begin = 0;
    std::size_t end = 0;
};

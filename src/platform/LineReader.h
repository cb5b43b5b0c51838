// LineReader: statement lines from standard input, read in large blocks straight from file
// descriptor 0. Right before a read that would have to wait for input, standard output is
// flushed, so that everything printed so far, the prompt included, is visible while the
// program waits; input that is already waiting is read without a flush, or a system call,
// per line. A reader that stops at Ctrl-C (for a terminal, where the interrupt handler is
// installed) gives up the line being typed when one comes while it waits.
#pragma once

#include <cstddef>
#include <string>

// What LineReader::readLine got.
enum class LineRead { Line, Interrupted, EndOfInput, TooLong };

class LineReader {
public:
    LineReader() = default;
    explicit LineReader(bool stopAtInterrupt) : stopsAtInterrupt(stopAtInterrupt) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed; a last line without one is read as well.
    // EndOfInput at end of input. Interrupted, with `line` empty, when the reader stops at
    // Ctrl-C and one is pending or comes while it waits; what was read of the line is dropped.
    // TooLong, with `line` empty, when the line does not fit in the memory budget: what was
    // read of it is dropped, and the next call first reads past its end without keeping it,
    // in constant memory however long it goes on.
    LineRead readLine(std::string& line);

private:
    // Refills the buffer.
    LineRead fill();

    static constexpr std::size_t kSize = std::size_t{1} << 16;
    char buffer[kSize];
    std::size_t begin = 0;
    std::size_t end = 0;
    bool stopsAtInterrupt = false;
    bool skipping = false;  // reading past the end of a line too long to keep
};

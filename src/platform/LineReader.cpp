/*
 * Cuts standard input into lines from one block buffer: readLine takes the bytes between begin and
 * end, and calls fill when the two meet. A line may span several blocks, so its pieces are
 * appended until a line feed turns up. The skipping flag carries the rest of an oversized line
 * over to the next call.
 */
#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "Interrupt.h"
#include "MemoryBudget.h"

namespace {

// Whether a read of descriptor 0 would return at once: input, end of input or an error.
bool inputWaiting() {
    struct pollfd in {};
    in.fd = 0;
    in.events = POLLIN;
    int ready;
    do {
        ready = poll(&in, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

}  // namespace

LineRead LineReader::fill() {
    if (!inputWaiting()) std::cout.flush();
    ssize_t n;
    do {
        // A Ctrl-C pending, or coming during the wait, is seen without a race.
        if (stopsAtInterrupt && waitForInput(0) == InputWait::Interrupted) return LineRead::Interrupted;
        n = read(0, buffer, kSize);
    } while (n < 0 && errno == EINTR);
    // A failed read counts as end of input too; begin and end still meet, so a later call reads
    // again.
    if (n <= 0) return LineRead::EndOfInput;
    begin = 0;
    end = static_cast<std::size_t>(n);
    return LineRead::Line;
}

LineRead LineReader::readLine(std::string& line) {
    line.clear();
    bool readAny = false;
    for (;;) {
        if (begin == end) {
            const LineRead filled = fill();
            if (filled == LineRead::Interrupted) {
                line.clear();
                return filled;
            }
            if (filled == LineRead::EndOfInput) {
                skipping = false;
                // Input of ab, a line feed and cd gives ab, then cd, and EndOfInput only on the
                // third call.
                return readAny ? LineRead::Line : filled;
            }
        }
        const char* start = buffer + begin;
        const void* feed = std::memchr(start, '\n', end - begin);
        const std::size_t length =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : end - begin;
        if (skipping) {
            // The rest of a line too long to keep: read and dropped.
            begin += length;
            if (feed != nullptr) {
                ++begin;
                skipping = false;
            }
            continue;
        }
        readAny = true;
        if (!appendWithinBudget(line, std::string_view(start, length))) {
            // Swapping with an empty string gives the memory back; clear would keep the capacity.
            std::string().swap(line);
            begin += length;
            if (feed != nullptr) {
                ++begin;
            } else {
                // This block holds no line feed, so the end of the line is still to come.
                skipping = true;
            }
            return LineRead::TooLong;
        }
        begin += length;
        if (feed != nullptr) {
            ++begin;
            return LineRead::Line;
        }
    }
}

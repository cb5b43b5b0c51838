#include "StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "RunExit.h"

namespace {

// Buffers what std::cout prints and writes it to descriptor 1. After a failed write it
// drops everything, so that the flushes on the way out of the run write nothing more.
class DescriptorBuffer final : public std::streambuf {
public:
    // The last byte written to the descriptor; a line end before the first write.
    char lastWritten() const { return lastByte; }
    DescriptorBuffer() { setp(space, space + kSize); }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count <= epptr() - pptr()) {
            std::memcpy(pptr(), text, static_cast<std::size_t>(count));
            pbump(static_cast<int>(count));
            return count;
        }
        if (!drain()) return 0;
        if (count >= static_cast<std::streamsize>(kSize)) {
            if (!writeAll(text, static_cast<std::size_t>(count))) return 0;
        } else {
            std::memcpy(pptr(), text, static_cast<std::size_t>(count));
            pbump(static_cast<int>(count));
        }
        return count;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    // Writes what is buffered and empties the buffer; false once a write has failed.
    bool drain() {
        const std::size_t count = static_cast<std::size_t>(pptr() - pbase());
        setp(space, space + kSize);
        return writeAll(space, count);
    }

    // A failed write ends the run; once one has failed, nothing more is written and it
    // returns false.
    bool writeAll(const char* data, std::size_t count) {
        if (failed) return false;
        if (count > 0) lastByte = data[count - 1];
        while (count > 0) {
            ssize_t n = write(STDOUT_FILENO, data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                standardOutputFailed(n < 0 ? errno : EIO);
            }
            data += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static constexpr std::size_t kSize = std::size_t{1} << 16;
    char space[kSize];
    bool failed = false;
    char lastByte = '\n';
};

DescriptorBuffer* checkedBuffer = nullptr;

}  // namespace

void useCheckedStandardOutput() {
    // Never destroyed: std::cout is flushed once more at exit, after the program's static
    // objects are gone.
    static DescriptorBuffer* const buffer = new DescriptorBuffer;
    checkedBuffer = buffer;
    std::cout.rdbuf(buffer);
}

bool standardOutputEndsLine() { return checkedBuffer == nullptr || checkedBuffer->lastWritten() == '\n'; }

void standardOutputFailed(int error) {
    const std::string message =
        std::string("dbms: cannot write to standard output: ") + std::strerror(error) + "\n";
    const char* data = message.data();
    std::size_t count = message.size();
    while (count > 0) {
        ssize_t n = write(STDERR_FILENO, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    endRun(1);
}

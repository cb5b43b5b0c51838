#include "StdinBuffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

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

StdinBuffer::int_type StdinBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!inputWaiting()) std::cout.flush();
    ssize_t n;
    do {
        n = read(0, buffer, kSize);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buffer, buffer, buffer + n);
    return traits_type::to_int_type(*gptr());
}

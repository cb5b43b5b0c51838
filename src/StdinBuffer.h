// StdinBuffer: standard input read in large blocks straight from file descriptor 0, for
// std::cin. Right before a read that would have to wait for input, standard output is
// flushed, so that everything printed so far, the prompt included, is visible while the
// program waits; input that is already waiting is read without a flush, or a system call,
// per line.
#pragma once

#include <cstddef>
#include <streambuf>

class StdinBuffer : public std::streambuf {
public:
    StdinBuffer() = default;
    StdinBuffer(const StdinBuffer&) = delete;
    StdinBuffer& operator=(const StdinBuffer&) = delete;

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    char buffer[kSize];
};

// Randomness: getrandom for the module, which the engine draws its hashing seed from. The C
// library of Emscripten declares it without defining it; getentropy, which it defines, takes
// the browser's (or Node's) cryptographic randomness, at most 256 bytes a call.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include <sys/random.h>

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned /*flags*/) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const std::size_t piece = std::min<std::size_t>(length - got, 256);
        if (getentropy(bytes + got, piece) != 0) return got > 0 ? static_cast<ssize_t>(got) : -1;
        got += piece;
    }
    return static_cast<ssize_t>(got);
}

#include "Hashing.h"

#include <sys/random.h>
#include <xxhash.h>

#include <cerrno>
#include <random>

namespace {

// Eight bytes from the system's randomness; std::random_device where getrandom is refused.
std::uint64_t drawSeed() {
    std::uint64_t seed = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t got = 0;
    while (got < sizeof seed) {
        const ssize_t n = getrandom(bytes + got, sizeof seed - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == sizeof seed) return seed;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Drawn on first use, so that no hash is ever taken under another seed.
std::uint64_t& seed() {
    static std::uint64_t value = drawSeed();
    return value;
}

}  // namespace

std::uint64_t hashBytes(std::string_view bytes) {
    return XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed());
}

std::uint64_t setHashSeedForTests(std::uint64_t next) {
    const std::uint64_t previous = seed();
    seed() = next;
    return previous;
}

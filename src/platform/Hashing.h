// Hashing: the one hash of byte strings that the in-memory indexes use (rows, relation names,
// join keys). It is XXH3 with a seed drawn from the system's randomness once per run, so rows
// or names made to collide in one run do not collide in the next. Nothing the program prints
// may depend on a hash: every index only finds things, it never orders them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The seeded hash of `bytes`; equal byte strings hash alike within one run.
std::uint64_t hashBytes(std::string_view bytes);

// hashBytes as the hash of an unordered container keyed by string views.
struct SeededHash {
    std::size_t operator()(std::string_view bytes) const {
        return static_cast<std::size_t>(hashBytes(bytes));
    }
};

// For tests: hashes from now on use `seed`; returns the seed used before. Anything that keeps
// hashes (a catalogue's name index, a row index) must be built anew after the seed changes.
std::uint64_t setHashSeedForTests(std::uint64_t seed);

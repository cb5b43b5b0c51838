// Prefetch: a hint to read memory ahead of its use, for loops over hash tables that look up
// many keys in turn. It never changes what the program computes.
#pragma once

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

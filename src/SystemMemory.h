// SystemMemory: how much memory this machine has.
#pragma once

#include <cstddef>

// The machine's physical memory in bytes, or 0 when it cannot be told.
std::size_t physicalMemoryBytes();

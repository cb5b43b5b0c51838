// SystemMemory: how much more memory this process may take, read from the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The bytes this process may still take: the least of the memory the system has available,
// what its control group and the group's ancestors allow beyond what they hold, and what its
// address-space limit leaves. Nothing when no source can be read.
std::optional<std::size_t> memoryLimitBytes();

// For tests: makes memoryLimitBytes give `limit`, whatever the system says; nothing goes
// back to reading the system.
void setMemoryLimitForTests(std::optional<std::size_t> limit);

// The "MemAvailable" figure of a /proc/meminfo text, in bytes.
std::optional<std::size_t> availableFromMeminfo(std::string_view meminfo);
// What a control group allows beyond what it holds, from the texts of its memory.max and
// memory.current; "max" means no limit.
std::optional<std::size_t> headroomFromCgroup(std::string_view max, std::string_view current);

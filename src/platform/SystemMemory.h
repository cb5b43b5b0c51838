// SystemMemory: how much more memory this process may take, read from the system. The figures
// are read afresh on each call, from a few small files, into buffers on the stack; the parsing
// functions below take the files' texts and return values, never references.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The bytes this process may still take: the least of the memory the system has available,
// what its control groups and the groups' ancestors allow beyond what they hold, and what its
// address-space limit leaves. Nothing when no source can be read.
std::optional<std::size_t> memoryLimitBytes();

// For tests: makes memoryLimitBytes give `limit`, whatever the system says; nothing goes
// back to reading the system.
void setMemoryLimitForTests(std::optional<std::size_t> limit);

// The "MemAvailable" figure of a /proc/meminfo text, in bytes.
std::optional<std::size_t> availableFromMeminfo(std::string_view meminfo);

// The two arrangements of control groups whose memory limits bind the process: the unified
// hierarchy, and the memory controller's own hierarchy where each controller has one.
enum class GroupHierarchy { unified, memoryController };

// The path of the process's group in `hierarchy`, from a /proc/self/cgroup text: the "0::"
// line for the unified hierarchy, the line whose controller list holds "memory" for the other.
std::optional<std::string_view> groupPathFromMembership(std::string_view membership,
                                                        GroupHierarchy hierarchy);

// A mount of a group hierarchy: the folder `point` shows the group `root` of the hierarchy.
struct GroupMount {
    GroupHierarchy hierarchy;
    std::string root;
    std::string point;
};

// The mount one /proc/self/mountinfo line describes when it is a "cgroup2" mount or a
// "cgroup" mount whose super options hold "memory", its escapes (as "\040") undone.
std::optional<GroupMount> groupMountFromMountinfo(std::string_view line);

// What a control group allows beyond what it holds, from the texts of one of its limits, its
// usage and its memory.stat: the limit less the usage, the group's inactive page cache
// ("total_inactive_file", else "inactive_file") counted as free, and at least 0. Nothing for
// "max" or a limit of at least 9223372036854771712 (no limit), or a figure that does not parse;
// a stat without the page cache counts none.
std::optional<std::size_t> headroomFromCgroup(std::string_view limit, std::string_view usage,
                                              std::string_view stat);

// The least headroom of the process's groups and their ancestors in both hierarchies, every
// file read under `root` ("" for the system itself): root + "/proc/self/cgroup", root +
// "/proc/self/mountinfo", and the groups' folders under root + each mount point, or under
// root + "/sys/fs/cgroup" when mountinfo cannot be read. A file that cannot be read or parsed
// contributes nothing. The mounts read are kept for the next call with the same root.
std::optional<std::size_t> cgroupHeadroomUnder(const std::string& root);

// The memory the system lets the process take, read from its texts: /proc/meminfo, the
// control groups the process is in (in the unified hierarchy and the memory controller's own),
// where those hierarchies are mounted, and each group's limits, usage and page cache. Group
// trees are small fixtures in a temporary folder that stands for the file system's root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SystemMemory.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::optional<std::size_t>;

// The figure is taken from a line that starts with the exact name, so "XMemAvailable" does not
// match. It is given in kB and scaled to bytes: 23493720 kB become 23493720 * 1024 = 24057569280.
// A missing line, a word in place of the number or a missing unit gives no figure.
TEST(MemoryFigures, AvailableFromMeminfo) {
    const struct {
        const char* meminfo;
        // Zero and no value differ: "MemAvailable: 0 kB" is a valid reading of nothing left, while
        // nullopt says that the text held no usable figure.
        Bytes bytes;
    } cases[] = {
        {"MemTotal:       32000000 kB\nMemFree:         1000 kB\nMemAvailable:   23493720 kB\nBuffers: 1 "
         "kB\n",
         std::size_t{23493720} * 1024},
        {"MemAvailable: 0 kB", std::size_t{0}},
        {"MemTotal:       32000000 kB\n", std::nullopt},
        {"XMemAvailable:   5 kB\n", std::nullopt},
        {"MemAvailable:   many kB\n", std::nullopt},
        {"MemAvailable:   5\n", std::nullopt},
    };
    // The rows have no labels, so the text itself is printed to tell which one failed. EXPECT lets
    // the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(availableFromMeminfo(c.meminfo), c.bytes) << c.meminfo;
}

// Headroom is the limit less the usage that cannot be reclaimed, never below zero. Inactive page
// cache comes off the usage first, and the limit is compared afterwards: with limit 1000, usage
// 1400 and cache 600, 800 are in use and 200 remain. Stopping at zero before the cache is counted
// would give 600 instead.
TEST(MemoryFigures, HeadroomOfOneGroup) {
    const struct {
        // No bound follows from "max", a negative number, an empty text or a value from
        // 9223372036854771712 up, which is 2^63 - 4096. One less than that is an ordinary limit:
        // 9223372036854771711 - 11 leaves 9223372036854771700.
        const char* limit;
        // A limit without a usage gives no headroom at all. Reading the empty text as zero would
        // wrongly report the whole limit as free.
        const char* usage;
        // Names in the stat text must match whole, so "xinactive_file" and "inactive_file_x" are
        // ignored, and active_file is not counted as free. With 100 in inactive_file and 300 in
        // total_inactive_file, 300 is used: 1000 - (400 - 300) = 900. An empty or unparsable stat
        // counts as no cache and does not discard the limit.
        const char* stat;
        // No value means that this group sets no bound; zero means that its limit is already
        // reached. Callers must keep the two apart.
        Bytes headroom;
    } cases[] = {
        {"max\n", "123\n", "", std::nullopt},
        {"1000\n", "400\n", "", std::size_t{600}},
        {"1000\n", "1400\n", "", std::size_t{0}},
        {"1000", "", "", std::nullopt},
        {"", "5", "", std::nullopt},
        {"-1\n", "5", "", std::nullopt},
        {"1000\n", "400\n", "anon 300\ninactive_file 100\nactive_file 50\n", std::size_t{700}},
        {"1000\n", "1400\n", "inactive_file 600\n", std::size_t{200}},
        // Page cache beyond the usage leaves the whole limit, never more.
        {"1000\n", "400\n", "inactive_file 500\n", std::size_t{1000}},
        // The total of the group and the groups below it wins over the group's own.
        {"1000\n", "400\n", "inactive_file 100\ntotal_active_file 7\ntotal_inactive_file 300\n",
         std::size_t{900}},
        {"1000\n", "400\n", "active_file 300\nxinactive_file 300\ninactive_file_x 300\n", std::size_t{600}},
        {"1000\n", "400\n", "inactive_file lots\n", std::size_t{600}},
        // The memory controller's "no limit" and anything larger; just below it is a limit.
        {"9223372036854771712\n", "5\n", "", std::nullopt},
        {"9223372036854775807\n", "5\n", "", std::nullopt},
        {"18446744073709551615\n", "5\n", "", std::nullopt},
        {"9223372036854771711\n", "11\n", "", std::size_t{9223372036854771700u}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headroomFromCgroup(c.limit, c.usage, c.stat), c.headroom)
            << c.limit << " / " << c.usage << " / " << c.stat;
    }
}

// Each membership line reads id:controllers:path. The unified hierarchy is the line with id 0 and
// an empty controller list together: "1::/y" and "0:cpu:/z" each meet half of that and are
// refused. The memory controller is found as a whole name in the comma-separated list, so
// "memory_x,xmemory" does not count. The path has to begin with a slash.
TEST(MemoryFigures, GroupPathFromMembership) {
    using H = GroupHierarchy;
    const struct {
        const char* membership;
        // "/" is a real answer, the top group, and differs from nullopt, which says that the
        // process has no group in that hierarchy.
        std::optional<std::string_view> unified;
        std::optional<std::string_view> memory;
    } cases[] = {
        {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", std::nullopt},
        {"0::/\n", "/", std::nullopt},
        {"12:pids:/a\n5:memory:/a/b\n1:name=systemd:/a\n0::/c\n", "/c", "/a/b"},
        {"4:cpu,memory,pids:/x\n", std::nullopt, "/x"},
        {"4:cpu,memory", std::nullopt, std::nullopt},
        {"4:memory:relative\n", std::nullopt, std::nullopt},
        {"3:memory_x,xmemory:/x\n1::/y\n0:cpu:/z\n", std::nullopt, std::nullopt},
        // A path holds any character but a line end.
        {"0::/a:b c\n", "/a:b c", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both hierarchies are asked of the same text, so a row also shows that neither takes the
        // other's line: with "5:memory:/a/b" and "0::/c" present, the answers are "/a/b" and "/c".
        EXPECT_EQ(groupPathFromMembership(c.membership, H::unified), c.unified) << c.membership;
        EXPECT_EQ(groupPathFromMembership(c.membership, H::memoryController), c.memory) << c.membership;
    }
}

// In a mountinfo line the mount's root is the fourth field and the mount point the fifth. Optional
// fields such as "shared:4" follow in varying number, possibly none, so the file system type can
// be located only from the lone "-" before it. A cgroup mount counts when "memory" is a whole word
// among its last options; "memoryx" and "name=memory" are not.
TEST(MemoryFigures, GroupMountFromMountinfo) {
    using H = GroupHierarchy;
    const struct {
        // Backslashes are doubled for C++, so the parser sees \040, \011 and \134, the octal codes
        // of a blank, a tab and a backslash. "\9b" is not octal and "\04" is a digit short, so
        // both are kept unchanged.
        const char* line;
        std::optional<GroupMount> mount;
    } cases[] = {
        {"29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
         "rw,nsdelegate,memory_recursiveprot",
         GroupMount{H::unified, "/", "/sys/fs/cgroup"}},
        {"40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory",
         GroupMount{H::memoryController, "/", "/sys/fs/cgroup/memory"}},
        {"40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid master:7 shared:9 - cgroup cgroup "
         "rw,cpu,memory",
         GroupMount{H::memoryController, "/docker/abc", "/sys/fs/cgroup/memory"}},
        {"50 32 0:42 /my\\040group /run/a\\040b\\011c\\134d rw - cgroup2 none rw",
         GroupMount{H::unified, "/my group", "/run/a b\tc\\d"}},
        // An escape is three octal digits; anything else stays as written.
        {"50 32 0:42 / /run/a\\9b\\04 rw - cgroup2 none rw", GroupMount{H::unified, "/", "/run/a\\9b\\04"}},
        {"50 32 0:42 / / rw - cgroup2 none rw", GroupMount{H::unified, "/", "/"}},
        {"37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu", std::nullopt},
        {"37 36 0:33 / /sys/fs/cgroup/x rw,relatime - cgroup cgroup rw,memoryx,name=memory", std::nullopt},
        {"36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755", std::nullopt},
        // The type is the field after the separator, not a word that looks like one before it.
        {"36 27 0:32 / /mnt rw cgroup2 - tmpfs tmpfs rw", std::nullopt},
        {"36 27 0:32 / /mnt rw cgroup2", std::nullopt},
        {"36 27 0:32 relative /mnt rw - cgroup2 none rw", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<GroupMount> mount = groupMountFromMountinfo(c.line);
        // ASSERT ends the test on a mismatch, because the comparisons below dereference both
        // optionals and one of them would be empty.
        ASSERT_EQ(mount.has_value(), c.mount.has_value()) << c.line;
        // Here both sides are empty, which is the agreement wanted, and there are no members to
        // compare.
        if (!mount) continue;
        // Members are compared one at a time, so a failure names the one that differs.
        EXPECT_EQ(mount->hierarchy, c.mount->hierarchy) << c.line;
        EXPECT_EQ(mount->root, c.mount->root) << c.line;
        EXPECT_EQ(mount->point, c.mount->point) << c.line;
    }
}

// A file of a fixture tree: its path below the tree's root and its text. A file without text
// is made a folder, which opens but cannot be read.
struct File {
    // Starts with a slash, since FixtureTree appends it to its folder's name without adding a
    // separator.
    std::string path;
    // An empty string still makes a real, empty file; only nullopt makes the folder. The cases
    // write nullopt as {}.
    std::optional<std::string> text;
};
using Files = std::vector<File>;

// Mounts of neither hierarchy, put ahead of the group mounts so that a reader has to pass over
// them and go on to later lines.
const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "26 22 0:24 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n";
// The mount's root is "/", so a group's path is appended whole to the mount point: /a/b lies in
// /sys/fs/cgroup/a/b.
const std::string kUnifiedMount =
    "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
const std::string kMemoryMount = "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
// Has to equal the mount point in kUnifiedMount, because unifiedGroup places its files below it.
// If the two drifted apart, the groups would lie where the mount does not lead.
const std::string kUnifiedGroups = "/sys/fs/cgroup";
// Tied to the mount point in kMemoryMount in the same way, for memoryGroup.
const std::string kMemoryGroups = "/sys/fs/cgroup/memory";

// A folder tree standing for the file system's root, removed when the object goes. Every tree
// has a folder of its own name, so mounts read for one tree are never taken for another's.
class FixtureTree {
public:
    explicit FixtureTree(const Files& files) {
        // Counts the trees made by this process. The random suffix alone could come up again once
        // an earlier folder is removed; the process id and this number together keep names apart
        // within a run.
        static int made = 0;
        std::string pattern = fs::temp_directory_path().string() + "/dbms-groups-" +
                              std::to_string(getpid()) + "-" + std::to_string(++made) + "-XXXXXX";
        // mkdtemp creates the folder and writes its real name over the X's in place, so it needs a
        // writable buffer, and the name can be copied only after the call.
        if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("no temporary folder");
        folder = pattern;
        for (const File& file : files) {
            // Plain string concatenation is needed here. Joining with the path operator / would
            // let the absolute file.path replace the folder, and the fixture would be written to
            // the machine's real /proc or /sys.
            const fs::path path = folder + file.path;
            // A folder in the file's place fails to read for the root user as well, whom file
            // permissions would not stop.
            if (!file.text) {
                fs::create_directories(path);
                continue;
            }
            // Files of one group share a folder; create_directories accepts one that already
            // exists.
            fs::create_directories(path.parent_path());
            writeFile(path, *file.text);
        }
    }
    ~FixtureTree() { fs::remove_all(folder); }
    // A copy would name the same folder, and whichever object went first would delete it under the
    // other.
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // The reference is valid only while the tree lives.
    const std::string& root() const { return folder; }

private:
    std::string folder;
};

struct TreeCase {
    const char* label;
    Files files;
    // nullopt expects that no limit was found; zero expects a limit that is used up.
    Bytes headroom;
};

// Checks every case with the files `common` holds joined by the case's own.
void expectHeadroom(const Files& common, const std::vector<TreeCase>& cases) {
    for (const TreeCase& c : cases) {
        // A fresh copy for each case, so one case's files never reach the next.
        Files files = common;
        files.insert(files.end(), c.files.begin(), c.files.end());
        // A named object, so the folder outlasts the call below; it is removed at the end of the
        // iteration, before the next case builds its own.
        const FixtureTree tree(files);
        EXPECT_EQ(cgroupHeadroomUnder(tree.root()), c.headroom) << c.label;
    }
}

// The files of a unified group: its memory.max, memory.high and memory.current.
Files unifiedGroup(const std::string& folder, const char* max, const char* high, const char* current) {
    // An empty folder name stands for the top group, giving /sys/fs/cgroup/memory.max; other names
    // begin with a slash.
    const std::string at = kUnifiedGroups + folder;
    // No memory.stat is written, so no page cache counts unless a case adds that file itself.
    return {{at + "/memory.max", max}, {at + "/memory.high", high}, {at + "/memory.current", current}};
}

// The files of a memory controller's group: its limit_in_bytes and usage_in_bytes.
Files memoryGroup(const std::string& folder, const char* limit, const char* usage) {
    const std::string at = kMemoryGroups + folder;
    return {{at + "/memory.limit_in_bytes", limit}, {at + "/memory.usage_in_bytes", usage}};
}

// Concatenates the lists in the order given, so a case can mix whole groups with single files.
Files joined(std::initializer_list<Files> parts) {
    Files files;
    for (const Files& part : parts) files.insert(files.end(), part.begin(), part.end());
    return files;
}

// The walk starts at the process's group and climbs to the top of the mount, keeping the least
// headroom found. With 2000 - 100 = 1900 in /a/b and 1000 - 300 = 700 in /a, the answer is 700.
// Within one group the lower of memory.max and memory.high binds: 700 - 400 = 300.
TEST(GroupHeadroom, UnifiedHierarchy) {
    const Files common = {{"/proc/self/cgroup", "0::/a/b\n"},
                          {"/proc/self/mountinfo", kOtherMounts + kUnifiedMount}};
    // Some cases write files for /a or the top group alone. The folder of /a/b is then absent, and
    // the climb must still go on past it. In the page cache case, 1000 - (800 - 300) = 500.
    expectHeadroom(
        common,
        {
            {"no limit on the group or above it",
             joined({unifiedGroup("/a/b", "max\n", "max\n", "10\n"),
                     unifiedGroup("/a", "max\n", "max\n", "20\n")}),
             std::nullopt},
            {"a limit on an ancestor binds the group",
             joined({unifiedGroup("/a/b", "max\n", "max\n", "10\n"),
                     unifiedGroup("/a", "1000\n", "max\n", "400\n")}),
             std::size_t{600}},
            {"the least of the group's headroom and its ancestor's",
             joined({unifiedGroup("/a/b", "2000\n", "max\n", "100\n"),
                     unifiedGroup("/a", "1000\n", "max\n", "300\n")}),
             std::size_t{700}},
            {"memory.high below memory.max", unifiedGroup("/a/b", "1000\n", "700\n", "400\n"),
             std::size_t{300}},
            {"memory.max below memory.high", unifiedGroup("/a/b", "600\n", "700\n", "400\n"),
             std::size_t{200}},
            {"inactive page cache counts as free",
             joined(
                 {unifiedGroup("/a/b", "1000\n", "max\n", "800\n"),
                  {{kUnifiedGroups + "/a/b/memory.stat", "anon 500\nactive_file 50\ninactive_file 300\n"}}}),
             std::size_t{500}},
            {"a group over its limit leaves nothing", unifiedGroup("/a", "1000\n", "max\n", "1500\n"),
             std::size_t{0}},
            // The top group is read as any other: in a group namespace it holds the container's limit.
            {"a limit on the top group", unifiedGroup("", "5000\n", "max\n", "1000\n"), std::size_t{4000}},
        });
    // In a group namespace the process's group is the top one.
    expectHeadroom(
        {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", kUnifiedMount}},
        {{"a namespace's top group", unifiedGroup("", "5000\n", "4000\n", "1000\n"), std::size_t{3000}}});
}

// The same climb over the memory controller's files. total_inactive_file is preferred where
// present: 1000 - (400 - 100) = 700, while inactive_file alone gives 1000 - (400 - 50) = 650.
TEST(GroupHeadroom, MemoryControllerHierarchy) {
    // The smallest value that counts as no limit, as in the HeadroomOfOneGroup table.
    const char* unlimited = "9223372036854771712\n";
    // The membership also names a unified group, "0::/", but no cgroup2 mount is listed, so the
    // memory controller's line alone decides the result.
    const Files common = {{"/proc/self/cgroup", "9:name=systemd:/\n4:memory:/a/b\n1:cpu:/\n0::/\n"},
                          {"/proc/self/mountinfo", kOtherMounts + kMemoryMount}};
    expectHeadroom(
        common,
        {
            {"the unlimited value on the group and above it",
             joined({memoryGroup("/a/b", unlimited, "10\n"), memoryGroup("/a", unlimited, "20\n"),
                     memoryGroup("", unlimited, "30\n")}),
             std::nullopt},
            {"a limit on the group, its page cache in total_inactive_file",
             joined({memoryGroup("/a/b", "1000\n", "400\n"),
                     memoryGroup("/a", unlimited, "400\n"),
                     {{kMemoryGroups + "/a/b/memory.stat", "inactive_file 50\ntotal_inactive_file 100\n"}}}),
             std::size_t{700}},
            {"a limit on the group, its page cache in inactive_file alone",
             joined({memoryGroup("/a/b", "1000\n", "400\n"),
                     {{kMemoryGroups + "/a/b/memory.stat", "inactive_file 50\n"}}}),
             std::size_t{650}},
            {"a limit on an ancestor binds the group",
             joined({memoryGroup("/a/b", unlimited, "400\n"), memoryGroup("/a", "1000\n", "900\n")}),
             std::size_t{100}},
        });
    // The memory controller may share its hierarchy with others.
    expectHeadroom({{"/proc/self/cgroup", "4:cpu,memory:/x\n"},
                    {"/proc/self/mountinfo",
                     "40 36 0:36 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"}},
                   {{"a hierarchy of two controllers",
                     {{"/sys/fs/cgroup/cpu,memory/x/memory.limit_in_bytes", "1000\n"},
                      {"/sys/fs/cgroup/cpu,memory/x/memory.usage_in_bytes", "1\n"}},
                     std::size_t{999}}});
    // Both hierarchies mounted side by side: the least headroom of either binds.
    const Files both = {{"/proc/self/cgroup", "4:memory:/a\n0::/u\n"},
                        {"/proc/self/mountinfo",
                         kOtherMounts + kMemoryMount +
                             "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"}};
    // This mount point is /sys/fs/cgroup/unified, so unifiedGroup, which writes below
    // /sys/fs/cgroup, does not serve. There is no memory.high here, and its absence must not
    // cancel memory.max: 500 - 100 leaves 400.
    const auto unified = [](const char* max) {
        return Files{{"/sys/fs/cgroup/unified/u/memory.max", max},
                     {"/sys/fs/cgroup/unified/u/memory.current", "100\n"}};
    };
    // The unified group leaves 400 in both cases. Against it the memory controller's group leaves
    // 1000 - 300 = 700, then 1000 - 800 = 200, so each hierarchy binds once.
    expectHeadroom(
        both, {{"the unified group binds", joined({memoryGroup("/a", "1000\n", "300\n"), unified("500\n")}),
                std::size_t{400}},
               {"the memory controller's group binds",
                joined({memoryGroup("/a", "1000\n", "800\n"), unified("500\n")}), std::size_t{200}}});
}

// A group's folder is the mount point plus the part of its path below the mount's root. With root
// /docker/abc, the group /docker/abc/sub lies in /sys/fs/cgroup/memory/sub. The root must match
// whole path components: cutting "/do" off "/dock" would lead to /sys/fs/cgroupck, where a decoy
// limit waits.
TEST(GroupHeadroom, WhereHierarchiesAreMounted) {
    // Groups in folders named by their whole path: a mount of the top group shows them there,
    // a mount of another root never does.
    const Files atWholePaths = {{"/sys/fs/cgroup/memory/docker/abc/sub/memory.limit_in_bytes", "10\n"},
                                {"/sys/fs/cgroup/memory/docker/abc/sub/memory.usage_in_bytes", "5\n"},
                                {"/sys/fs/cgroup/other/memory.max", "10\n"},
                                {"/sys/fs/cgroup/other/memory.current", "5\n"}};
    // The shared files leave 10 - 5 = 5, so a result of 5 shows that a group was looked up by its
    // whole path. That is expected with a mount of the top group, or with the usual mount points
    // when mountinfo is absent or unreadable. A readable mountinfo without a fitting mount gives
    // no value, even though the files are there.
    expectHeadroom(
        atWholePaths,
        {
            {"a mount whose root is a group below the top",
             joined({{{"/proc/self/cgroup", "4:memory:/docker/abc/sub\n"},
                      {"/proc/self/mountinfo",
                       "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"}},
                     memoryGroup("/sub", "1000\n", "100\n"),
                     memoryGroup("", "500\n", "100\n")}),
             std::size_t{400}},
            {"a group outside the mount's root",
             {{"/proc/self/cgroup", "0::/other\n"},
              {"/proc/self/mountinfo", "29 23 0:26 /docker /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"}},
             std::nullopt},
            {"a group whose path only starts like the mount's root",
             {{"/proc/self/cgroup", "0::/dock\n"},
              {"/proc/self/mountinfo", "29 23 0:26 /do /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
              {"/sys/fs/cgroupck/memory.max", "10\n"},
              {"/sys/fs/cgroupck/memory.current", "5\n"}},
             std::nullopt},
            {"no mount of the group's hierarchy",
             {{"/proc/self/cgroup", "0::/other\n"}, {"/proc/self/mountinfo", kOtherMounts + kMemoryMount}},
             std::nullopt},
            {"a mount point with escaped blanks",
             {{"/proc/self/cgroup", "0::/a\n"},
              {"/proc/self/mountinfo",
               kOtherMounts + "29 23 0:26 / /run/my\\040groups rw - cgroup2 none rw\n"},
              {"/run/my groups/a/memory.max", "1000\n"},
              {"/run/my groups/a/memory.current", "1\n"}},
             std::size_t{999}},
            {"of two mounts, the one that shows the ancestors",
             {{"/proc/self/cgroup", "0::/a/b\n"},
              {"/proc/self/mountinfo",
               "30 23 0:26 /a/b /inner rw - cgroup2 none rw\n29 23 0:26 / /sys/fs/cgroup rw - cgroup2 none "
               "rw\n"},
              {"/sys/fs/cgroup/a/memory.max", "1000\n"},
              {"/sys/fs/cgroup/a/memory.current", "900\n"}},
             std::size_t{100}},
            {"a line longer than the reading buffer is passed over",
             {{"/proc/self/cgroup", "0::/other\n"},
              {"/proc/self/mountinfo", "90 22 0:50 / /var/lib/overlay rw - overlay overlay rw,lowerdir=" +
                                           std::string(20000, 'l') + "\n" + kUnifiedMount}},
             std::size_t{5}},
            {"without mountinfo, the unified hierarchy under /sys/fs/cgroup",
             {{"/proc/self/cgroup", "0::/other\n"}},
             std::size_t{5}},
            {"without mountinfo, the memory controller under /sys/fs/cgroup/memory",
             {{"/proc/self/cgroup", "4:memory:/docker/abc/sub\n"}},
             std::size_t{5}},
            {"a mountinfo that cannot be read",
             {{"/proc/self/cgroup", "0::/other\n"}, {"/proc/self/mountinfo", {}}},
             std::size_t{5}},
        });
}

// The parent /a always leaves 1000 - 400 = 600. A result of 600 therefore shows that the faulty
// group /a/b was skipped and the climb continued, while a membership that cannot be used gives no
// value although /a has a limit.
TEST(GroupHeadroom, UnreadableFilesContributeNothing) {
    const Files common =
        joined({{{"/proc/self/mountinfo", kUnifiedMount}}, unifiedGroup("/a", "1000\n", "max\n", "400\n")});
    // The process's own group, whose files each case spoils in one way.
    const std::string group = kUnifiedGroups + "/a/b";
    // The numbers expose a wrong reading: "12k" taken as 12 would give 12, and a lost usage taken
    // as zero would give 10, both below 600. An unreadable stat is milder and leaves the limit in
    // force: 500 - 400 = 100.
    expectHeadroom(
        common,
        {
            {"a readable group", {{"/proc/self/cgroup", "0::/a/b\n"}}, std::size_t{600}},
            {"a membership without either hierarchy", {{"/proc/self/cgroup", "1:cpu:/a/b\n"}}, std::nullopt},
            {"a membership that cannot be read", {{"/proc/self/cgroup", {}}}, std::nullopt},
            {"a limit that cannot be read",
             {{"/proc/self/cgroup", "0::/a/b\n"},
              {group + "/memory.max", {}},
              {group + "/memory.current", "0\n"}},
             std::size_t{600}},
            {"a limit that does not parse",
             {{"/proc/self/cgroup", "0::/a/b\n"},
              {group + "/memory.max", "12k\n"},
              {group + "/memory.current", "0\n"}},
             std::size_t{600}},
            {"a usage that cannot be read",
             {{"/proc/self/cgroup", "0::/a/b\n"},
              {group + "/memory.max", "10\n"},
              {group + "/memory.current", {}}},
             std::size_t{600}},
            {"no usage",
             {{"/proc/self/cgroup", "0::/a/b\n"}, {group + "/memory.max", "10\n"}},
             std::size_t{600}},
            {"a stat that cannot be read counts no page cache",
             {{"/proc/self/cgroup", "0::/a/b\n"},
              {group + "/memory.max", "500\n"},
              {group + "/memory.current", "400\n"},
              {group + "/memory.stat", {}}},
             std::size_t{100}},
        });
}

}  // namespace

#include "SystemMemory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::optional<std::size_t> limitForTests;
bool limitSetForTests = false;

// The memory controller's "no limit", the largest count of pages its counters hold, in bytes.
constexpr std::uint64_t kNoGroupLimit = 9223372036854771712u;

// The text of the file at `path`, read into `buffer`; of a file longer than the buffer, the
// lines that fit whole, so that no figure is cut short. Nothing when it cannot be read.
std::optional<std::string_view> readInto(const std::string& path, char* buffer, std::size_t size) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::size_t held = 0;
    bool whole = false;
    bool failed = false;
    while (held < size) {
        const ssize_t got = read(file, buffer + held, size - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) {
            whole = true;
            break;
        }
        held += static_cast<std::size_t>(got);
    }
    close(file);
    if (failed) return std::nullopt;
    std::string_view text(buffer, held);
    if (!whole) text = text.substr(0, text.rfind('\n') + 1);
    return text;
}

template <std::size_t N>
std::optional<std::string_view> readInto(const std::string& path, char (&buffer)[N]) {
    return readInto(path, buffer, N);
}

// Calls `visit` with each line of the file at `path`, without its line end; a line longer
// than the buffer is skipped. False when the file cannot be opened or read to its end.
template <typename Visit>
bool forEachLine(const std::string& path, Visit visit) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char buffer[8192];
    std::size_t held = 0;
    bool skipping = false;
    bool readToEnd = false;
    for (;;) {
        const ssize_t got = read(file, buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            readToEnd = got == 0;
            if (readToEnd && held > 0 && !skipping) visit(std::string_view(buffer, held));
            break;
        }
        held += static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* found = std::memchr(buffer + start, '\n', held - start)) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer);
            if (!skipping) visit(std::string_view(buffer + start, end - start));
            skipping = false;
            start = end + 1;
        }
        std::memmove(buffer, buffer + start, held - start);
        held -= start;
        if (held == sizeof buffer) {
            held = 0;
            skipping = true;
        }
    }
    close(file);
    return readToEnd;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The first line of `text`, which then starts after it.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// The text up to the first `separator`, which `text` then starts after; the whole text when
// there is none.
std::string_view takeField(std::string_view& text, char separator) {
    const std::size_t end = std::min(text.find(separator), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return field;
}

bool listHolds(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        if (takeField(list, ',') == item) return true;
    }
    return false;
}

// A decimal number that makes up the whole text.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

std::size_t asSize(std::uint64_t value) {
    if (value > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

std::size_t timesOrMost(std::size_t a, std::size_t b) {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
        return std::numeric_limits<std::size_t>::max();
    return a * b;
}

void takeLeast(std::optional<std::size_t>& least, std::optional<std::size_t> candidate) {
    if (candidate && (!least || *candidate < *least)) least = candidate;
}

// The figure of a limit file; nothing for no limit or a text that does not parse.
std::optional<std::uint64_t> groupLimit(std::string_view text) {
    text = trimmed(text);
    if (text == "max") return std::nullopt;
    const std::optional<std::uint64_t> limit = wholeNumber(text);
    if (!limit || *limit >= kNoGroupLimit) return std::nullopt;
    return limit;
}

// The figure of the line "key value" in a memory.stat text.
std::optional<std::uint64_t> statFigure(std::string_view stat, std::string_view key) {
    while (!stat.empty()) {
        std::string_view line = takeLine(stat);
        if (takeField(line, ' ') == key) return wholeNumber(trimmed(line));
    }
    return std::nullopt;
}

std::optional<std::size_t> headroomUnder(std::uint64_t limit, std::string_view usage, std::string_view stat) {
    const std::optional<std::uint64_t> held = wholeNumber(trimmed(usage));
    if (!held) return std::nullopt;
    std::optional<std::uint64_t> cache = statFigure(stat, "total_inactive_file");
    if (!cache) cache = statFigure(stat, "inactive_file");
    // Inactive page cache is given back before the limit is reached.
    const std::uint64_t taken = *held - std::min(*held, cache.value_or(0));
    return asSize(taken >= limit ? 0 : limit - taken);
}

// The file names of one hierarchy's groups.
struct GroupFiles {
    const char* limits[2];
    const char* usage;
};

const GroupFiles& filesOf(GroupHierarchy hierarchy) {
    static const GroupFiles unified = {{"/memory.max", "/memory.high"}, "/memory.current"};
    static const GroupFiles memoryController = {{"/memory.limit_in_bytes", nullptr},
                                                "/memory.usage_in_bytes"};
    return hierarchy == GroupHierarchy::unified ? unified : memoryController;
}

// The least headroom the limits of the group in `folder` leave. Its usage and stat are read
// only when it has a limit.
std::optional<std::size_t> groupHeadroom(const std::string& folder, GroupHierarchy hierarchy) {
    const GroupFiles& files = filesOf(hierarchy);
    std::optional<std::size_t> least;
    char usageText[64];
    char statText[8192];
    std::optional<std::string_view> usage;
    std::optional<std::string_view> stat;
    bool usageRead = false;
    for (const char* name : files.limits) {
        if (!name) continue;
        char limitText[64];
        const std::optional<std::string_view> text = readInto(folder + name, limitText);
        const std::optional<std::uint64_t> limit = text ? groupLimit(*text) : std::nullopt;
        if (!limit) continue;
        if (!usageRead) {
            usage = readInto(folder + files.usage, usageText);
            stat = readInto(folder + "/memory.stat", statText);
            usageRead = true;
        }
        if (!usage) break;
        takeLeast(least, headroomUnder(*limit, *usage, stat.value_or(std::string_view())));
    }
    return least;
}

// A mountinfo field with its octal escapes ("\040" for a blank) undone.
std::string unescaped(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Whether the group `path` is `root` or lies below it.
bool within(std::string_view path, std::string_view root) {
    if (root == "/") return path.substr(0, 1) == "/";
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

// The least headroom of the group `path` and of every group above it up to the root of the
// mount that shows them: a limit set on an ancestor binds the whole subtree. The top group is
// read too: in a group namespace it is the group the namespace was made for.
std::optional<std::size_t> headroomUpFrom(std::string_view path, const GroupMount& mount,
                                          const std::string& root) {
    const std::string base = root + (mount.point == "/" ? std::string() : mount.point);
    const std::size_t rootLength = mount.root == "/" ? 0 : mount.root.size();
    std::optional<std::size_t> least;
    for (;;) {
        const std::string_view below = path == "/" ? std::string_view() : path.substr(rootLength);
        takeLeast(least, groupHeadroom(base + std::string(below), mount.hierarchy));
        if (below.empty()) break;
        const std::size_t slash = path.rfind('/');
        path = path.substr(0, slash == 0 ? 1 : slash);
    }
    return least;
}

// The group mounts root + "/proc/self/mountinfo" lists, or nothing when it cannot be read.
// Mounts do not move while the program runs, and mountinfo takes longer to read than every
// other file here together: a reading is kept for the next call with the same root.
const std::vector<GroupMount>* groupMountsUnder(const std::string& root) {
    static std::string keptRoot;
    static std::vector<GroupMount> kept;
    static bool keeping = false;
    if (keeping && keptRoot == root) return &kept;
    std::vector<GroupMount> listed;
    const bool read = forEachLine(root + "/proc/self/mountinfo", [&](std::string_view line) {
        if (std::optional<GroupMount> mount = groupMountFromMountinfo(line))
            listed.push_back(std::move(*mount));
    });
    if (!read) return nullptr;
    keptRoot = root;
    kept = std::move(listed);
    keeping = true;
    return &kept;
}

std::optional<std::size_t> pageSize() {
    const long size = sysconf(_SC_PAGE_SIZE);
    if (size <= 0) return std::nullopt;
    return static_cast<std::size_t>(size);
}

std::optional<std::size_t> systemAvailable() {
    char text[4096];
    if (std::optional<std::string_view> meminfo = readInto("/proc/meminfo", text)) {
        if (std::optional<std::size_t> available = availableFromMeminfo(*meminfo)) return available;
    }
    // Without /proc, the machine's physical memory is the best figure there is.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const std::optional<std::size_t> page = pageSize();
    if (pages <= 0 || !page) return std::nullopt;
    return timesOrMost(static_cast<std::size_t>(pages), *page);
}

// The address-space limit less the address space this process holds now.
std::optional<std::size_t> addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
    char text[256];
    const std::optional<std::string_view> statm = readInto("/proc/self/statm", text);
    const std::optional<std::size_t> page = pageSize();
    if (!statm || !page) return allowed;
    const std::optional<std::uint64_t> pages = wholeNumber(statm->substr(0, statm->find(' ')));
    if (!pages) return allowed;
    const std::size_t held = timesOrMost(asSize(*pages), *page);
    return held >= allowed ? 0 : allowed - held;
}

}  // namespace

std::optional<std::size_t> memoryLimitBytes() {
    if (limitSetForTests) return limitForTests;
    std::optional<std::size_t> least = systemAvailable();
    takeLeast(least, cgroupHeadroomUnder(std::string()));
    takeLeast(least, addressSpaceLeft());
    return least;
}

void setMemoryLimitForTests(std::optional<std::size_t> limit) {
    limitSetForTests = limit.has_value();
    limitForTests = limit;
}

std::optional<std::size_t> availableFromMeminfo(std::string_view meminfo) {
    constexpr std::string_view key = "MemAvailable:";
    std::size_t at = meminfo.find(key);
    while (at != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n') at = meminfo.find(key, at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = meminfo.substr(at + key.size());
    rest = trimmed(rest.substr(0, rest.find('\n')));
    // The figure is in kibibytes: "MemAvailable:   23493720 kB".
    const std::size_t unit = rest.find(" kB");
    if (unit == std::string_view::npos || unit + 3 != rest.size()) return std::nullopt;
    const std::optional<std::uint64_t> kibibytes = wholeNumber(trimmed(rest.substr(0, unit)));
    if (!kibibytes) return std::nullopt;
    return timesOrMost(asSize(*kibibytes), 1024);
}

std::optional<std::string_view> groupPathFromMembership(std::string_view membership,
                                                        GroupHierarchy hierarchy) {
    // Each line reads "id:controllers:path", as "0::/user.slice" or "4:cpu,memory:/a".
    while (!membership.empty()) {
        std::string_view line = takeLine(membership);
        const std::string_view id = takeField(line, ':');
        const std::string_view controllers = takeField(line, ':');
        const bool wanted = hierarchy == GroupHierarchy::unified ? id == "0" && controllers.empty()
                                                                 : listHolds(controllers, "memory");
        if (wanted) {
            if (line.empty() || line.front() != '/') return std::nullopt;
            return line;
        }
    }
    return std::nullopt;
}

std::optional<GroupMount> groupMountFromMountinfo(std::string_view line) {
    // "36 27 0:32 /root /mount/point rw,relatime [optional fields] - fstype source super,options"
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        if (line.empty()) return std::nullopt;
        field = takeField(line, ' ');
    }
    takeField(line, ' ');
    while (!line.empty() && takeField(line, ' ') != "-") {
    }
    const std::string_view type = takeField(line, ' ');
    takeField(line, ' ');
    const std::string_view options = takeField(line, ' ');
    GroupHierarchy hierarchy;
    if (type == "cgroup2") {
        hierarchy = GroupHierarchy::unified;
    } else if (type == "cgroup" && listHolds(options, "memory")) {
        hierarchy = GroupHierarchy::memoryController;
    } else {
        return std::nullopt;
    }
    std::string root = unescaped(fields[3]);
    std::string point = unescaped(fields[4]);
    if (root.empty() || root.front() != '/' || point.empty() || point.front() != '/') return std::nullopt;
    return GroupMount{hierarchy, std::move(root), std::move(point)};
}

std::optional<std::size_t> headroomFromCgroup(std::string_view limit, std::string_view usage,
                                              std::string_view stat) {
    const std::optional<std::uint64_t> figure = groupLimit(limit);
    if (!figure) return std::nullopt;
    return headroomUnder(*figure, usage, stat);
}

std::optional<std::size_t> cgroupHeadroomUnder(const std::string& root) {
    char membershipText[4096];
    const std::optional<std::string_view> membership = readInto(root + "/proc/self/cgroup", membershipText);
    if (!membership) return std::nullopt;
    constexpr GroupHierarchy hierarchies[] = {GroupHierarchy::unified, GroupHierarchy::memoryController};
    std::optional<std::string_view> paths[2];
    for (int i = 0; i < 2; ++i) paths[i] = groupPathFromMembership(*membership, hierarchies[i]);
    if (!paths[0] && !paths[1]) return std::nullopt;

    // Of the mounts that show a group, the one of the shortest root shows most of its ancestors.
    static const GroupMount fallback[] = {{GroupHierarchy::unified, "/", "/sys/fs/cgroup"},
                                          {GroupHierarchy::memoryController, "/", "/sys/fs/cgroup/memory"}};
    const GroupMount* mounts[2] = {nullptr, nullptr};
    if (const std::vector<GroupMount>* listed = groupMountsUnder(root)) {
        for (const GroupMount& mount : *listed) {
            const int i = mount.hierarchy == GroupHierarchy::unified ? 0 : 1;
            if (!paths[i] || !within(*paths[i], mount.root)) continue;
            if (!mounts[i] || mount.root.size() < mounts[i]->root.size()) mounts[i] = &mount;
        }
    } else {
        mounts[0] = &fallback[0];
        mounts[1] = &fallback[1];
    }
    std::optional<std::size_t> least;
    for (int i = 0; i < 2; ++i) {
        if (paths[i] && mounts[i]) takeLeast(least, headroomUpFrom(*paths[i], *mounts[i], root));
    }
    return least;
}

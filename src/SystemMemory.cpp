/*
 * Works out how many bytes this process may still take, as the least of three figures: the memory
 * the system has available, the headroom of its control groups and the rest of its address-space
 * limit. A source without a usable figure yields nothing and takeLeast passes over it, so the
 * result is empty only when all three are. A limit set for tests replaces the whole calculation.
 * Nothing is cached: each call measures again.
 */
#include "SystemMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

std::optional<std::size_t> limitForTests;
bool limitSetForTests = false;

// The whole text of a small file, or nothing when it cannot be read.
std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Read to the end rather than by size, because files under /proc report a size of 0.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal number that makes up the whole text.
std::optional<std::size_t> wholeNumber(std::string_view text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Requiring the parse to stop at the end refuses text such as "12 kB"; a number too large for
    // the type comes back as an error.
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

// Stops at the largest value instead of wrapping around, which would make a huge amount look
// small.
std::size_t timesOrMost(std::size_t a, std::size_t b) {
    if (b != 0 && a > std::numeric_limits<std::size_t>::max() / b)
        return std::numeric_limits<std::size_t>::max();
    return a * b;
}

// An empty least means no figure so far, so the first candidate is taken as it is. The candidates
// 8, none and 5 leave 5.
void takeLeast(std::optional<std::size_t>& least, std::optional<std::size_t> candidate) {
    if (candidate && (!least || *candidate < *least)) least = candidate;
}

std::optional<std::size_t> pageSize() {
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, which the cast would turn into an enormous page size.
    if (size <= 0) return std::nullopt;
    return static_cast<std::size_t>(size);
}

std::optional<std::size_t> systemAvailable() {
    if (std::optional<std::string> meminfo = readText("/proc/meminfo")) {
        if (std::optional<std::size_t> available = availableFromMeminfo(*meminfo)) return available;
    }
    // Without /proc, the machine's physical memory is the best figure there is.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const std::optional<std::size_t> page = pageSize();
    if (pages <= 0 || !page) return std::nullopt;
    return timesOrMost(static_cast<std::size_t>(pages), *page);
}

// The least headroom of this process's control group and of every group above it: a limit
// set on an ancestor binds the whole subtree.
std::optional<std::size_t> cgroupHeadroom() {
    const std::optional<std::string> membership = readText("/proc/self/cgroup");
    if (!membership) return std::nullopt;
    // The unified hierarchy's line reads "0::/path".
    std::string_view lines = *membership;
    std::string path;
    bool found = false;
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        // The last line may lack a newline; end + 1 would then lie past the text, and removing
        // more than is left is undefined.
        lines.remove_prefix(std::min(end + 1, lines.size()));
        if (line.substr(0, 3) == "0::") {
            path = std::string(line.substr(3));
            found = true;
            break;
        }
    }
    // The leading slash is what lets the walk below end: without one, rfind could find nothing and
    // the path would never get shorter.
    if (!found || path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::size_t> least;
    // Climbs one group per pass: "/a/b", "/a", then "/", where it stops after a last look. A group
    // missing either file, as the root group usually does, adds no figure.
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        const std::optional<std::string> max = readText(folder + "/memory.max");
        const std::optional<std::string> current = readText(folder + "/memory.current");
        if (max && current) takeLeast(least, headroomFromCgroup(*max, *current));
        if (path == "/") break;
        const std::size_t slash = path.rfind('/');
        // For "/a" the slash is at 0 and the part before it is empty, so the root is named
        // explicitly.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return least;
}

// The address-space limit less the address space this process holds now.
std::optional<std::size_t> addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
    const std::optional<std::string> statm = readText("/proc/self/statm");
    const std::optional<std::size_t> page = pageSize();
    // When the space held now cannot be told, the full limit still serves as an upper bound.
    if (!statm || !page) return allowed;
    const std::string_view text = *statm;
    // The first field of statm is the process's total size in pages: 2500 pages of 4096 bytes are
    // 10240000 bytes.
    const std::optional<std::size_t> pages = wholeNumber(text.substr(0, text.find(' ')));
    if (!pages) return allowed;
    const std::size_t held = timesOrMost(*pages, *page);
    // The limit may have been lowered below what is already held; an unsigned subtraction would
    // then wrap to a huge value.
    return held >= allowed ? 0 : allowed - held;
}

}  // namespace

std::optional<std::size_t> memoryLimitBytes() {
    if (limitSetForTests) return limitForTests;
    std::optional<std::size_t> least = systemAvailable();
    takeLeast(least, cgroupHeadroom());
    takeLeast(least, addressSpaceLeft());
    return least;
}

// Passing no value does not mean unlimited: it ends the override, and memoryLimitBytes measures
// the system again.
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
    // The unit must end the line, so a figure in any other form is refused rather than misread. In
    // the example above, 23493720 is parsed and times 1024 gives 24057569280 bytes.
    if (unit == std::string_view::npos || unit + 3 != rest.size()) return std::nullopt;
    const std::optional<std::size_t> kibibytes = wholeNumber(trimmed(rest.substr(0, unit)));
    if (!kibibytes) return std::nullopt;
    return timesOrMost(*kibibytes, 1024);
}

// No value means that the group sets no limit or that a number cannot be read, whereas 0 means
// that it is full: a limit of 1000 with 1200 held gives 0.
std::optional<std::size_t> headroomFromCgroup(std::string_view max, std::string_view current) {
    max = trimmed(max);
    if (max == "max") return std::nullopt;
    const std::optional<std::size_t> allowed = wholeNumber(max);
    const std::optional<std::size_t> held = wholeNumber(trimmed(current));
    if (!allowed || !held) return std::nullopt;
    return *held >= *allowed ? 0 : *allowed - *held;
}

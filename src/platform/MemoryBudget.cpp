/*
 * Replaces the global operator new and delete so that blocks are counted by their usable size, and
 * refuses a request past the ceiling while a BudgetScope lives. A request first meets one cheap
 * comparison in allows; only when that fails is the system asked again through readSystem, which
 * sets the limits anew from the bytes held at that moment. Outside a scope blocks are still
 * counted, but the budget refuses none. The counters and flags are plain globals without a lock,
 * so allocations must come from one thread at a time.
 */
#include "MemoryBudget.h"

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "SystemMemory.h"

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kMiB = std::size_t{1} << 20;
// A reading older than this is taken again when a statement starts.
constexpr long kStaleNanoseconds = 100L * 1000 * 1000;

// Plain values, set before any constructor runs: allocations made before main are counted.
std::size_t inUse = 0;
std::size_t peak = 0;
// Past `ceiling` an allocation is refused; past `nextReading` the figure is read again first.
std::size_t ceiling = kNoLimit;
std::size_t nextReading = kNoLimit;
// min(ceiling, nextReading): the one comparison an allocation makes.
std::size_t threshold = kNoLimit;
// Number of BudgetScope objects alive; the budget is enforced only while it is above zero.
int scopes = 0;
bool reading = false;
bool everRead = false;
long long lastReading = 0;  // nanoseconds, monotonic
bool fixedForTests = false;
std::size_t fixedBudget = 0;

long long now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Both arguments count from the bytes held now, and a sum that would overflow becomes kNoLimit.
// With 100 MiB in use, a budget of 700 MiB and a new reading after 175 MiB, the ceiling is 800
// MiB, while nextReading and threshold are 275 MiB.
void setLimits(std::size_t budget, std::size_t readAgainAfter) {
    ceiling = budget >= kNoLimit - inUse ? kNoLimit : inUse + budget;
    nextReading = readAgainAfter >= kNoLimit - inUse ? kNoLimit : inUse + readAgainAfter;
    threshold = ceiling < nextReading ? ceiling : nextReading;
}

// Reads what the system lets the process take and sets the limits from it. Allocations made
// while reading are counted but never refused.
void readSystem() {
    if (fixedForTests) {
        setLimits(fixedBudget, kNoLimit);
        return;
    }
    // Without the flag, an allocation made during the reading could come back here through allows
    // and recurse.
    reading = true;
    const std::optional<std::size_t> least = memoryLimitBytes();
    reading = false;
    everRead = true;
    lastReading = now();
    if (!least) {
        setLimits(kNoLimit, kNoLimit);
        return;
    }
    const std::size_t reserve = memoryReserve(*least);
    // With 40 MiB available the reserve is 64 MiB, so the budget is 0 instead of a wrapped, huge
    // number.
    const std::size_t budget = *least > reserve ? *least - reserve : 0;
    setLimits(budget, budget / 4);
}

// Whether `size` more bytes may be allocated now.
bool allows(std::size_t size) {
    if (scopes == 0 || reading) return true;
    // The first test guards the unsigned subtraction: inUse can lie past the threshold, because a
    // block's usable size may exceed the size asked for and because allocations outside a scope
    // are not held back.
    if (inUse <= threshold && size <= threshold - inUse) return true;
    // Past the point of reading again, or past the ceiling: the figure may have changed.
    if (!fixedForTests) readSystem();
    // Only the ceiling decides here, so a single request larger than a quarter of the budget still
    // passes when it fits.
    return inUse <= ceiling && size <= ceiling - inUse;
}

void counted(void* block) {
    inUse += malloc_usable_size(block);
    if (inUse > peak) peak = inUse;
}

// Must run before the block is freed, since its size is read from the block itself.
void uncounted(void* block) { inUse -= malloc_usable_size(block); }

void* allocate(std::size_t size) {
    if (!allows(size)) throw std::bad_alloc();
    // malloc may return null for size 0, which would be taken for a failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    counted(block);
    return block;
}

void* allocateAligned(std::size_t size, std::size_t alignment) {
    if (!allows(size)) throw std::bad_alloc();
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (block == nullptr) throw std::bad_alloc();
    counted(block);
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    uncounted(block);
    std::free(block);
}

}  // namespace

BudgetScope::BudgetScope() {
    if (scopes++ > 0) return;
    // With a fixed budget each outermost scope sets the limits anew, so what earlier statements
    // still hold does not reduce it.
    if (fixedForTests || !everRead || now() - lastReading > kStaleNanoseconds) readSystem();
}

BudgetScope::~BudgetScope() { --scopes; }

// Opens a scope of its own, so the limit holds even when no statement is running. A string append
// that throws leaves the text unchanged; length_error means the result would pass the string's
// maximum size.
bool appendWithinBudget(std::string& text, std::string_view more) {
    try {
        const BudgetScope budget;
        text.append(more);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

std::optional<std::size_t> memoryBudgetLeft() {
    // Outside a scope the ceiling may stem from an earlier statement; the next scope starts with
    // the whole fixed budget, so that is the answer.
    if (fixedForTests && scopes == 0) return fixedBudget;
    if (!fixedForTests && (!everRead || now() - lastReading > kStaleNanoseconds)) readSystem();
    if (ceiling == kNoLimit) return std::nullopt;
    return inUse >= ceiling ? 0 : ceiling - inUse;
}

// 256 MiB has an eighth of 32 MiB, raised to 64 MiB; 16 GiB has one of 2 GiB, lowered to 1 GiB.
std::size_t memoryReserve(std::size_t least) {
    const std::size_t eighth = least / 8;
    if (eighth < 64 * kMiB) return 64 * kMiB;
    if (eighth > 1024 * kMiB) return 1024 * kMiB;
    return eighth;
}

std::size_t heapBytesInUse() { return inUse; }
std::size_t heapBytesPeak() { return peak; }
void resetHeapPeak() { peak = inUse; }

void setMemoryBudgetForTests(std::optional<std::size_t> bytes) {
    fixedForTests = bytes.has_value();
    fixedBudget = bytes.value_or(0);
    if (fixedForTests) {
        setLimits(fixedBudget, kNoLimit);
    } else {
        // Makes the next outermost scope read the system, however recent the last reading is.
        everRead = false;
        setLimits(kNoLimit, kNoLimit);
    }
}

// The program's allocations, counted and held to the budget.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms must catch bad_alloc themselves: leaving a noexcept function, it would end the
// process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// The delete forms all share release, because blocks from malloc and from aligned_alloc both go
// back through free; the size and alignment passed are not needed.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }

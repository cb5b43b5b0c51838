// MemoryBudget: one limit on the memory that a statement may make the program take. Every
// allocation of the program's own (operator new) is counted; while a statement runs (a
// BudgetScope lives), one that would take the count past the budget fails with
// std::bad_alloc, which the statement reports and recovers from, instead of the process
// growing until the kernel kills it.
//
// The budget is what the system lets the process still take (memoryLimitBytes: the memory
// available, what the memory groups allow beyond their use, the address-space limit) less a
// reserve of one eighth of it, at least 64 MiB and at most 1 GiB, so that an allowed statement
// still leaves room for the rest of the process and the host. The figure is read again when a
// statement starts and the last reading is older than a tenth of a second, when the count has
// grown by a quarter of the budget since, and before an allocation is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// While one lives, allocations past the budget fail. The outermost one starts a statement:
// the figure is read again when it is old.
class BudgetScope {
public:
    BudgetScope();
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

// Appends `more` to `text` within the budget; false, leaving `text` as it was, when the budget
// (or the system) refuses the room for it. For lines being read, which may be of any length.
bool appendWithinBudget(std::string& text, std::string_view more);

// The bytes the program may still allocate before the budget refuses, or nothing when the
// system sets no limit that can be read.
std::optional<std::size_t> memoryBudgetLeft();

// The reserve kept back from `least`, the bytes the system lets the process still take.
std::size_t memoryReserve(std::size_t least);

// The bytes that the program's allocations hold now, and the most they held since the last
// resetHeapPeak.
std::size_t heapBytesInUse();
std::size_t heapBytesPeak();
void resetHeapPeak();

// For tests: every statement may allocate `bytes` beyond what is held when it starts, with
// no reserve and whatever the system says; nothing goes back to reading the system.
void setMemoryBudgetForTests(std::optional<std::size_t> bytes);

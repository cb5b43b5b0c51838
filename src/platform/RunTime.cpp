/*
 * Reads the steady clock and getrusage as seconds; only the difference between two values of real
 * means anything.
 */
#include "RunTime.h"

#include <sys/resource.h>

#include <chrono>

namespace {
double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
}  // namespace

RunTime runTimeNow() {
    RunTime now;
    now.real = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    rusage usage{};
    // When getrusage fails, user and sys stay zero.
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        now.user = seconds(usage.ru_utime);
        now.sys = seconds(usage.ru_stime);
    }
    return now;
}

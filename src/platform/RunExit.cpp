#include "RunExit.h"

#include <cstdlib>
#include <iostream>

namespace {
bool endRunThrows = false;
void (*runEndNotice)(int status) = nullptr;
}  // namespace

void setRunEndNotice(void (*notice)(int status)) { runEndNotice = notice; }

ThrowingRunEnd::ThrowingRunEnd() : before(endRunThrows) { endRunThrows = true; }

ThrowingRunEnd::~ThrowingRunEnd() { endRunThrows = before; }

void endRun(int status) {
    std::cout.flush();
    if (runEndNotice != nullptr) {
        // Once: a notice that itself ends the run (a failed write) goes straight on.
        void (*const notice)(int) = runEndNotice;
        runEndNotice = nullptr;
        notice(status);
    }
    if (endRunThrows) throw RunEnded{status};
    std::exit(status);
}

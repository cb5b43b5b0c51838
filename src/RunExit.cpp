/*
 * Ends the run by exiting, or by throwing RunEnded while a ThrowingRunEnd lives; its destructor
 * restores the previous setting.
 */
#include "RunExit.h"

#include <cstdlib>
#include <iostream>

namespace {
bool endRunThrows = false;
}

ThrowingRunEnd::ThrowingRunEnd() : before(endRunThrows) { endRunThrows = true; }

ThrowingRunEnd::~ThrowingRunEnd() { endRunThrows = before; }

void endRun(int status) {
    std::cout.flush();
    if (endRunThrows) throw RunEnded{status};
    std::exit(status);
}

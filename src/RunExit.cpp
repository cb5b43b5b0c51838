#include "RunExit.h"

#include <cstdlib>
#include <iostream>

namespace {
bool endRunThrows = false;
}

void setEndRunThrows(bool throws) { endRunThrows = throws; }

void endRun(int status) {
    std::cout.flush();
    if (endRunThrows) throw RunEnded{status};
    std::exit(status);
}

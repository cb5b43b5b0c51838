// RunExit: the one way the run ends. In the program endRun flushes standard output and
// ends the process; a test or fuzz driver may ask it to throw RunEnded instead, which only
// that driver catches, so that statements can be driven in-process.
#pragma once

struct RunEnded {
    int status;
};

// Ends the run with the given exit status (or throws RunEnded when a driver asked for it).
[[noreturn]] void endRun(int status);

// Makes endRun throw RunEnded instead of ending the process.
void setEndRunThrows(bool throws);

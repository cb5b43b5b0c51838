// RunExit: the one way the run ends. In the program endRun flushes standard output and
// ends the process; while a test or fuzz driver holds a ThrowingRunEnd, it throws RunEnded
// instead, which only that driver catches, so that statements can be driven in-process. In the
// program a flush that fails ends the run with status 1 whatever the status asked (StandardOutput).
#pragma once

struct RunEnded {
    int status;
};

// Called by endRun with the status, after standard output is flushed; nullptr for none.
void setRunEndNotice(void (*notice)(int status));

// Ends the run with the given exit status (or throws RunEnded while a ThrowingRunEnd lives).
[[noreturn]] void endRun(int status);

// For test and fuzz drivers: while it lives, endRun throws RunEnded instead of ending the
// process; its end restores what was before, also when a test fails part of the way.
class ThrowingRunEnd {
public:
    ThrowingRunEnd();
    ~ThrowingRunEnd();
    ThrowingRunEnd(const ThrowingRunEnd&) = delete;
    ThrowingRunEnd& operator=(const ThrowingRunEnd&) = delete;

private:
    bool before;
};

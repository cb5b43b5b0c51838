// RunTime: the wall-clock time and the processor time the program has used, for timing a
// statement.
#pragma once

struct RunTime {
    double real = 0;  // seconds since an arbitrary start
    double user = 0;  // processor seconds in the program
    double sys = 0;   // processor seconds in the system on its behalf
};

RunTime runTimeNow();

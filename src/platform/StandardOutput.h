// StandardOutput: the program's standard output, written to file descriptor 1 through a
// buffer of its own. The first write that fails ends the run at once: "dbms: cannot write to
// standard output: REASON" goes to standard error and the exit status is 1. At a pipe whose
// reader has gone, SIGPIPE takes whatever action the program was started with.
#pragma once

// From now on std::cout writes through the checked buffer. For the program, before any output.
void useCheckedStandardOutput();

// Whether the last byte written to standard output was a line end, or nothing was written.
// Only what is flushed counts.
bool standardOutputEndsLine();

// Ends the run because a write of standard output failed with the errno value `error`.
[[noreturn]] void standardOutputFailed(int error);

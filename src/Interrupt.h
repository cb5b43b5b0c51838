// Interrupt: signal handling. Ctrl-C at a terminal sets a flag instead of ending the run;
// statements look at the flag where they can stop safely, and the line editor's wait for a
// key ends at it.
#pragma once

// From now on SIGINT only sets the flag. System calls it interrupts fail with EINTR.
void installInterruptHandler();
bool interruptPending();
void clearInterrupt();
// Waits until `fd` has input to read, or reading it would fail. Returns false at once when
// the flag is set, or as soon as a SIGINT sets it while waiting; no SIGINT is missed between
// the test of the flag and the wait.
bool waitForInputUnlessInterrupted(int fd);
// A write beyond the file-size limit fails with an error instead of ending the process.
void ignoreFileSizeSignal();

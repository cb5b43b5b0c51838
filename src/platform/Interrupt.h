// Interrupt: signal handling. Ctrl-C at a terminal sets a flag instead of ending the run;
// statements look at the flag where they can stop safely, and the line editor's wait for a
// key ends at it.
#pragma once

// From now on SIGINT only sets the flag. System calls it interrupts fail with EINTR.
void installInterruptHandler();
bool interruptPending();
void clearInterrupt();
// From now on a SIGCONT (the run going on after Ctrl-Z) ends waitForInput with Continued.
// System calls it interrupts are restarted.
void installContinueHandler();
// Forgets a SIGCONT that came before now.
void clearContinue();

enum class InputWait { Ready, Interrupted, Continued };
// Waits until `fd` has input to read, or reading it would fail (Ready). Returns Interrupted at
// once when the flag is set, or as soon as a SIGINT sets it while waiting; no SIGINT is
// missed between the test of the flag and the wait. Returns Continued once after each SIGCONT.
InputWait waitForInput(int fd);
// A write beyond the file-size limit fails with an error instead of ending the process.
void ignoreFileSizeSignal();

// Interrupt: signal handling. Ctrl-C at a terminal sets a flag instead of ending the run;
// statements look at the flag where they can stop safely.
#pragma once

// From now on SIGINT only sets the flag.
void installInterruptHandler();
bool interruptPending();
void clearInterrupt();
// A write beyond the file-size limit fails with an error instead of ending the process.
void ignoreFileSizeSignal();

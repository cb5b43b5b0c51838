#include "Interrupt.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }
}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool interruptPending() { return interrupted != 0; }

void clearInterrupt() { interrupted = 0; }

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

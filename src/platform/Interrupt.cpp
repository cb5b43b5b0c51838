/*
 * Each signal handler only sets a flag, and waitForInput turns the flags into its result. The
 * interrupt flag stays set until clearInterrupt, so each wait before that returns Interrupted at
 * once, while the continue flag is used up by the wait that reports it.
 */
#include "Interrupt.h"

#include <sys/select.h>

#include <cerrno>
#include <csignal>

namespace {
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t continued = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }
extern "C" void onContinue(int) { continued = 1; }
}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

void installContinueHandler() {
    struct sigaction action {};
    action.sa_handler = onContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
}

void clearContinue() { continued = 0; }

bool interruptPending() { return interrupted != 0; }

void clearInterrupt() { interrupted = 0; }

InputWait waitForInput(int fd) {
    // The signals stay blocked except inside pselect, which unblocks them atomically with the
    // wait.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGCONT);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    sigset_t whileWaiting = previous;
    sigdelset(&whileWaiting, SIGINT);
    sigdelset(&whileWaiting, SIGCONT);
    InputWait result = InputWait::Ready;
    for (;;) {
        // Tested first: when both signals came, Interrupted is returned and the SIGCONT stays
        // noted for a later wait.
        if (interrupted != 0) {
            result = InputWait::Interrupted;
            break;
        }
        if (continued != 0) {
            continued = 0;
            result = InputWait::Continued;
            break;
        }
        // pselect overwrites the set, so it is filled anew in each round.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int n = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &whileWaiting);
        // EINTR goes round again to test the flags; another failure leaves Ready, so that the
        // caller's own read meets the error.
        if (n > 0 || (n < 0 && errno != EINTR)) break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

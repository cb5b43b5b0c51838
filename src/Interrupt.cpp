/*
 * A signal handler and ordinary code share one flag here: the handler sets it, polls and the wait
 * read it, and it stays set until it is cleared.
 */
#include "Interrupt.h"

#include <sys/select.h>

#include <cerrno>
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

bool waitForInputUnlessInterrupted(int fd) {
    // SIGINT stays blocked except inside pselect, which unblocks it atomically with the wait.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    sigset_t whileWaiting = previous;
    // Removed even when the caller had SIGINT blocked, so that it can still end the wait.
    sigdelset(&whileWaiting, SIGINT);
    bool ready = false;
    while (interrupted == 0) {
        // pselect overwrites the set, so each round fills it again.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int n = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &whileWaiting);
        // An error other than EINTR counts as ready; after EINTR the loop tests the flag again.
        if (n > 0 || (n < 0 && errno != EINTR)) {
            ready = true;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

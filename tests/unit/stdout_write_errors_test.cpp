// The built console with standard output on a device that refuses every write, or on a pipe
// whose reader goes away: how the run ends and what standard error says.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

const char* const kLargeShow = "X <- Food * MoarFood ;\nY <- X * X ;\nSHOW ( Y * Y ) ;\n";

struct ConsoleOutcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, or 0
    std::string errors;
};

// Runs the console with standard output to `out` and `input` on standard input, which stays
// open while it runs. The pipe signal has its default action unless `ignorePipeSignal`.
// Before waiting, reads `readFirst` bytes from `reader` (when it is open) and then closes it.
ConsoleOutcome runConsole(int out, const std::string& input, bool ignorePipeSignal, int reader = -1,
                          std::size_t readFirst = 0) {
    ConsoleOutcome outcome;
    int in[2];
    int err[2];
    if (pipe(in) != 0 || pipe(err) != 0) return outcome;
    pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err[1], 2);
        close(in[0]);
        close(in[1]);
        close(err[0]);
        close(err[1]);
        if (reader >= 0) close(reader);
        execl(DBMS_PROGRAM, DBMS_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    // The console may end before it reads its input: its end, not this write, is under test.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    const bool written = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    signal(SIGPIPE, previous);
    if (!written && errno != EPIPE) return outcome;
    if (reader >= 0) {
        std::size_t got = 0;
        char chunk[4096];
        while (got < readFirst) {
            ssize_t n = read(reader, chunk, sizeof chunk);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(reader);
    }
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &wstatus, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(in[1]);
    outcome.errors = readDescriptor(err[0]);
    close(err[0]);
    if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
    return outcome;
}

}  // namespace

TEST(StdoutWriteErrors, FullDeviceEndsTheRunWithoutWaitingForInput) {
    // Each run fails at a write or flush before the console waits for more input, which never
    // comes.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const char* input : {"", "SHOW Food ;\n", kLargeShow}) {
        ConsoleOutcome outcome = runConsole(full, input, false);
        EXPECT_EQ(outcome.status, 1) << input;
        EXPECT_EQ(outcome.errors, "dbms: cannot write to standard output: No space left on device\n")
            << input;
    }
    close(full);
}

TEST(StdoutWriteErrors, ReaderGoneEndsTheRunBySigpipeWithoutAMessage) {
    // Gone before anything was written, and gone in the middle of a large SHOW.
    for (std::size_t readFirst : {std::size_t{0}, std::size_t{10000}}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        if (readFirst == 0) {
            close(out[0]);
            out[0] = -1;
        }
        ConsoleOutcome outcome = runConsole(out[1], kLargeShow, false, out[0], readFirst);
        close(out[1]);
        EXPECT_EQ(outcome.signal, SIGPIPE) << readFirst;
        EXPECT_EQ(outcome.errors, "") << readFirst;
    }
}

TEST(StdoutWriteErrors, ReaderGoneWithThePipeSignalIgnoredIsAWriteError) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    ConsoleOutcome outcome = runConsole(out[1], "", true);
    close(out[1]);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "dbms: cannot write to standard output: Broken pipe\n");
}

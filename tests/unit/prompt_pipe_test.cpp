// The console driven through pipes, as a program that waits for each answer would drive it:
// whatever was printed, the prompt included, must reach the pipe while the console waits for
// more input, even when part of the next line has already arrived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

const char* const kPrompt = "Enter DBMS Commands: ";

class Console {
public:
    Console() {
        // With SIGPIPE ignored, writing to a console that has exited returns -1 and fails the
        // check in send, instead of ending the test program.
        signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must drop its copy of in[1] above all: while it held a write end of its
            // own input, endInput could never give it end of file.
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execl(DBMS_PROGRAM, DBMS_PROGRAM, static_cast<char*>(nullptr));
            // Reached only when execl fails; exitStatus then gives 127.
            _exit(127);
        }
        close(in[0]);
        // Keeping this write end open would stop read from reporting end of file after the child
        // exits.
        close(out[1]);
        toConsole = in[1];
        fromConsole = out[0];
    }
    ~Console() {
        if (toConsole >= 0) close(toConsole);
        if (fromConsole >= 0) close(fromConsole);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    void send(const std::string& text) {
        ASSERT_EQ(write(toConsole, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void endInput() {
        close(toConsole);
        toConsole = -1;
    }

    // Reads until the output so far ends with `tail`; false when it has not after some seconds.
    bool readUntil(const std::string& tail) {
        // One deadline covers the whole call, so output that trickles in cannot extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!endsWith(tail)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p {};
            p.fd = fromConsole;
            p.events = POLLIN;
            // Zero is a timeout and a negative result an error; both count as not found.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            ssize_t n = read(fromConsole, chunk, sizeof chunk);
            if (n <= 0) return false;
            output.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    int exitStatus() {
        int status = 0;
        // Waits without a time limit, so call endInput first.
        waitpid(child, &status, 0);
        // Keeps the destructor from signalling a process already reaped.
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output;

private:
    bool endsWith(const std::string& tail) const {
        // The size check comes first because the unsigned subtraction below would wrap for shorter
        // output.
        return output.size() >= tail.size() &&
               output.compare(output.size() - tail.size(), tail.size(), tail) == 0;
    }

    pid_t child = -1;
    int toConsole = -1;
    int fromConsole = -1;
};

}  // namespace

TEST(PromptThroughPipes, FirstPromptIsVisibleBeforeAnyInput) {
    Console console;
    EXPECT_TRUE(console.readUntil(kPrompt));
    console.endInput();
    EXPECT_EQ(console.exitStatus(), 0);
}

TEST(PromptThroughPipes, AnswerAndPromptAreVisibleWhileTheNextLineIsIncomplete) {
    Console console;
    ASSERT_TRUE(console.readUntil(kPrompt));
    console.output.clear();
    // One write carries a whole command and the start of the next, so the console holds "SHO"
    // while its answer must already be readable.
    console.send("SHOW MoarFood ;\nSHO");
    EXPECT_TRUE(
        console.readUntil(std::string("Potato Chips\n-------------\n--------------------------\n") + kPrompt))
        << console.output;
    // Without this the old output, which already ends with the dashes and prompt awaited next,
    // would satisfy readUntil at once.
    console.output.clear();
    console.send("W MoarFood ;\n");
    EXPECT_TRUE(console.readUntil(std::string("--------------------------\n") + kPrompt)) << console.output;
    console.endInput();
    EXPECT_EQ(console.exitStatus(), 0);
}

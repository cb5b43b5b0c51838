// WebSession: one session of the web playground, as one run of the console under `dbms -q`:
// an engine with the sample relations, fed text line by line through parseLine, the entry the
// console feeds typed lines to. Standard output and standard error are captured while the
// session lives and handed on in the order they were written. A statement that ends the run
// (EXIT, .quit, an exit with status 1) ends the session instead of the process: it reports the
// status and runs nothing more. One session exists at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DBEngine.h"
#include "RunExit.h"

// The stream a piece of captured text was written to.
enum class Stream { Output = 1, Error = 2 };

// How SHOW prints relations, as `.mode` sets it.
enum class Layout { Blocks, Grid, Csv };

struct SessionOptions {
    bool extended = true;            // the extended grammar, as `dbms -E`
    bool hints = true;               // hints on standard error, as `--hints`
    Layout layout = Layout::Blocks;  // as `--grid` and `--csv`
};

// What the session tells as it runs: captured text, at most a block at a time and always by
// the end of each line, and the lines of a run done so far.
struct SessionEvents {
    std::function<void(Stream stream, std::string_view text)> output;
    std::function<void(std::size_t lines)> linesDone;
};

class WebSession {
public:
    WebSession(const SessionOptions& options, SessionEvents events);
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // Runs the lines of `text` as the console's input: each line ending at a line end, or at the
    // end of the text, goes through parseLine, a command that reads the lines after its own
    // (`.import - NAME`) takes them from the text, and where the text ends inside a statement
    // of the extended grammar that statement is a syntax error, as at the end of input. Returns
    // the exit status once the run has ended, now or before, and nothing while it goes on.
    std::optional<int> run(std::string_view text);
    // The exit status, once a statement has ended the run.
    std::optional<int> ended() const { return status; }

    // The relations, in catalogue order, as JSON: [{"name", "rows", "columns": [{"name",
    // "type", "key"}]}].
    std::string relationsJson() const;
    // The plans that the `.explain` commands of the last run drew, as JSON (PlanText.h), one
    // for each such command that drew one.
    std::string plansJson() const;
    // Whether statements are read in the extended grammar now.
    bool extended() const;
    // The statement that shows the relation of that name, as the grammar in use writes it.
    std::string showStatement(std::string_view name) const;
    void setHintsOn(bool on);

    // The lines of `text` that make up the statement under the byte `offset`, as the byte range
    // [first, second): in the default grammar the offset's line, in the extended grammar the
    // lines of the statements that share lines with the one under it, or the console command on
    // its line. An offset on a blank line between statements takes the statement before it.
    std::pair<std::size_t, std::size_t> statementAt(std::string_view text, std::size_t offset) const;

    // What Tab offers for the word before the cursor, as the console's prompt offers it, as
    // JSON: {"word": the end of the line after its last blank, "candidates": [...]}, sorted.
    std::string completionsJson(std::string_view lineBeforeCursor) const;

    const DBEngine& engine() const { return *held; }

private:
    class Capture;
    void runLine(std::string_view line);

    SessionEvents events;
    std::unique_ptr<Capture> capture;
    ThrowingRunEnd throwing;
    std::unique_ptr<DBEngine> held;
    std::optional<int> status;
    std::vector<std::string> plans;
};

// The program entry: reads the command line, builds the sample relations, prints their cross
// product and runs the prompt loop until end of input or EXIT. At a terminal, Ctrl-C never
// ends the run. A script FILE on the command line is read as standard input would be.
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>

#include "CommandLine.h"
#include "Completion.h"
#include "DBEngine.h"
#include "ExtendedGrammar.h"
#include "Hints.h"
#include "Interrupt.h"
#include "LineReader.h"
#include "OutputMode.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"
#include "ScriptInput.h"
#include "ShowOutput.h"
#include "StandardOutput.h"
#include "StartupFile.h"
#include "Terminal.h"

namespace {

const char* const kPrompt = "Enter DBMS Commands: ";
constexpr std::size_t kLineKept = std::size_t{1} << 20;

const char* const kContinuationPrompt = "   ...> ";

// The prompt, or nothing in quiet mode; within a statement of the extended grammar that goes
// on past its line, the continuation prompt.
const char* prompt(const DBEngine& engine) {
    if (outputMode().quiet) return "";
    return extendedStatementOpen(engine) ? kContinuationPrompt : kPrompt;
}

// The prompt of a line that a command reads after its own (the records of `.import -`) in
// the line editor, or nothing in quiet mode.
const char* followingPrompt() { return outputMode().quiet ? "" : kContinuationPrompt; }

// The next plain line for a command that reads the lines after its own, without a prompt;
// false at end of input, at a Ctrl-C and for a line too long to keep.
bool readFollowingLine(LineReader& input, std::string& line) {
    switch (input.readLine(line)) {
        case LineRead::Line:
            return true;
        case LineRead::Interrupted:
            std::cout << '\n';
            return false;
        case LineRead::TooLong:
            reportLineTooLong();
            return false;
        case LineRead::EndOfInput:
            return false;
    }
    return false;
}

// At a terminal without the line editor, a Ctrl-C while a line is typed abandons it (the
// terminal itself discards what was typed before it): a line end, then a fresh prompt.
void runPromptLoop(DBEngine& engine) {
    LineReader input(inputIsTerminal());
    const DBEngine::FollowingLines following(
        engine, [&input](std::string& line) { return readFollowingLine(input, line); });
    std::string line;
    for (;;) {
        // A Ctrl-C held while the last statement ran is spent.
        clearInterrupt();
        // The reader flushes the prompt when it has to wait for the line.
        std::cout << prompt(engine);
        const LineRead got = input.readLine(line);
        if (got == LineRead::EndOfInput) return endExtendedInput(engine);
        if (got == LineRead::Interrupted) {
            // The statement being typed is abandoned with its line.
            openStatements(engine).takeOpen();
            std::cout << '\n';
            continue;
        }
        if (got == LineRead::TooLong) {
            reportLineTooLong();
            continue;
        }
        parseLine(line, engine);
        // A long line leaves no buffer of its size behind.
        if (line.capacity() > kLineKept) std::string().swap(line);
    }
}

// At a terminal: lines come from the line editor, and a Ctrl-C while one is typed abandons
// it before it reaches the command log.
void runEditingLoop(DBEngine& engine) {
    const DBEngine::FollowingLines following(engine, [](std::string& line) {
        std::cout.flush();
        return readEditedLine(followingPrompt(), line) == EditedLine::Line;
    });
    std::string line;
    for (;;) {
        std::cout.flush();
        // A Ctrl-C held while the last statement ran is spent.
        clearInterrupt();
        EditedLine got = readEditedLine(prompt(engine), line);
        if (got == EditedLine::EndOfInput) return endExtendedInput(engine);
        if (got == EditedLine::Line) parseLine(line, engine);
        // The statement being typed is abandoned with its line.
        if (got == EditedLine::Interrupted) openStatements(engine).takeOpen();
        if (line.capacity() > kLineKept) std::string().swap(line);
    }
}

// Hints are on for a person at a terminal: lines typed at it and standard error shown there.
bool hintsWanted(const CommandLine& command) {
    switch (command.hints) {
        case CommandLine::Hints::On:
            return true;
        case CommandLine::Hints::Off:
            return false;
        case CommandLine::Hints::Auto:
            break;
    }
    const bool typed = !command.hasScript || command.script == "-";
    return typed && inputIsTerminal() && errorIsTerminal();
}

// Acts on --help, --version and a usage error, and makes a script FILE standard input;
// returns only when the console is to run. Returns whether hints are wanted.
bool takeCommandLine(const CommandLine& command) {
    switch (command.action) {
        case CommandLine::Action::UsageError:
            std::cerr << "dbms: " << command.error << "\nTry 'dbms --help'.\n";
            endRun(2);
        case CommandLine::Action::Help:
            std::cout << helpText();
            endRun(0);
        case CommandLine::Action::Version:
            std::cout << versionText(lineEditorBuiltIn());
            endRun(0);
        case CommandLine::Action::Run:
            break;
    }
    if (command.hasScript && command.script != "-") {
        std::string reason;
        if (!openScriptAsInput(command.script, reason)) {
            std::cerr << "dbms: cannot read " << command.script << ": " << reason << '\n';
            endRun(2);
        }
    }
    OutputMode mode;
    mode.quiet = command.quiet;
    mode.grid = command.grid;
    mode.csv = command.csv;
    mode.terminal = outputIsTerminal();
    setOutputMode(mode);
    return hintsWanted(command);
}

// Runs the start-up file. One that --init names and that cannot be read ends the run with
// status 2; a missing ~/.dbmsrc is none, and one that cannot be read is reported and passed
// over. The layout the command line gives is set again after it: the command line wins.
void runStartupFile(const CommandLine& command, DBEngine& engine) {
    const std::string path = startupFilePath(command, inputIsTerminal(), std::getenv("HOME"));
    if (path.empty()) return;
    std::string text;
    std::string reason;
    const StartupRead got = readStartupFile(path, text, reason);
    if (got == StartupRead::Read) {
        runStartupCommands(path, text, engine);
    } else if (got == StartupRead::Failed || command.init == CommandLine::Init::File) {
        std::cerr << "dbms: cannot read " << path << ": " << reason << '\n';
        if (command.init == CommandLine::Init::File) endRun(2);
    }
    if (command.grid || command.csv) {
        OutputMode mode = outputMode();
        mode.grid = command.grid;
        mode.csv = command.csv;
        setOutputMode(mode);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    useCheckedStandardOutput();
    std::cin.tie(nullptr);
    const CommandLine command = parseCommandLine(argc, argv);
    const bool hints = takeCommandLine(command);
    ignoreFileSizeSignal();
    if (inputIsTerminal()) installInterruptHandler();

    DBEngine engine;
    // Typed lines, a script's and OPEN's replayed lines all come in through one entry.
    engine.setLineEntry(parseLine);
    loadSampleRelations(engine);
    runStartupFile(command, engine);
    endExtendedInput(engine);
    if (command.extended) setExtendedGrammar(true);
    if (!outputMode().quiet) {
        showRelation(
            engine.crossProduct(engine.getTableFromName("Food"), engine.getTableFromName("MoarFood")));
    }
    if (lineEditorAvailable() && startLineEditor()) {
        setCompletion([&engine](std::string_view line, std::string_view word) {
            return completionCandidates(line, word, engine, ".");
        });
        setHints(hints, true, errorIsTerminal());
        runEditingLoop(engine);
    } else {
        setHints(hints, false, errorIsTerminal());
        runPromptLoop(engine);
    }
    endRun(0);
}

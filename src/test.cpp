// The program entry: builds the sample relations, prints their cross product and runs the
// prompt loop until end of input or EXIT. At a terminal, Ctrl-C never ends the run.
#include <iostream>
#include <string>

#include "DBEngine.h"
#include "Interrupt.h"
#include "LineReader.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"
#include "Terminal.h"

namespace {

const char* const kPrompt = "Enter DBMS Commands: ";

// At a terminal without the line editor, a Ctrl-C while a line is typed abandons it (the
// terminal itself discards what was typed before it): a line end, then a fresh prompt.
void runPromptLoop(DBEngine& engine) {
    LineReader input(inputIsTerminal());
    std::string line;
    for (;;) {
        // A Ctrl-C held while the last statement ran is spent.
        clearInterrupt();
        // The reader flushes the prompt when it has to wait for the line.
        std::cout << kPrompt;
        const LineRead got = input.readLine(line);
        if (got == LineRead::EndOfInput) return;
        if (got == LineRead::Interrupted) {
            std::cout << '\n';
            continue;
        }
        parse(std::move(line), engine);
    }
}

// At a terminal: lines come from the line editor, and a Ctrl-C while one is typed abandons
// it before it reaches the command log.
void runEditingLoop(DBEngine& engine) {
    std::string line;
    for (;;) {
        std::cout.flush();
        // A Ctrl-C held while the last statement ran is spent.
        clearInterrupt();
        EditedLine got = readEditedLine(kPrompt, line);
        if (got == EditedLine::EndOfInput) return;
        if (got == EditedLine::Line) parse(std::move(line), engine);
    }
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    ignoreFileSizeSignal();
    if (inputIsTerminal()) installInterruptHandler();

    DBEngine engine;
    loadSampleRelations(engine);
    engine.crossProduct(engine.getTableFromName("Food"), engine.getTableFromName("MoarFood")).display();
    if (lineEditorAvailable() && startLineEditor()) {
        runEditingLoop(engine);
    } else {
        runPromptLoop(engine);
    }
    endRun(0);
}

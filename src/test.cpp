// The program entry: builds the sample relations, prints their cross product and runs the
// prompt loop until end of input or EXIT.
#include <iostream>
#include <string>

#include "DBEngine.h"
#include "Interrupt.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"

namespace {

const char* const kPrompt = "Enter DBMS Commands: ";

// Output is flushed only when the program is about to wait: input already waiting is read
// without a system call per line, and the prompt is visible whenever input is awaited.
void flushIfInputIdle() {
    if (std::cin.rdbuf()->in_avail() <= 0) std::cout.flush();
}

void runPromptLoop(DBEngine& engine) {
    std::string line;
    for (;;) {
        std::cout << kPrompt;
        flushIfInputIdle();
        if (!std::getline(std::cin, line)) return;
        parse(std::move(line), engine);
    }
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    ignoreFileSizeSignal();

    DBEngine engine;
    loadSampleRelations(engine);
    engine.crossProduct(engine.getTableFromName("Food"), engine.getTableFromName("MoarFood")).display();
    runPromptLoop(engine);
    endRun(0);
}

// The program entry: builds the sample relations, prints their cross product and runs the
// prompt loop until end of input or EXIT.
#include <iostream>
#include <string>

#include "DBEngine.h"
#include "Interrupt.h"
#include "Parser.h"
#include "RunExit.h"
#include "SampleData.h"
#include "StdinBuffer.h"

namespace {

const char* const kPrompt = "Enter DBMS Commands: ";

void runPromptLoop(DBEngine& engine) {
    std::string line;
    for (;;) {
        // Standard input flushes the prompt when it has to wait for the line (StdinBuffer).
        std::cout << kPrompt;
        if (!std::getline(std::cin, line)) return;
        parse(std::move(line), engine);
    }
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    static StdinBuffer input;
    std::cin.rdbuf(&input);
    ignoreFileSizeSignal();

    DBEngine engine;
    loadSampleRelations(engine);
    engine.crossProduct(engine.getTableFromName("Food"), engine.getTableFromName("MoarFood")).display();
    runPromptLoop(engine);
    endRun(0);
}

// Bindings: the module's functions for the page's worker. Texts come in as UTF-8 bytes at an
// address with their size; what goes out is a text kept until the next call of the same
// function, or bytes handed to the module's onOutput and onLines callbacks as they come.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>

#include "OutputMode.h"
#include "WebSession.h"

// Captured text for Module.onOutput(stream, bytes), copied out of the module's memory.
EM_JS(void, dbmsOutput, (int stream, const char* data, std::size_t size), {
    if (Module.onOutput) Module.onOutput(stream, HEAPU8.slice(data, data + size));
});
// The lines of the run done so far, for Module.onLines(count).
EM_JS(void, dbmsLines, (std::size_t count), {
    if (Module.onLines) Module.onLines(count);
});

namespace {

std::unique_ptr<WebSession> session;
std::string answer;
std::size_t statementEnd = 0;

}  // namespace

extern "C" {

// Starts the session, ending any before it; `layout` 0 for blocks, 1 for grid, 2 for CSV.
EMSCRIPTEN_KEEPALIVE void dbms_start(int extended, int hints, int layout) {
    session.reset();
    // The module's C library starts with a mask of 0777, which would leave the files SAVE
    // and .export create unreadable; a shell's usual mask instead.
    umask(022);
    SessionOptions options;
    options.extended = extended != 0;
    options.hints = hints != 0;
    options.layout = layout == 1 ? Layout::Grid : layout == 2 ? Layout::Csv : Layout::Blocks;
    SessionEvents events;
    events.output = [](Stream stream, std::string_view text) {
        dbmsOutput(static_cast<int>(stream), text.data(), text.size());
    };
    events.linesDone = [](std::size_t lines) { dbmsLines(lines); };
    session = std::make_unique<WebSession>(options, std::move(events));
}

// Runs the text; -1 while the session goes on, else the status the run ended with.
EMSCRIPTEN_KEEPALIVE int dbms_run(const char* text, std::size_t size) {
    const std::optional<int> status = session->run(std::string_view(text, size));
    return status ? *status : -1;
}

// The relations as JSON (WebSession.h).
EMSCRIPTEN_KEEPALIVE const char* dbms_relations() {
    answer = session->relationsJson();
    return answer.c_str();
}

// The plans the last run's `.explain` commands drew, as JSON (PlanText.h).
EMSCRIPTEN_KEEPALIVE const char* dbms_plans() {
    answer = session->plansJson();
    return answer.c_str();
}

// Where the statement under the byte `offset` of the text begins; dbms_statement_end gives
// where it ends.
EMSCRIPTEN_KEEPALIVE std::size_t dbms_statement_at(const char* text, std::size_t size, std::size_t offset) {
    const auto [begin, end] = session->statementAt(std::string_view(text, size), offset);
    statementEnd = end;
    return begin;
}
EMSCRIPTEN_KEEPALIVE std::size_t dbms_statement_end() { return statementEnd; }

// The statement that shows the relation of that name in the grammar in use.
EMSCRIPTEN_KEEPALIVE const char* dbms_show(const char* name, std::size_t size) {
    answer = session->showStatement(std::string_view(name, size));
    return answer.c_str();
}

// What Tab offers after the text before the cursor on its line (WebSession.h).
EMSCRIPTEN_KEEPALIVE const char* dbms_complete(const char* line, std::size_t size) {
    answer = session->completionsJson(std::string_view(line, size));
    return answer.c_str();
}

// Turns the hints on or off.
EMSCRIPTEN_KEEPALIVE void dbms_hints(int on) { session->setHintsOn(on != 0); }

// 1 when statements are read in the extended grammar now.
EMSCRIPTEN_KEEPALIVE int dbms_extended() { return session->extended() ? 1 : 0; }

// How SHOW prints now: 0 for blocks, 1 for grid, 2 for CSV.
EMSCRIPTEN_KEEPALIVE int dbms_layout() {
    const OutputMode& mode = outputMode();
    return mode.csv ? 2 : mode.grid ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* dbms_version() { return DBMS_VERSION; }

}  // extern "C"

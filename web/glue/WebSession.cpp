#include "WebSession.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <streambuf>

#include "Completion.h"
#include "ConsoleCommands.h"
#include "ExtendedGrammar.h"
#include "ExtendedWords.h"
#include "Hints.h"
#include "OutputMode.h"
#include "Parser.h"
#include "PlanText.h"
#include "SampleData.h"

namespace {

// Captured text is handed on once this much of it waits.
constexpr std::size_t kBlock = std::size_t{1} << 16;

// Whether the words of a line make a console command, and `name` when one is given.
bool isCommandLine(std::string_view line, std::string_view name = {}) {
    TokenViews words;
    tokenizeViews(line, words);
    return isConsoleCommand(TokenCursor(words)) && (name.empty() || words.front() == name);
}

bool blankLine(std::string_view line) {
    for (const char c : line) {
        if (!isTokenBlank(c)) return false;
    }
    return true;
}

// The lines of a text: each ends at a line end, the last one at the end of the text.
class TextLines {
public:
    explicit TextLines(std::string_view whole) : text(whole) {}
    // The next line into `line` and where it begins; false after the last.
    bool next(std::string_view& line, std::size_t& begin) {
        if (at >= text.size()) return false;
        begin = at;
        const std::size_t end = text.find('\n', at);
        line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        return true;
    }
    std::size_t position() const { return at; }

private:
    std::string_view text;
    std::size_t at = 0;
};

}  // namespace

// Both standard streams write into one sequence, in the order of the writes, without buffers of
// their own: a piece goes on to the events when the stream changes, when a block waits, and at
// each flush of the session.
class WebSession::Capture {
public:
    explicit Capture(const SessionEvents& sessionEvents)
        : events(sessionEvents), output(*this, Stream::Output), error(*this, Stream::Error) {
        coutBefore = std::cout.rdbuf(&output);
        cerrBefore = std::cerr.rdbuf(&error);
    }
    ~Capture() {
        std::cout.rdbuf(coutBefore);
        std::cerr.rdbuf(cerrBefore);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void flush() {
        if (!waiting.empty() && events.output) events.output(waitingStream, waiting);
        waiting.clear();
    }
    // Standard output written since mark() was called.
    void mark() {
        marked = true;
        markedOutput.clear();
    }
    std::string takeMarked() {
        marked = false;
        return std::move(markedOutput);
    }

private:
    class Buffer final : public std::streambuf {
    public:
        Buffer(Capture& into, Stream which) : owner(into), stream(which) {}

    protected:
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            const char byte = traits_type::to_char_type(c);
            owner.add(stream, std::string_view(&byte, 1));
            return c;
        }
        std::streamsize xsputn(const char* text, std::streamsize count) override {
            owner.add(stream, std::string_view(text, static_cast<std::size_t>(count)));
            return count;
        }

    private:
        Capture& owner;
        Stream stream;
    };

    void add(Stream stream, std::string_view text) {
        if (stream != waitingStream) flush();
        waitingStream = stream;
        waiting.append(text);
        if (marked && stream == Stream::Output) markedOutput.append(text);
        if (waiting.size() >= kBlock) flush();
    }

    const SessionEvents& events;
    Buffer output;
    Buffer error;
    std::streambuf* coutBefore = nullptr;
    std::streambuf* cerrBefore = nullptr;
    std::string waiting;
    Stream waitingStream = Stream::Output;
    bool marked = false;
    std::string markedOutput;
};

WebSession::WebSession(const SessionOptions& options, SessionEvents sessionEvents)
    : events(std::move(sessionEvents)), capture(std::make_unique<Capture>(events)) {
    // As `dbms -q`: no start-up product, prompts or notices; output is no terminal.
    OutputMode mode;
    mode.quiet = true;
    mode.grid = options.layout == Layout::Grid;
    mode.csv = options.layout == Layout::Csv;
    setOutputMode(mode);
    held = std::make_unique<DBEngine>();
    held->setLineEntry(parseLine);
    loadSampleRelations(*held);
    setExtendedGrammar(options.extended);
    setHints(options.hints, false, false);
}

WebSession::~WebSession() {
    capture->flush();
    std::cout.flush();
}

void WebSession::runLine(std::string_view line) {
    const bool explaining = !extendedStatementOpen(*held) && isCommandLine(line, ".explain");
    if (explaining) capture->mark();
    parseLine(line, *held);
    if (!explaining) return;
    const PlanText plan = readPlanText(capture->takeMarked());
    if (plan.top) plans.push_back(planJson(plan));
}

std::optional<int> WebSession::run(std::string_view text) {
    plans.clear();
    if (status) return status;
    TextLines lines(text);
    std::size_t done = 0;
    // A command that reads the lines after its own takes them from the text.
    const DBEngine::FollowingLines following(*held, [&](std::string& line) {
        std::string_view next;
        std::size_t begin = 0;
        if (!lines.next(next, begin)) return false;
        line.assign(next);
        ++done;
        return true;
    });
    try {
        std::string_view line;
        std::size_t begin = 0;
        while (lines.next(line, begin)) {
            runLine(line);
            ++done;
            capture->flush();
            if (events.linesDone) events.linesDone(done);
        }
        endExtendedInput(*held);
    } catch (const RunEnded& end) {
        status = end.status;
    }
    capture->flush();
    return status;
}

std::string WebSession::relationsJson() const {
    nlohmann::json relations = nlohmann::json::array();
    for (const Relation& relation : held->relationsRef()) {
        nlohmann::json columns = nlohmann::json::array();
        for (const Attribute& column : relation.attributesRef()) {
            columns.push_back(
                {{"name", column.nameRef()}, {"type", column.typeText()}, {"key", column.isKey()}});
        }
        relations.push_back(
            {{"name", relation.nameRef()}, {"rows", relation.rowCount()}, {"columns", columns}});
    }
    return relations.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string WebSession::plansJson() const {
    std::string json = "[";
    for (std::size_t i = 0; i < plans.size(); ++i) json += (i == 0 ? "" : ",") + plans[i];
    return json + "]";
}

std::string WebSession::completionsJson(std::string_view lineBeforeCursor) const {
    std::size_t start = lineBeforeCursor.size();
    while (start > 0 && !isTokenBlank(lineBeforeCursor[start - 1])) --start;
    const std::string_view word = lineBeforeCursor.substr(start);
    // The session's files are in the working folder, as the console's are in its own.
    const nlohmann::json answer = {{"word", std::string(word)},
                                   {"candidates", completionCandidates(lineBeforeCursor, word, *held, ".")}};
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool WebSession::extended() const { return extendedGrammar(); }

std::string WebSession::showStatement(std::string_view name) const {
    if (extendedGrammar()) return "SHOW " + writtenName(name) + ";";
    return "SHOW " + std::string(name) + " ;";
}

void WebSession::setHintsOn(bool on) { setHints(on, false, false); }

std::pair<std::size_t, std::size_t> WebSession::statementAt(std::string_view text, std::size_t offset) const {
    TextLines lines(text);
    std::pair<std::size_t, std::size_t> before{0, 0};  // the last statement that is not blank
    std::string_view line;
    std::size_t first = 0;
    while (lines.next(line, first)) {
        const bool blank = blankLine(line);
        // In the extended grammar a statement goes on over lines up to its ";", and a console
        // command at its start is one line; a reader of its own finds where it ends.
        if (extendedGrammar() && !blank && !isCommandLine(line)) {
            StatementText scratch;
            std::vector<std::string> complete;
            std::string broken;
            std::size_t quoteAt = 0;
            std::size_t begin = 0;
            scratch.addLine(line, complete, broken, quoteAt);
            while (scratch.open() && lines.next(line, begin))
                scratch.addLine(line, complete, broken, quoteAt);
        }
        const std::size_t next = lines.position();
        std::size_t end = next;
        if (end > first && text[end - 1] == '\n') --end;
        if (!blank) before = {first, end};
        if (offset < next) return before;
    }
    return before;
}

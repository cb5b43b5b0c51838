#include "Hints.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "RunExit.h"
#include "ShownText.h"
#include "StandardOutput.h"
#include "Statements.h"

namespace hints_detail {
bool enabled = false;
std::size_t replayDepth = 0;
}  // namespace hints_detail

struct HintReplayAccess {
    static const std::string& file(const HintReplay& replay) { return replay.file; }
    static std::size_t line(const HintReplay& replay) { return replay.line; }
};

namespace {

using hints_detail::enabled;
using hints_detail::replayDepth;

constexpr std::size_t kMaxHintBytes = 100;
constexpr std::size_t kMaxWordCharacters = 30;
// Of a name kept for a later hint: enough bytes for the 30 characters it is cut to.
constexpr std::size_t kKeptBytes = 4 * kMaxWordCharacters + 4;

// The text of each hint, at its code's position.
const char* const kTexts[] = {
#define HINT(code, text) text,
#include "Hints.def"
#undef HINT
};

bool history = false;
bool startsLines = false;
// Hints of the statement being read, in the order of their causes.
std::vector<std::string> pending;
// Lines logged at the prompt, other than SAVE, SHOW, OPEN and EXIT, since the last SAVE.
std::size_t unsaved = 0;
// Replays in progress, innermost last.
std::vector<const HintReplay*> replays;
// Of the outermost replay: the relations made before it that are still in the catalogue (the
// catalogue's first entries), the first name it gave to a second relation and the first
// older relation one of its CLOSE statements removed.
std::size_t olderRelations = 0;
std::string secondName;
std::string closedName;
// Files whose replay Ctrl-C stopped.
std::vector<std::string> stoppedFiles;

// Appends the word cut to kMaxWordCharacters characters; what the grid escapes (control
// bytes, bytes of no valid UTF-8 sequence, C1 and bidirectional controls) is written \xHH a
// byte, so that a hint is valid UTF-8 and moves no cursor.
void appendText(std::string& out, std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (characters == kMaxWordCharacters) {
            out += "...";
            return;
        }
        ++characters;
        const TextUnit unit = textUnitAt(text, at);
        const std::string_view bytes = text.substr(at, unit.length);
        at += unit.length;
        if (!unit.escaped) {
            out += bytes;
            continue;
        }
        for (const char c : bytes) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
}

// Cuts `text` to at most kMaxHintBytes, ending in "...", never inside a character or a \xHH.
void cutToLimit(std::string& text) {
    if (text.size() <= kMaxHintBytes) return;
    std::size_t end = kMaxHintBytes - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
        if (text.compare(end - back, 2, "\\x") == 0) {
            end -= back;
            break;
        }
    }
    text.resize(end);
    text += "...";
}

std::string format(Hint code, std::initializer_list<HintWord> words) {
    const std::string_view pattern = kTexts[static_cast<std::size_t>(code)];
    std::string whole = "hint: ";
    std::size_t tail = std::string::npos;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '|') {
            tail = whole.size();
        } else if (c == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '0');
            if (n < words.size()) words.begin()[n].appendTo(whole);
            i += 2;
        } else {
            whole += c;
        }
    }
    if (whole.size() > kMaxHintBytes && tail != std::string::npos) whole.resize(tail);
    cutToLimit(whole);
    return whole;
}

void emit(const std::string& text) {
    std::cout.flush();
    // At a terminal a hint begins a line of its own, also after output without a line end.
    if (startsLines && !standardOutputEndsLine()) std::cerr << '\n';
    std::cerr << text << '\n';
    std::cerr.flush();
}

void queue(std::string text) {
    if (std::find(pending.begin(), pending.end(), text) == pending.end()) pending.push_back(std::move(text));
}

void givePending() {
    for (const std::string& text : pending) emit(text);
    pending.clear();
}

// Before the run ends: the statement's hints, then what the end loses.
void runEnds(int status) {
    if (!enabled) return;
    if (status == 1) {
        if (!replays.empty()) {
            const HintReplay& at = *replays.back();
            const std::string number = std::to_string(HintReplayAccess::line(at));
            pending.clear();
            emit(format(Hint::RunEndsInReplay, {HintReplayAccess::file(at), number}));
            return;
        }
        givePending();
        emit(format(history ? Hint::RunEndsHistory : Hint::RunEnds, {}));
    } else if (status == 0 && replays.empty()) {
        givePending();
        if (unsaved > 0) emit(format(history ? Hint::UnsavedAtEndHistory : Hint::UnsavedAtEnd, {}));
    }
}

}  // namespace

void HintWord::appendTo(std::string& out) const {
    if (!span) {
        appendText(out, text);
        return;
    }
    TokenCursor at = from;
    std::size_t count = 0;
    while (!at.atEnd() && at.remaining() > to.remaining()) {
        if (count == limit) {
            out += " ...";
            return;
        }
        if (count > 0) out += ' ';
        appendText(out, at.take());
        ++count;
    }
}

void setHints(bool on, bool keepsHistory, bool errorAtTerminal) {
    enabled = on;
    history = keepsHistory;
    startsLines = errorAtTerminal;
    setRunEndNotice(on ? runEnds : nullptr);
}

void hints_detail::give(Hint code, std::initializer_list<HintWord> words) {
    if (replayDepth > 0) {
        // A replay's own lines give no hints; its OPEN tells of the names it used twice.
        if (code == Hint::SecondRelation && secondName.empty() && words.size() > 0) {
            secondName = std::string(words.begin()[0].plain().substr(0, kKeptBytes));
        }
        return;
    }
    queue(format(code, words));
}

void hints_detail::lineLogged(std::string_view line) {
    if (replayDepth > 0) return;
    // The lines a SAVE would write are the ones an exit loses, EXIT itself aside.
    const std::string_view first = firstToken(line);
    if (first.empty() || first == "EXIT") return;
    if (writtenToDatabaseFile(line)) ++unsaved;
}

void hints_detail::statementEnds() {
    if (!pending.empty()) givePending();
}

void hintSaved(const std::string& fileName) {
    if (!enabled) return;
    unsaved = 0;
    const auto stopped = std::find(stoppedFiles.begin(), stoppedFiles.end(), fileName);
    if (stopped == stoppedFiles.end()) return;
    std::string name = fileName.substr(0, fileName.size() - 4);
    hint(Hint::SavedPartOfReplay, {fileName, name});
    stoppedFiles.erase(stopped);
}

void hintClosing(const std::deque<Relation>& catalogue, std::string_view name) {
    if (!enabled) return;
    if (replayDepth == 0) {
        const bool named = std::any_of(catalogue.begin(), catalogue.end(),
                                       [&](const Relation& r) { return r.nameRef() == name; });
        if (!named) hint(Hint::NoRelationClose, {name});
        return;
    }
    const std::size_t older = std::min(olderRelations, catalogue.size());
    const std::size_t removed = static_cast<std::size_t>(
        std::count_if(catalogue.begin(), catalogue.begin() + static_cast<std::ptrdiff_t>(older),
                      [&](const Relation& r) { return r.nameRef() == name; }));
    if (removed > 0 && closedName.empty()) closedName = std::string(name.substr(0, kKeptBytes));
    olderRelations -= removed;
}

HintReplay::HintReplay(const std::string& fileName, std::size_t relations) : active(hints_detail::enabled) {
    if (!active) return;
    file = fileName;
    if (replays.empty()) {
        olderRelations = relations;
        secondName.clear();
        closedName.clear();
    }
    replays.push_back(this);
    ++replayDepth;
}

HintReplay::~HintReplay() {
    if (!active) return;
    replays.pop_back();
    --replayDepth;
    if (!replays.empty()) return;
    if (!secondName.empty()) hint(Hint::SecondRelation, {secondName});
    if (!closedName.empty()) hint(Hint::ReplayClosed, {file, closedName});
}

void HintReplay::interrupted() {
    if (!active) return;
    if (std::find(stoppedFiles.begin(), stoppedFiles.end(), file) == stoppedFiles.end()) {
        stoppedFiles.push_back(file);
    }
}

std::string hintText(Hint code, std::initializer_list<HintWord> words) { return format(code, words); }

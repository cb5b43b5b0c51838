#include "SaveOpenCloseExit.h"

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "DbFile.h"
#include "ExtendedGrammar.h"
#include "Hints.h"
#include "Interrupt.h"
#include "MemoryBudget.h"
#include "RunExit.h"

namespace {

// The lines of a database file, one at a time, the first piece of the file already read. A
// line too long for the memory budget is reported and read past; a read error prints the
// failure to open and a file cut short while it is read says that it changed: the lines
// before stay given.
class ReplayLines {
public:
    ReplayLines(DatabaseFileReader& reader, std::string& firstPiece, const std::string& name)
        : file(reader), piece(firstPiece), fileName(name), unread(firstPiece) {}

    // The next line, valid until the next call; false at the end of the file or its failure.
    bool next(std::string_view& line) {
        for (;;) {
            while (!unread.empty()) {
                const std::size_t end = unread.find('\n');
                if (end == std::string_view::npos) {
                    if (!skipping) keep(unread);
                    unread = {};
                    break;
                }
                const std::string_view part = unread.substr(0, end);
                unread.remove_prefix(end + 1);
                if (skipping) {
                    skipping = false;
                } else if (partial.empty()) {
                    line = part;
                    return true;
                } else {
                    const bool kept = keep(part);
                    skipping = false;
                    if (kept) return givePartial(line);
                }
            }
            if (ended) return false;
            const DatabaseFileReader::Piece got = file.next(piece);
            if (got == DatabaseFileReader::Piece::Failed) {
                std::cout << "Failure to open: could not read the file " << fileName << ".\n";
                if (hintsOn()) hint(Hint::FileFailed, {fileName, lastDatabaseFileError()});
                return stop();
            }
            if (got == DatabaseFileReader::Piece::Changed) {
                std::cout << "Failure to open: the file " << fileName << " changed while it was read.\n";
                return stop();
            }
            if (got == DatabaseFileReader::Piece::End) {
                ended = true;
                return !partial.empty() && givePartial(line);
            }
            unread = piece;
        }
    }

private:
    // The start of a line that goes on in the next piece.
    bool keep(std::string_view more) {
        if (appendWithinBudget(partial, more)) return true;
        std::string().swap(partial);
        reportLineTooLong();
        skipping = true;
        return false;
    }
    bool givePartial(std::string_view& line) {
        given.swap(partial);
        partial.clear();
        line = given;
        return true;
    }
    bool stop() {
        ended = true;
        unread = {};
        partial.clear();
        return false;
    }

    DatabaseFileReader& file;
    std::string& piece;
    const std::string& fileName;
    std::string_view unread;
    std::string partial;
    std::string given;
    bool skipping = false;
    bool ended = false;
};

// Runs each line of a database file through the engine's line entry, stopping early at Ctrl-C
// (the first stop of an outermost OPEN prints "Interrupted."). A line's handler may take the
// lines after it, which are then not run.
void replay(DatabaseFileReader& file, std::string& piece, const std::string& fileName, DBEngine& engine) {
    HintReplay hints(fileName, engine.relationsRef().size());
    ReplayLines lines(file, piece, fileName);
    std::size_t number = 0;
    const DBEngine::FollowingLines following(engine, [&](std::string& line) {
        std::string_view text;
        if (!lines.next(text)) return false;
        hints.atLine(++number);
        line.assign(text);
        return true;
    });
    const DBEngine::LineEntry entry = engine.lineEntry();
    std::string_view text;
    while (lines.next(text)) {
        if (interruptPending()) {
            if (engine.firstInterruptOfReplay()) std::cout << "Interrupted.\n";
            hints.interrupted();
            return;
        }
        hints.atLine(++number);
        if (entry != nullptr) entry(text, engine);
    }
}

}  // namespace

// Saves the log to the first word + ".txt". Prints "Syntax error!" for more than one word
// (and saves all the same) and "Failure to save: ..." when the file cannot be written;
// without a word it reports that the statement ended too early and saves nothing.
TokenCursor saveCMD(TokenCursor tokens, DBEngine& engine) {
    if (endsEarly(tokens)) return tokens;
    if (tokens.remaining() > 2) std::cout << "Syntax error!\n";
    saveDatabase(std::string(tokens.take()), engine);
    return tokens;
}

void saveDatabase(const std::string& name, DBEngine& engine) {
    // Nothing is saved after output that was lost: a write of standard output that fails ends
    // the run here, before the file is touched.
    std::cout.flush();
    if (!std::cout.good()) return;
    if (!engine.save(name)) {
        std::cout << "Failure to save: could not write the file " << name << ".txt.\n";
        if (hintsOn()) hint(Hint::FileFailed, {name + ".txt", lastDatabaseFileError()});
    } else if (hintsOn()) {
        hintSaved(name + ".txt");
    }
}

// Replays the file named by the first word + ".txt" into the current catalogue. A file that
// cannot be read, is already being replayed, would be one too many replayed at once, or
// would be one replay too many for the outermost OPEN is reported and not replayed; the
// message names the file as written. Without a word it reports that the statement ended too
// early. Returns the tokens as received.
TokenCursor openCMD(TokenCursor tokens, DBEngine& engine) {
    if (endsEarly(tokens)) return tokens;
    if (tokens.remaining() > 2) std::cout << "Syntax error!\n";
    openDatabase(tokens.peek(), engine);
    return tokens;
}

void openDatabase(std::string_view name, DBEngine& engine) {
    const std::string fileName = std::string(name) + ".txt";
    DatabaseFileReader file;
    std::string piece;
    if (!file.open(fileName) || file.next(piece) == DatabaseFileReader::Piece::Failed) {
        std::cout << "Failure to open: could not read the file " << fileName << ".\n";
        if (hintsOn()) hint(Hint::FileFailed, {fileName, lastDatabaseFileError()});
        return;
    }
    std::string path = resolveDatabasePath(fileName);
    if (engine.isReplaying(path)) {
        std::cout << "Failure to open: the file " << fileName << " is already being replayed.\n";
        return;
    }
    if (engine.replayDepth() >= kMaxOpenNesting) {
        std::cout << "Failure to open: the file " << fileName << " is nested too deeply.\n";
        return;
    }
    // Depth alone does not bound the work: files that each open the next twice would replay
    // about 2^64 files within the nesting limit.
    if (engine.replayCount() >= kMaxReplaysPerOpen) {
        std::cout << "Failure to open: one OPEN replays at most " << kMaxReplaysPerOpen << " files; "
                  << fileName << " is not replayed.\n";
        return;
    }
    // A file starts in the default grammar and follows its own `.extended` lines; the
    // statement that opened it goes on in its own grammar, also when the run ends inside it.
    struct GrammarKept {
        bool extended = extendedGrammar();
        ~GrammarKept() { setExtendedGrammar(extended); }
    } kept;
    setExtendedGrammar(false);
    const DBEngine::Replay replaying = engine.beginReplay(std::move(path));
    // A statement the file began and did not end is forgotten with the file.
    struct OpenStatementsDropped {
        const DBEngine& engine;
        ~OpenStatementsDropped() { openStatements(engine).takeOpen(); }
    } dropped{engine};
    replay(file, piece, fileName, engine);
    endExtendedInput(engine);
}

// Removes every relation named by the first word; "Syntax error!" for more than two words.
// Without a word it reports that the statement ended too early and removes nothing.
TokenCursor closeCMD(TokenCursor tokens, DBEngine& engine) {
    if (endsEarly(tokens)) return tokens;
    if (tokens.remaining() > 3) std::cout << "Syntax error!\n";
    hintClosing(engine.relationsRef(), tokens.peek());
    engine.deleteRelation(tokens.take());
    return tokens;
}

// Ends the run with status 0; nothing is saved.
TokenCursor exitCMD(TokenCursor, DBEngine&) { endRun(0); }

// DBEngine: the database of one run. It owns the catalogue (relations in order of addition;
// names need not be unique, lookups take the first match), the command log and the state of
// the replays of database files: the files being replayed, the entry their lines go through
// and the lines that follow the one being run. The operator members forward to Operators.h. getTableFromName
// and the *Ref accessors return references to what is stored, valid until the catalogue next changes; get*
// operations copy. The relational-algebra operators read their inputs by reference; only rename changes the
// relation it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLog.h"
#include "Relation.h"

// The relations of a database in order of addition: a relation added or removed at either end
// moves no other, and references to relations stay valid while others are added.
using Catalogue = std::deque<Relation>;

// Whether a logged line goes into a database file. The statements of the language decide it:
// the language sets the test once for the run, before any line is logged.
using DatabaseFileLineTest = bool (*)(std::string_view line, bool extended);
void setDatabaseFileLines(DatabaseFileLineTest test);

class DBEngine {
public:
    DBEngine();
    // One engine lives for the whole run and is passed by reference; it is never copied.
    DBEngine(const DBEngine&) = delete;
    DBEngine& operator=(const DBEngine&) = delete;

    void createTable(std::string name);
    void createTable(std::string name, std::vector<Attribute> attributes);
    void createTable(Relation relation);
    // Appends the row to every relation of that name; nothing happens for a missing name.
    void insertValues(const std::string& name, std::vector<std::string> row);
    // The same for a row of cell texts that the caller keeps alive during the call.
    void insertRow(std::string_view name, const std::vector<std::string_view>& row);
    // Logs a statement; `extended`: it is in the extended grammar, which the database files
    // that keep it say before it.
    void storeCommands(std::string_view line, bool extended = false);
    // Whether the entry at that position is in the extended grammar.
    bool entryExtended(std::size_t position) const;
    // An entry of the log whose text is written when the log is read, piece by piece through
    // `put` (false when a piece could not be written): an import's saved form, whose rows the
    // writer keeps as relations that share their storage instead of as a second copy in text.
    // Database files always keep it.
    using EntryWriter = std::function<bool(const std::function<bool(std::string_view)>& put)>;
    void storeWrittenLater(EntryWriter writer);
    // Such an entry by its position in the log, which holds an empty line there.
    struct LaterEntry {
        std::size_t position;
        EntryWriter writer;
    };
    std::vector<Relation> getRelations() const {
        return std::vector<Relation>(relations.begin(), relations.end());
    }
    // For tests and drivers: the catalogue, read in place.
    const Catalogue& relationsRef() const { return relations; }
    // A copy of the command log, every entry in arrival order.
    std::vector<std::string> getCommands() const;
    // For tests: the command log, read in place.
    const CommandLog& commandsRef() const { return commands; }
    int getTableCount() const { return tableCount; }

    bool isRelation(std::string_view name) const;
    // The first relation of that name, or nullptr; prints nothing.
    const Relation* findRelation(std::string_view name) const;
    // The first relation of that name. A missing name prints
    // "FAILURE TO FIND: could not locate a Relation with this name." without a line end and
    // yields the first relation of the catalogue, or, with an empty catalogue, an empty
    // relation "TEMP" without columns.
    Relation& getTableFromName(std::string_view name);
    const Relation& getTableFromName(std::string_view name) const;
    // Every relation of that name, in catalogue order, to add rows to in place; valid until
    // the catalogue next changes. `ids`: each one's id, which no other relation of this
    // engine has had or will have.
    std::vector<Relation*> relationsNamed(std::string_view name, std::vector<std::uint64_t>* ids = nullptr);
    // A number no other engine of this run bears, so that what is kept per relation id can tell
    // one engine's relations from another's.
    std::uint64_t instance() const { return instanceNumber; }
    // Removes every relation of that name; tableCount stays. The name index is updated for the
    // relations removed, not built anew.
    void deleteRelation(std::string_view name);
    // For tests: how many times any engine has placed a relation in its name index.
    static std::size_t namesIndexed() { return indexings; }

    // Every row of the first joined with every row of the second, first's columns first: "TEMP".
    Relation crossProduct(const Relation& first, const Relation& second) const;
    // Prints crossProduct(first, second) exactly as Relation::display would, without building it.
    void displayCrossProduct(const Relation& first, const Relation& second) const;
    // The first's rows, then the second's rows that equal none already in the result: "TEMP".
    // Relations that are not union-compatible print a message and give the first unchanged.
    Relation setUnion(const Relation& first, const Relation& second) const;
    // The first's rows that equal no row of the second, in order: "TEMP"; same failure as setUnion.
    Relation setDiff(const Relation& first, const Relation& second) const;
    // The rows whose cell in the named column equals the value: "TEMP".
    Relation selection(const std::string& column, const std::string& value, const Relation& relation) const;
    // The named columns, in list order: named after the input followed by " Projection".
    Relation projection(const std::vector<std::string>& names, const Relation& relation) const;
    // Gives the relation's columns the new names by position and returns a copy of it.
    // A name count that differs from the column count prints
    // "FAILURE TO RENAME: number of attributes do not match." and ends the run with status 1.
    Relation rename(const std::vector<std::string>& names, Relation& relation) const;
    // The same for a relation the caller no longer needs: it is renamed and moved out.
    Relation rename(const std::vector<std::string>& names, Relation&& relation) const;

    // Writes the command log without its last entry and without the lines that the test set
    // by setDatabaseFileLines leaves out (SAVE, SHOW and OPEN statements) to name + ".txt". Returns false
    // when the file could not be written.
    bool save(const std::string& name) const;
    // Writes the whole command log to "savefile.txt".
    bool save() const;

    // A database file on the list of files being replayed, from beginReplay until it ends;
    // the end of the outermost replay also forgets that "Interrupted." was printed and how
    // many replays it began.
    class Replay {
    public:
        ~Replay();
        Replay(const Replay&) = delete;
        Replay& operator=(const Replay&) = delete;

    private:
        friend class DBEngine;
        explicit Replay(DBEngine& owner) : engine(owner) {}
        DBEngine& engine;
    };
    // Puts the file at this resolved path on the list of files being replayed.
    [[nodiscard]] Replay beginReplay(std::string path);
    // Whether the file at this resolved path is being replayed.
    bool isReplaying(std::string_view path) const;
    // How many files are being replayed, one inside the other.
    std::size_t replayDepth() const { return replaying.size(); }
    // How many replays the outermost replay in progress has begun, its own and every file
    // replayed again included; 0 when nothing is being replayed.
    std::size_t replayCount() const { return replaysBegun; }
    // True once per outermost replay: whether "Interrupted." is yet to be printed in it.
    bool firstInterruptOfReplay();

    // The entry of one statement line, through which replayed lines go as typed lines do; the
    // console sets it, or else the first line parsed.
    using LineEntry = void (*)(std::string_view line, DBEngine& engine);
    void setLineEntry(LineEntry entry) { lineEntryFunction = entry; }
    LineEntry lineEntry() const { return lineEntryFunction; }

    // The lines that follow the line being run, for a handler that reads data after its
    // statement: while a supply lives (a replay's, or the console's), takeFollowingLine gives
    // its next line, which is then not run as a statement of its own.
    using LineSupply = std::function<bool(std::string& line)>;
    class FollowingLines {
    public:
        FollowingLines(DBEngine& owner, LineSupply supply);
        ~FollowingLines();
        FollowingLines(const FollowingLines&) = delete;
        FollowingLines& operator=(const FollowingLines&) = delete;

    private:
        DBEngine& engine;
        LineSupply previous;
    };
    // The next following line into `line`; false when there is none.
    bool takeFollowingLine(std::string& line);

private:
    // The catalogue's index by name. Every relation gets an id when it is added, larger than
    // every id before it, which it keeps while it stays, so removing relations changes no
    // other entry. An open-addressing table of the names holds, per name, the ids of its first
    // and last relation; each relation's entry holds the id of the next one of its name.
    static constexpr std::uint64_t kNoId = ~std::uint64_t{0};
    static constexpr std::size_t kNoPosition = ~std::size_t{0};
    struct NameSlot {
        std::uint64_t hash;
        std::uint64_t first;  // kNoId: an empty slot
        std::uint64_t last;
    };
    struct Entry {
        std::uint64_t id;
        std::uint64_t nextId;  // the next relation of the same name, or kNoId
        std::uint64_t hash;    // its name's hash when it was indexed
    };
    // The id of the first relation of that name, or kNoId; its position, or kNoPosition.
    std::uint64_t firstId(std::string_view name) const;
    std::size_t firstPosition(std::string_view name) const;
    // The position of the relation with that id, which is in the catalogue.
    std::size_t positionOf(std::uint64_t id) const;
    // Room in the index for one more name, taken before anything changes.
    void makeRoomInIndex() const;
    // Indexes the relation at that position, its entry's id set, behind those before it.
    void indexRelation(std::size_t position) const;
    // Removes the slot of the name with that hash whose first relation has the id `first`.
    void unindexName(std::uint64_t hash, std::uint64_t first);
    void rebuildIndex() const;
    // Re-reads the names of relations lent out by a changeable reference, which their holders
    // may have renamed; the index is rebuilt when one was.
    void reconcile() const;
    // The catalogue is changing: references lent out so far are no longer valid.
    void changing();
    const Relation& missing() const;

    static std::size_t indexings;
    Catalogue relations;
    mutable std::deque<Entry> entries;  // one per relation, in the same order
    std::uint64_t nextId = 0;
    std::uint64_t instanceNumber;
    mutable std::vector<NameSlot> nameSlots;
    mutable std::size_t namesUsed = 0;
    // Positions handed out by a changeable reference since the catalogue last changed.
    mutable std::vector<std::size_t> lent;
    CommandLog commands;
    std::vector<LaterEntry> writtenLater;
    // The positions of the entries whose grammar differs from the entry's before them (the
    // first entry's from the default grammar), in order.
    std::vector<std::size_t> grammarChanges;
    int tableCount;
    std::vector<std::string> replaying;  // resolved paths, innermost last
    bool interruptReported = false;
    std::size_t replaysBegun = 0;
    LineEntry lineEntryFunction = nullptr;
    LineSupply followingLines;
};

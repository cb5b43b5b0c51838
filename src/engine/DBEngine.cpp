#include "DBEngine.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "DbFile.h"
#include "Hashing.h"
#include "Operators.h"
#include "ProductDisplay.h"

DBEngine::DBEngine() : tableCount(0) {
    static std::uint64_t engines = 0;
    instanceNumber = ++engines;
}

namespace {

std::uint64_t nameHash(std::string_view name) { return hashBytes(name); }

}  // namespace

void DBEngine::makeRoomInIndex() const {
    // Room for one more name, taken before anything changes, so that a refused allocation
    // leaves the catalogue and its index as they were.
    if ((namesUsed + 1) * 2 <= nameSlots.size()) return;
    // Twice the slots, every name placed anew from its hash.
    std::vector<NameSlot> old(std::max<std::size_t>(16, nameSlots.size() * 2), NameSlot{0, kNoId, kNoId});
    old.swap(nameSlots);
    const std::size_t mask = nameSlots.size() - 1;
    for (const NameSlot& slot : old) {
        if (slot.first == kNoId) continue;
        std::size_t i = slot.hash & mask;
        while (nameSlots[i].first != kNoId) i = (i + 1) & mask;
        nameSlots[i] = slot;
    }
}

std::size_t DBEngine::indexings = 0;

std::size_t DBEngine::positionOf(std::uint64_t id) const {
    // Ids grow along the catalogue.
    const auto found =
        std::lower_bound(entries.begin(), entries.end(), id,
                         [](const Entry& entry, std::uint64_t wanted) { return entry.id < wanted; });
    return static_cast<std::size_t>(found - entries.begin());
}

void DBEngine::indexRelation(std::size_t position) const {
    ++indexings;
    Entry& entry = entries[position];
    const std::string& name = relations[position].nameRef();
    entry.hash = nameHash(name);
    entry.nextId = kNoId;
    const std::size_t mask = nameSlots.size() - 1;
    std::size_t i = entry.hash & mask;
    for (; nameSlots[i].first != kNoId; i = (i + 1) & mask) {
        NameSlot& slot = nameSlots[i];
        if (slot.hash == entry.hash && relations[positionOf(slot.first)].nameRef() == name) {
            entries[positionOf(slot.last)].nextId = entry.id;
            slot.last = entry.id;
            return;
        }
    }
    nameSlots[i] = NameSlot{entry.hash, entry.id, entry.id};
    ++namesUsed;
}

void DBEngine::rebuildIndex() const {
    nameSlots.clear();
    namesUsed = 0;
    for (std::size_t i = 0; i < relations.size(); ++i) {
        makeRoomInIndex();
        indexRelation(i);
    }
}

void DBEngine::reconcile() const {
    if (lent.empty()) return;
    bool renamed = false;
    for (const std::size_t position : lent) {
        if (position < relations.size() &&
            nameHash(relations[position].nameRef()) != entries[position].hash) {
            renamed = true;
        }
    }
    if (renamed) {
        lent.clear();
        rebuildIndex();
    }
}

void DBEngine::changing() {
    reconcile();
    lent.clear();
}

std::uint64_t DBEngine::firstId(std::string_view name) const {
    reconcile();
    if (nameSlots.empty()) return kNoId;
    const std::uint64_t hash = nameHash(name);
    const std::size_t mask = nameSlots.size() - 1;
    for (std::size_t i = hash & mask; nameSlots[i].first != kNoId; i = (i + 1) & mask) {
        const NameSlot& slot = nameSlots[i];
        if (slot.hash == hash && relations[positionOf(slot.first)].nameRef() == name) return slot.first;
    }
    return kNoId;
}

std::size_t DBEngine::firstPosition(std::string_view name) const {
    const std::uint64_t id = firstId(name);
    return id == kNoId ? kNoPosition : positionOf(id);
}

void DBEngine::createTable(std::string name) { createTable(Relation(std::move(name))); }

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
    createTable(Relation(std::move(name), std::move(attributes)));
}

void DBEngine::createTable(Relation relation) {
    changing();
    // Every allocation first: a relation that does not fit is not added at all.
    makeRoomInIndex();
    entries.push_back(Entry{nextId, kNoId, 0});
    try {
        relations.push_back(std::move(relation));
    } catch (...) {
        entries.pop_back();
        throw;
    }
    ++nextId;
    indexRelation(relations.size() - 1);
    ++tableCount;
}

void DBEngine::insertValues(const std::string& name, std::vector<std::string> row) {
    std::size_t position = firstPosition(name);
    if (position == kNoPosition) return;
    // The last relation of that name takes the row itself; the others take copies.
    for (; entries[position].nextId != kNoId; position = positionOf(entries[position].nextId)) {
        relations[position].insertTuple(row);
    }
    relations[position].insertTuple(std::move(row));
}

void DBEngine::insertRow(std::string_view name, const std::vector<std::string_view>& row) {
    const std::uint64_t first = firstId(name);
    std::uint64_t id = first;
    try {
        for (; id != kNoId; id = entries[positionOf(id)].nextId) relations[positionOf(id)].insertRow(row);
    } catch (...) {
        // The row goes into every relation of that name or into none: the relations that took
        // it give it back (a relation of another width took nothing).
        for (std::uint64_t taken = first; taken != id; taken = entries[positionOf(taken)].nextId) {
            Relation& relation = relations[positionOf(taken)];
            if (relation.attributesRef().size() == row.size()) relation.removeLastRow();
        }
        throw;
    }
}

void DBEngine::storeCommands(std::string_view line, bool extended) {
    const bool change = extended != (grammarChanges.size() % 2 == 1);
    // Room first, so that nothing changes when it cannot be had.
    if (change) grammarChanges.reserve(grammarChanges.size() + 1);
    commands.append(line);
    if (change) grammarChanges.push_back(commands.size() - 1);
}

bool DBEngine::entryExtended(std::size_t position) const {
    const auto after = std::upper_bound(grammarChanges.begin(), grammarChanges.end(), position);
    return (after - grammarChanges.begin()) % 2 == 1;
}

void DBEngine::storeWrittenLater(EntryWriter writer) {
    // Room first, so that nothing changes when it cannot be had.
    writtenLater.reserve(writtenLater.size() + 1);
    commands.append("");
    writtenLater.push_back(LaterEntry{commands.size() - 1, std::move(writer)});
}

std::vector<std::string> DBEngine::getCommands() const {
    std::vector<std::string> lines = commands.lines();
    for (const LaterEntry& later : writtenLater) {
        std::string& text = lines[later.position];
        later.writer([&text](std::string_view piece) {
            text.append(piece);
            return true;
        });
    }
    return lines;
}

bool DBEngine::isRelation(std::string_view name) const { return firstId(name) != kNoId; }

const Relation* DBEngine::findRelation(std::string_view name) const {
    const std::size_t position = firstPosition(name);
    return position == kNoPosition ? nullptr : &relations[position];
}

const Relation& DBEngine::missing() const {
    std::cout << "FAILURE TO FIND: could not locate a Relation with this name.";
    if (!relations.empty()) return relations.front();
    // With an empty catalogue there is no first relation: a fresh empty one stands in.
    static Relation placeholder("TEMP");
    placeholder = Relation("TEMP");
    return placeholder;
}

const Relation& DBEngine::getTableFromName(std::string_view name) const {
    const std::size_t position = firstPosition(name);
    return position != kNoPosition ? relations[position] : missing();
}

Relation& DBEngine::getTableFromName(std::string_view name) {
    std::size_t position = firstPosition(name);
    if (position == kNoPosition) {
        const Relation& fallback = missing();
        if (relations.empty()) return const_cast<Relation&>(fallback);
        position = 0;
    }
    // The holder may rename it: the next use of the index looks at its name again.
    if (lent.empty() || lent.back() != position) lent.push_back(position);
    return relations[position];
}

std::vector<Relation*> DBEngine::relationsNamed(std::string_view name, std::vector<std::uint64_t>* ids) {
    std::vector<Relation*> found;
    if (ids != nullptr) ids->clear();
    for (std::uint64_t id = firstId(name); id != kNoId; id = entries[positionOf(id)].nextId) {
        const std::size_t position = positionOf(id);
        if (ids != nullptr) ids->push_back(id);
        // The holder may rename it: the next use of the index looks at its name again.
        if (lent.empty() || lent.back() != position) lent.push_back(position);
        found.push_back(&relations[position]);
    }
    return found;
}

void DBEngine::deleteRelation(std::string_view name) {
    changing();
    const std::uint64_t first = firstId(name);
    if (first == kNoId) return;
    // The relations of the name, in order; the only allocation, made before anything changes.
    std::vector<std::uint64_t> gone;
    for (std::uint64_t id = first; id != kNoId; id = entries[positionOf(id)].nextId) gone.push_back(id);
    unindexName(nameHash(name), first);
    // From the last to the first, so that the positions of those still to go stay put; the
    // others keep their ids, so nothing else in the index changes. Removing the first or the
    // last relation of the catalogue moves no other.
    for (auto id = gone.rbegin(); id != gone.rend(); ++id) {
        const std::size_t position = positionOf(*id);
        relations.erase(relations.begin() + static_cast<std::ptrdiff_t>(position));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

void DBEngine::unindexName(std::uint64_t hash, std::uint64_t first) {
    // Linear probing: the slots after the emptied one that would no longer be found move back.
    const std::size_t mask = nameSlots.size() - 1;
    std::size_t hole = hash & mask;
    while (nameSlots[hole].first != first) hole = (hole + 1) & mask;
    for (std::size_t next = (hole + 1) & mask; nameSlots[next].first != kNoId; next = (next + 1) & mask) {
        const std::size_t home = nameSlots[next].hash & mask;
        // The slot stays when its home lies cyclically in (hole, next].
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        nameSlots[hole] = nameSlots[next];
        hole = next;
    }
    nameSlots[hole] = NameSlot{0, kNoId, kNoId};
    --namesUsed;
}

Relation DBEngine::crossProduct(const Relation& first, const Relation& second) const {
    return operators::crossProduct(first, second);
}

void DBEngine::displayCrossProduct(const Relation& first, const Relation& second) const {
    printCrossProduct(first, second);
}

Relation DBEngine::setUnion(const Relation& first, const Relation& second) const {
    return operators::setUnion(first, second);
}

Relation DBEngine::setDiff(const Relation& first, const Relation& second) const {
    return operators::setDiff(first, second);
}

Relation DBEngine::selection(const std::string& column, const std::string& value,
                             const Relation& relation) const {
    return equality(column, value, relation);
}

Relation DBEngine::projection(const std::vector<std::string>& names, const Relation& relation) const {
    return operators::projection(names, relation);
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation& relation) const {
    return operators::rename(names, relation);
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation&& relation) const {
    return operators::rename(names, std::move(relation));
}

namespace {

// Which lines save(name) writes: every line until the language says which.
DatabaseFileLineTest keptLines = nullptr;

// The first `count` entries of the log, each followed by a line end, streamed a block of the
// log at a time; with `filtered`, only the lines that a database file keeps.
// A line in a grammar other than the one before it is preceded by the command that switches to
// it; the file starts in the default grammar.
FileContent logText(const CommandLog& log, std::size_t count, bool filtered,
                    const std::vector<DBEngine::LaterEntry>& later, const std::vector<std::size_t>& changes) {
    return [&log, count, filtered, &later, &changes](const std::function<bool(std::string_view)>& put) {
        std::size_t position = 0;
        auto next = later.begin();
        auto change = changes.begin();
        bool extended = false;
        bool written = false;
        return log.forEach(count, [&](std::string_view line) {
            const std::size_t at = position++;
            while (change != changes.end() && *change <= at) {
                extended = !extended;
                ++change;
            }
            if (next != later.end() && next->position == at) return (next++)->writer(put) && put("\n");
            if (filtered && keptLines != nullptr && !keptLines(line, extended)) return true;
            if (extended != written) {
                if (!put(extended ? ".extended on\n" : ".extended off\n")) return false;
                written = extended;
            }
            return put(line) && put("\n");
        });
    };
}

}  // namespace

void setDatabaseFileLines(DatabaseFileLineTest test) { keptLines = test; }

bool DBEngine::save(const std::string& name) const {
    // The newest entry is the SAVE statement itself.
    const std::size_t count = commands.empty() ? 0 : commands.size() - 1;
    return writeDatabaseFileInPieces(name + ".txt",
                                     logText(commands, count, true, writtenLater, grammarChanges));
}

bool DBEngine::save() const {
    return writeDatabaseFileInPieces("savefile.txt",
                                     logText(commands, commands.size(), false, writtenLater, grammarChanges));
}

DBEngine::Replay DBEngine::beginReplay(std::string path) {
    replaying.push_back(std::move(path));
    ++replaysBegun;
    return Replay(*this);
}

DBEngine::Replay::~Replay() {
    engine.replaying.pop_back();
    if (engine.replaying.empty()) {
        engine.interruptReported = false;
        engine.replaysBegun = 0;
    }
}

bool DBEngine::isReplaying(std::string_view path) const {
    return std::find(replaying.begin(), replaying.end(), path) != replaying.end();
}

bool DBEngine::firstInterruptOfReplay() {
    if (interruptReported) return false;
    interruptReported = true;
    return true;
}

DBEngine::FollowingLines::FollowingLines(DBEngine& owner, LineSupply supply)
    : engine(owner), previous(std::move(owner.followingLines)) {
    engine.followingLines = std::move(supply);
}

DBEngine::FollowingLines::~FollowingLines() { engine.followingLines = std::move(previous); }

bool DBEngine::takeFollowingLine(std::string& line) { return followingLines && followingLines(line); }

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
#include "RowIndex.h"
#include "RunExit.h"
#include "SizeEstimate.h"
#include "Statements.h"
#include "TableLayout.h"

namespace {

bool unionCompatible(const Relation& first, const Relation& second) {
    const std::vector<Attribute>& a = first.attributesRef();
    const std::vector<Attribute>& b = second.attributesRef();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].nameRef() != b[i].nameRef()) return false;
    }
    return true;
}

// Column i takes name i, whatever it was called before.
void renameColumns(const std::vector<std::string>& names, Relation& relation) {
    if (static_cast<std::size_t>(relation.getSize()) != names.size()) {
        std::cout << "FAILURE TO RENAME: number of attributes do not match.\n";
        endRun(1);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        relation.renameAttributeAt(i, names[i]);
    }
}

}  // namespace

DBEngine::DBEngine() : tableCount(0) {}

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

void DBEngine::storeCommands(std::string_view line) { commands.append(line); }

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

namespace {

// The relation itself when it keeps its rows compactly, or else a compact copy in `holder`.
const Relation& compactForm(const Relation& relation, Relation& holder) {
    if (relation.isCompact()) return relation;
    holder = relation.compacted();
    return holder;
}

}  // namespace

Relation DBEngine::crossProduct(const Relation& first, const Relation& second) const {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    // A product larger than memory fails before any of it is built.
    if (!productFits(a, b)) throw std::bad_alloc();
    const std::size_t m = a.rowCount();
    const std::size_t n = b.rowCount();
    std::vector<Attribute> columns;
    columns.reserve(a.attributesRef().size() + b.attributesRef().size());
    for (const Relation* input : {&a, &b}) {
        for (const Attribute& attribute : input->attributesRef()) {
            columns.emplace_back(attribute.getName(), attribute.getType(), attribute.isKey(),
                                 attribute.getVarcharSize());
        }
    }
    Relation result("TEMP", std::move(columns));
    if (m == 0 || n == 0) return result;
    // Each result row is a row of the first's encoding followed by one of the second's.
    std::vector<std::string_view> right(n);
    for (std::size_t j = 0; j < n; ++j) right[j] = b.rowsRef().row(j);
    for (std::size_t i = 0; i < m; ++i) {
        const std::string_view left = a.rowsRef().row(i);
        for (std::size_t j = 0; j < n; ++j) result.appendEncodedRow(left, right[j]);
    }
    return result;
}

void DBEngine::displayCrossProduct(const Relation& first, const Relation& second) const {
    const std::size_t m = first.rowCount();
    const std::size_t n = second.rowCount();
    printRelationStart("TEMP");
    std::string block;
    // The first's cell i stands n times in a row; the second's column repeats m times whole.
    // Cells are written in blocks of lines, each exactly as printCell writes them.
    for (const Attribute& a : first.attributesRef()) {
        printColumnStart(a.nameRef(), a.typeText());
        for (std::size_t i = 0; n > 0 && i < m; ++i) {
            // Up to about 64 KiB of repetitions at a time, however long the cell.
            const std::string_view cell = a.cellRef(i);
            const std::size_t lineLength = cell.size() + 1;
            const std::size_t perBlock =
                std::min(n, std::max<std::size_t>(1, (std::size_t{1} << 16) / lineLength));
            block.clear();
            for (std::size_t j = 0; j < perBlock; ++j) block.append(cell).push_back('\n');
            std::size_t left = n;
            for (; left >= perBlock; left -= perBlock) printCellLines(block);
            printCellLines(std::string_view(block).substr(0, left * lineLength));
        }
        printColumnEnd();
    }
    for (const Attribute& a : second.attributesRef()) {
        printColumnStart(a.nameRef(), a.typeText());
        block.clear();
        for (std::size_t j = 0; j < n; ++j) block.append(a.cellRef(j)).push_back('\n');
        for (std::size_t i = 0; i < m; ++i) printCellLines(block);
        printColumnEnd();
    }
    printRelationEnd();
}

namespace {

// The hashed operators hash rows in blocks that stay in the cache, and read the slots and
// cells of rows a little ahead of the one they handle, so that memory is read in parallel.
constexpr std::size_t kHashBlock = 4096;
constexpr std::size_t kSlotLookahead = 16;
constexpr std::size_t kCellLookahead = 8;

// The bytes of the hashes of one block of rows, for a relation of that many rows.
long double hashBlockBytes(std::size_t rows) {
    return static_cast<long double>(std::min(rows, kHashBlock)) * sizeof(std::uint64_t);
}

// Calls visit(row, hash) for every row of the relation in order, after hinting `set` about
// the rows ahead; `findsEqual` also reads ahead the cells that the lookups will compare.
template <typename Visit>
void forEachRowHash(const Relation& relation, const RowIndex& set, bool findsEqual, Visit visit) {
    const std::size_t rows = relation.rowCount();
    std::vector<std::uint64_t> hashes;
    for (std::size_t begin = 0; begin < rows; begin += kHashBlock) {
        const std::size_t end = std::min(rows, begin + kHashBlock);
        RowIndex::hashRows(relation, begin, end, hashes);
        const std::size_t count = end - begin;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kSlotLookahead < count) set.prefetchSlot(hashes[i + kSlotLookahead]);
            if (findsEqual && i + kCellLookahead < count) set.prefetchCells(hashes[i + kCellLookahead]);
            visit(begin + i, hashes[i]);
        }
    }
}

}  // namespace

Relation DBEngine::setUnion(const Relation& first, const Relation& second) const {
    if (!unionCompatible(first, second)) {
        std::cout
            << "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    const std::size_t firstRows = a.rowCount();
    // The index of both relations' rows and the list of the second's new rows, judged before
    // they are made; the new rows themselves once they are known.
    const long double working = rowIndexBytes(firstRows + b.rowCount()) +
                                static_cast<long double>(b.rowCount()) * sizeof(std::size_t) +
                                hashBlockBytes(std::max(firstRows, b.rowCount()));
    if (!workingSetFits(working)) throw std::bad_alloc();
    // Row numbers from firstRows on stand for the second relation's rows already taken in.
    RowIndex seen(a, b, firstRows + b.rowCount());
    forEachRowHash(a, seen, false, [&](std::size_t row, std::uint64_t hash) { seen.add(row, hash); });
    std::vector<std::size_t> taken;
    taken.reserve(b.rowCount());
    long double takenBytes = 0;
    forEachRowHash(b, seen, true, [&](std::size_t row, std::uint64_t hash) {
        if (!seen.add(firstRows + row, hash)) return;
        taken.push_back(row);
        takenBytes += static_cast<long double>(b.rowsRef().row(row).size());
    });
    if (!encodedRowsFit(static_cast<long double>(taken.size()), takenBytes, working)) throw std::bad_alloc();
    // The result shares the first's rows and adds the second's new ones behind them.
    Relation result = a;
    result.setTableName("TEMP");
    for (std::size_t row : taken) result.appendEncodedRow(b.rowsRef().row(row));
    return result;
}

Relation DBEngine::setDiff(const Relation& first, const Relation& second) const {
    if (!unionCompatible(first, second)) {
        std::cout
            << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    // The index of the second's rows and the list of the first's kept rows, judged before they
    // are made; the kept rows themselves once they are known.
    const long double working = rowIndexBytes(b.rowCount()) +
                                static_cast<long double>(a.rowCount()) * sizeof(std::size_t) +
                                hashBlockBytes(std::max(a.rowCount(), b.rowCount()));
    if (!workingSetFits(working)) throw std::bad_alloc();
    RowIndex removed(b, b.rowCount());
    forEachRowHash(b, removed, false, [&](std::size_t row, std::uint64_t hash) { removed.add(row, hash); });
    std::vector<std::size_t> kept;
    kept.reserve(a.rowCount());
    long double keptBytes = 0;
    forEachRowHash(a, removed, true, [&](std::size_t row, std::uint64_t hash) {
        if (removed.contains(a, row, hash)) return;
        kept.push_back(row);
        keptBytes += static_cast<long double>(a.rowsRef().row(row).size());
    });
    if (kept.size() == a.rowCount()) {
        // Nothing removed: the result shares the first's rows.
        Relation result = a;
        result.setTableName("TEMP");
        return result;
    }
    if (!encodedRowsFit(static_cast<long double>(kept.size()), keptBytes, working)) throw std::bad_alloc();
    Relation result = a.withoutRows("TEMP");
    for (std::size_t row : kept) result.appendEncodedRow(a.rowsRef().row(row));
    return result;
}

Relation DBEngine::selection(const std::string& column, const std::string& value,
                             const Relation& relation) const {
    return equality(column, value, relation);
}

Relation DBEngine::projection(const std::vector<std::string>& names, const Relation& relation) const {
    // The columns of each name, in column order, so that a long name list over a wide
    // relation costs no more than reading both.
    const std::vector<Attribute>& attributes = relation.attributesRef();
    std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < attributes.size(); ++i) byName[attributes[i].nameRef()].push_back(i);
    std::vector<std::size_t> chosen;
    for (const std::string& name : names) {
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (std::size_t i : found->second) chosen.push_back(i);
    }
    std::string resultName = relation.getTableName() + " Projection";
    bool whole = chosen.size() == attributes.size();
    for (std::size_t i = 0; whole && i < chosen.size(); ++i) whole = chosen[i] == i;
    if (whole) {
        // Every column in its own order: the result shares the relation's rows.
        Relation result = relation;
        result.setTableName(std::move(resultName));
        return result;
    }
    std::vector<Attribute> columns;
    columns.reserve(chosen.size());
    for (std::size_t i : chosen) {
        const Attribute& a = attributes[i];
        columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
    }
    Relation result(std::move(resultName), std::move(columns));
    if (chosen.empty()) return result;
    if (!projectionFits(relation, chosen)) throw std::bad_alloc();
    // Row by row: every cell of the row once, then the chosen ones in list order.
    Relation holder("");
    const Relation& source = compactForm(relation, holder);
    std::vector<std::string_view> cells(attributes.size());
    std::vector<std::string_view> picked(chosen.size());
    for (std::size_t row = 0; row < source.rowCount(); ++row) {
        const char* at = source.rowsRef().rowStart(row);
        for (std::string_view& cell : cells) {
            const std::size_t length = RowStore::readLength(at);
            cell = std::string_view(at, length);
            at += length;
        }
        for (std::size_t k = 0; k < chosen.size(); ++k) picked[k] = cells[chosen[k]];
        result.insertRow(picked);
    }
    return result;
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation& relation) const {
    renameColumns(names, relation);
    return relation;
}

Relation DBEngine::rename(const std::vector<std::string>& names, Relation&& relation) const {
    renameColumns(names, relation);
    return std::move(relation);
}

namespace {

// The first `count` entries of the log, each followed by a line end, streamed a block of the
// log at a time; with `filtered`, only the lines that a database file keeps.
FileContent logText(const CommandLog& log, std::size_t count, bool filtered) {
    return [&log, count, filtered](const std::function<bool(std::string_view)>& put) {
        return log.forEach(count, [&](std::string_view line) {
            if (filtered && !writtenToDatabaseFile(line)) return true;
            return put(line) && put("\n");
        });
    };
}

}  // namespace

bool DBEngine::save(const std::string& name) const {
    // The newest entry is the SAVE statement itself.
    const std::size_t count = commands.empty() ? 0 : commands.size() - 1;
    return writeDatabaseFileInPieces(name + ".txt", logText(commands, count, true));
}

bool DBEngine::save() const {
    return writeDatabaseFileInPieces("savefile.txt", logText(commands, commands.size(), false));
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

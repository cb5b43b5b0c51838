#include "DBEngine.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "DbFile.h"
#include "RowIndex.h"
#include "RunExit.h"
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

void DBEngine::createTable(std::string name) {
    relations.emplace_back(std::move(name));
    ++tableCount;
}

void DBEngine::createTable(std::string name, std::vector<Attribute> attributes) {
    relations.emplace_back(std::move(name), std::move(attributes));
    ++tableCount;
}

void DBEngine::createTable(Relation relation) {
    relations.push_back(std::move(relation));
    ++tableCount;
}

void DBEngine::insertValues(const std::string& name, std::vector<std::string> row) {
    Relation* last = nullptr;
    for (Relation& relation : relations) {
        if (relation.nameRef() != name) continue;
        if (last != nullptr) last->insertTuple(row);
        last = &relation;
    }
    // The last relation of that name takes the row itself; the others take copies.
    if (last != nullptr) last->insertTuple(std::move(row));
}

void DBEngine::storeCommands(std::string line) { commands.append(line); }

bool DBEngine::isRelation(std::string_view name) const {
    for (const Relation& relation : relations) {
        if (relation.nameRef() == name) return true;
    }
    return false;
}

Relation& DBEngine::getTableFromName(std::string_view name) {
    for (Relation& relation : relations) {
        if (relation.nameRef() == name) return relation;
    }
    std::cout << "FAILURE TO FIND: could not locate a Relation with this name.";
    if (!relations.empty()) return relations.front();
    // With an empty catalogue there is no first relation: a fresh empty one stands in.
    static Relation placeholder("TEMP");
    placeholder = Relation("TEMP");
    return placeholder;
}

void DBEngine::deleteRelation(std::string_view name) {
    relations.erase(std::remove_if(relations.begin(), relations.end(),
                                   [&](const Relation& r) { return r.nameRef() == name; }),
                    relations.end());
}

Relation DBEngine::crossProduct(const Relation& first, const Relation& second) const {
    const std::size_t m = first.rowCount();
    const std::size_t n = second.rowCount();
    std::vector<Attribute> columns;
    columns.reserve(first.attributesRef().size() + second.attributesRef().size());
    for (const Relation* input : {&first, &second}) {
        for (const Attribute& a : input->attributesRef()) {
            columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
            columns.back().reserve(m * n);
        }
    }
    // Column by column: the first's cell i repeats n times; the second's cells repeat m times.
    std::size_t c = 0;
    for (const Attribute& a : first.attributesRef()) {
        Attribute& out = columns[c++];
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < n; ++j) out.addCell(a.cellRef(i));
        }
    }
    for (const Attribute& a : second.attributesRef()) {
        Attribute& out = columns[c++];
        for (std::size_t i = 0; i < m; ++i) out.addCells(a);
    }
    return Relation("TEMP", std::move(columns));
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
            const std::string& cell = a.cellRef(i);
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
    const std::size_t firstRows = first.rowCount();
    // Row numbers from firstRows on stand for the second relation's rows already taken in.
    RowIndex seen(first, second, firstRows + second.rowCount());
    forEachRowHash(first, seen, false, [&](std::size_t row, std::uint64_t hash) { seen.add(row, hash); });
    std::vector<std::size_t> taken;
    forEachRowHash(second, seen, true, [&](std::size_t row, std::uint64_t hash) {
        if (seen.add(firstRows + row, hash)) taken.push_back(row);
    });
    Relation result = first.withoutRows("TEMP");
    result.reserveRows(firstRows + taken.size());
    result.appendRowsFrom(first);
    result.appendRowsFrom(second, taken);
    return result;
}

Relation DBEngine::setDiff(const Relation& first, const Relation& second) const {
    if (!unionCompatible(first, second)) {
        std::cout
            << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    RowIndex removed(second, second.rowCount());
    forEachRowHash(second, removed, false,
                   [&](std::size_t row, std::uint64_t hash) { removed.add(row, hash); });
    std::vector<std::size_t> kept;
    kept.reserve(first.rowCount());
    forEachRowHash(first, removed, true, [&](std::size_t row, std::uint64_t hash) {
        if (!removed.contains(first, row, hash)) kept.push_back(row);
    });
    Relation result = first.withoutRows("TEMP");
    result.reserveRows(kept.size());
    result.appendRowsFrom(first, kept);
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
    std::vector<Attribute> columns;
    for (const std::string& name : names) {
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (std::size_t i : found->second) columns.push_back(attributes[i]);
    }
    return Relation(relation.getTableName() + " Projection", std::move(columns));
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

// The first `count` entries of the log, each followed by a line end; with `filtered`, only
// the lines that a database file keeps.
std::string logText(const CommandLog& log, std::size_t count, bool filtered) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length += log[i].size() + 1;
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < count; ++i) {
        if (filtered && !writtenToDatabaseFile(log[i])) continue;
        text += log[i];
        text += '\n';
    }
    return text;
}

}  // namespace

bool DBEngine::save(const std::string& name) const {
    // The newest entry is the SAVE statement itself.
    const std::size_t count = commands.empty() ? 0 : commands.size() - 1;
    return writeDatabaseFile(name + ".txt", logText(commands, count, true));
}

bool DBEngine::save() const {
    return writeDatabaseFile("savefile.txt", logText(commands, commands.size(), false));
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

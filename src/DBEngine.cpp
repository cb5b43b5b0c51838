#include "DBEngine.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Condition.h"
#include "DbFile.h"
#include "RunExit.h"
#include "TupleSet.h"

namespace {

bool unionCompatible(const Relation& first, const Relation& second) {
    const std::vector<Attribute>& a = first.attributeList();
    const std::vector<Attribute>& b = second.attributeList();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].nameRef() != b[i].nameRef()) return false;
    }
    return true;
}

// The first whitespace-separated word of a log entry, as the tokenizer would split it.
std::string_view firstWord(std::string_view line) {
    const char* blanks = " \t\n\v\f\r";
    std::string_view::size_type start = line.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    std::string_view::size_type end = line.find_first_of(blanks, start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Statements that only look at or move the database are not part of it.
bool leftOutOfDatabaseFile(std::string_view line) {
    std::string_view word = firstWord(line);
    return word == "SAVE" || word == "SHOW" || word == "OPEN" || word == "CLOSE";
}

// Column i takes name i, whatever it was called before.
void renameColumns(const std::vector<std::string>& names, Relation& relation) {
    if (static_cast<std::size_t>(relation.getSize()) != names.size()) {
        std::cout << "FAILURE TO RENAME: number of attributes do not match.\n";
        endRun(1);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        relation.attributeAt(i).setName(names[i]);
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

bool DBEngine::isRelation(const std::string& name) const {
    for (const Relation& relation : relations) {
        if (relation.nameRef() == name) return true;
    }
    return false;
}

Relation& DBEngine::getTableFromName(const std::string& name) {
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

void DBEngine::deleteRelation(const std::string& name) {
    relations.erase(std::remove_if(relations.begin(), relations.end(),
                                   [&](const Relation& r) { return r.nameRef() == name; }),
                    relations.end());
}

Relation DBEngine::crossProduct(const Relation& first, const Relation& second) const {
    const std::size_t m = first.rows();
    const std::size_t n = second.rows();
    std::vector<Attribute> columns;
    columns.reserve(first.attributeList().size() + second.attributeList().size());
    for (const Relation* input : {&first, &second}) {
        for (const Attribute& a : input->attributeList()) {
            columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
            columns.back().reserve(m * n);
        }
    }
    // Column by column: the first's cell i repeats n times; the second's cells repeat m times.
    std::size_t c = 0;
    for (const Attribute& a : first.attributeList()) {
        Attribute& out = columns[c++];
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < n; ++j) out.addCell(a.cell(i));
        }
    }
    for (const Attribute& a : second.attributeList()) {
        Attribute& out = columns[c++];
        for (std::size_t i = 0; i < m; ++i) out.addCells(a);
    }
    return Relation("TEMP", std::move(columns));
}

void DBEngine::displayCrossProduct(const Relation& first, const Relation& second) const {
    const std::size_t m = first.rows();
    const std::size_t n = second.rows();
    std::ostream& out = std::cout;
    out << "--------------------------\n" << "TEMP" << '\n';
    std::string block;
    // The first's cell i stands n times in a row; the second's column repeats m times whole.
    for (const Attribute& a : first.attributeList()) {
        out << "-------------\n" << a.nameRef() << '\n' << a.typeText() << "\n\n";
        for (std::size_t i = 0; n > 0 && i < m; ++i) {
            // Up to about 64 KiB of repetitions at a time, however long the cell.
            const std::string& cell = a.cell(i);
            const std::size_t lineLength = cell.size() + 1;
            const std::size_t perBlock =
                std::min(n, std::max<std::size_t>(1, (std::size_t{1} << 16) / lineLength));
            block.clear();
            for (std::size_t j = 0; j < perBlock; ++j) block.append(cell).push_back('\n');
            std::size_t left = n;
            for (; left >= perBlock; left -= perBlock) out << block;
            out.write(block.data(), static_cast<std::streamsize>(left * lineLength));
        }
        out << "-------------\n";
    }
    for (const Attribute& a : second.attributeList()) {
        out << "-------------\n" << a.nameRef() << '\n' << a.typeText() << "\n\n";
        block.clear();
        for (std::size_t j = 0; j < n; ++j) block.append(a.cell(j)).push_back('\n');
        for (std::size_t i = 0; i < m; ++i) out << block;
        out << "-------------\n";
    }
    out << "--------------------------\n";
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
void forEachRowHash(const Relation& relation, const TupleSet& set, bool findsEqual, Visit visit) {
    const std::size_t rows = relation.rows();
    std::vector<std::uint64_t> hashes;
    for (std::size_t begin = 0; begin < rows; begin += kHashBlock) {
        const std::size_t end = std::min(rows, begin + kHashBlock);
        TupleSet::hashRows(relation, begin, end, hashes);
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
    const std::size_t firstRows = first.rows();
    // Row numbers from firstRows on stand for the second relation's rows already taken in.
    TupleSet seen(first, second, firstRows + second.rows());
    forEachRowHash(first, seen, false, [&](std::size_t row, std::uint64_t hash) { seen.add(row, hash); });
    std::vector<std::size_t> taken;
    forEachRowHash(second, seen, true, [&](std::size_t row, std::uint64_t hash) {
        if (seen.contains(second, row, hash)) return;
        taken.push_back(row);
        seen.add(firstRows + row, hash);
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
    TupleSet removed(second, second.rows());
    forEachRowHash(second, removed, false,
                   [&](std::size_t row, std::uint64_t hash) { removed.add(row, hash); });
    std::vector<std::size_t> kept;
    kept.reserve(first.rows());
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
    const std::vector<Attribute>& attributes = relation.attributeList();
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

// The first `count` entries of the log, each followed by a line end; with `filtered`, without
// the statements that only look at or move the database.
std::string logText(const CommandLog& log, std::size_t count, bool filtered) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length += log[i].size() + 1;
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < count; ++i) {
        if (filtered && leftOutOfDatabaseFile(log[i])) continue;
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

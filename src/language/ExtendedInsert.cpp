#include "ExtendedInsert.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Condition.h"
#include "ExtendedWords.h"
#include "Hashing.h"

namespace {

// A value as a message shows it: bare, or in quotes with a quote doubled.
std::string shownValue(std::string_view value, bool quoted) {
    return quoted ? doubleQuoted(value) : std::string(value);
}

// The key cells of a row, each after its length, as one text.
void appendKeyPart(std::string& key, std::string_view cell) {
    const auto length = static_cast<std::uint32_t>(cell.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(cell);
}

// The rows of one relation by the hash of their key cells: one flat open-addressing table,
// kept at most half full, whose slots hold the upper half of a key's hash and its row + 1 (0:
// empty). A hash match is settled by comparing the key texts.
struct KeyIndex {
    std::vector<std::size_t> columns;
    std::size_t rowsIndexed = 0;
    std::vector<std::uint64_t> slots;

    std::string keyOf(const Relation& relation, std::size_t row) const {
        std::string key;
        for (const std::size_t c : columns) appendKeyPart(key, relation.cell(row, c));
        return key;
    }
    static std::uint64_t tagOf(std::uint64_t hash) { return hash >> 32; }
    void place(std::uint64_t hash, std::size_t row) {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = (tagOf(hash) << 32) | (static_cast<std::uint64_t>(row) + 1);
    }
    void grow(const Relation& relation, std::size_t rows) {
        if (2 * rows <= slots.size()) return;
        std::size_t size = 64;
        while (size < 2 * rows) size *= 2;
        if (size <= slots.size()) return;
        slots.assign(size, 0);
        for (std::size_t row = 0; row < rowsIndexed; ++row) place(hashBytes(keyOf(relation, row)), row);
    }
    // Takes in the rows added since it last looked.
    void catchUp(const Relation& relation) {
        if (relation.rowCount() < rowsIndexed ||
            static_cast<std::uint64_t>(relation.rowCount()) >= (std::uint64_t{1} << 32)) {
            slots.clear();
            rowsIndexed = 0;
        }
        grow(relation, relation.rowCount() + 1);
        for (; rowsIndexed < relation.rowCount(); ++rowsIndexed)
            place(hashBytes(keyOf(relation, rowsIndexed)), rowsIndexed);
    }
    bool holds(const Relation& relation, std::string_view key) const {
        const std::uint64_t hash = hashBytes(key);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask; slots[at] != 0; at = (at + 1) & mask) {
            if ((slots[at] >> 32) != tagOf(hash)) continue;
            const std::size_t row = static_cast<std::size_t>(slots[at] & 0xffffffffu) - 1;
            if (keyOf(relation, row) == key) return true;
        }
        return false;
    }
};

// Per relation id of the engine `indexedEngine`; an index of a relation that is gone is never
// looked at again, and those of an engine that is gone (the web page's New session, each input
// of the fuzzer) are dropped when another engine inserts.
std::unordered_map<std::uint64_t, std::unique_ptr<KeyIndex>> indexes;
std::uint64_t indexedEngine = 0;

std::vector<std::size_t> keyColumns(const Relation& relation) {
    std::vector<std::size_t> columns;
    const std::vector<Attribute>& attributes = relation.attributesRef();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].isKey()) columns.push_back(i);
    }
    return columns;
}

// A relation keeps its columns, and their key marks, while it lives under its id.
KeyIndex& indexFor(std::uint64_t id, const Relation& relation) {
    std::unique_ptr<KeyIndex>& index = indexes[id];
    if (!index) {
        index = std::make_unique<KeyIndex>();
        index->columns = keyColumns(relation);
    }
    index->catchUp(relation);
    return *index;
}

// "sid = 22" or "(sid, bid) = (22, 101)".
std::string keyText(const Relation& relation, const std::vector<std::size_t>& columns, const InsertRows& rows,
                    std::size_t row, bool fromRelation) {
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            names += ", ";
            values += ", ";
        }
        names += writtenName(relation.attributesRef()[columns[i]].nameRef());
        const std::size_t cell = row * rows.width + columns[i];
        values += shownValue(rows.cells[cell], fromRelation || (!rows.quoted.empty() && rows.quoted[cell]));
    }
    if (columns.size() == 1) return names + " = " + values;
    return "(" + names + ") = (" + values + ")";
}

// The length n of a column displayed as VARCHAR(n), or 0.
std::size_t varcharLength(const Attribute& column) {
    const std::string& type = column.typeRef();
    if (type == "VARCHAR")
        return column.getVarcharSize() > 0 ? static_cast<std::size_t>(column.getVarcharSize()) : 0;
    // A type written with its length, as the sample relations have it.
    const std::string_view prefix = "VARCHAR(";
    if (type.size() <= prefix.size() + 1 || type.compare(0, prefix.size(), prefix) != 0 || type.back() != ')')
        return 0;
    const std::string digits = type.substr(prefix.size(), type.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::stoul(digits));
}

// Why the rows cannot go into the relation (message empty: they can), and the cell it is about.
InsertRefusal refusal(const Relation& relation, std::uint64_t id, const InsertRows& rows, bool fromRelation) {
    const std::vector<Attribute>& columns = relation.attributesRef();
    const auto name = [&relation] { return writtenName(relation.nameRef()); };
    if (rows.width != columns.size()) {
        if (fromRelation) {
            return {"Failure to insert: the rows have " + std::to_string(rows.width) + " columns and " +
                        name() + " has " + std::to_string(columns.size()) + ".\n",
                    InsertRefusal::kNoCell};
        }
        return {std::string("Syntax error! ") + (rows.width < columns.size() ? "Too few" : "Too many") +
                    " values trying to be inserted. Insert " + std::to_string(columns.size()) + " values.\n",
                rows.width > columns.size() ? columns.size() : InsertRefusal::kNoCell};
    }
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t at = row * rows.width + c;
            const std::string_view value = rows.cells[at];
            const bool quoted = fromRelation || (!rows.quoted.empty() && rows.quoted[at]);
            const Attribute& column = columns[c];
            const auto where = [&] { return "column " + writtenName(column.nameRef()) + " of " + name(); };
            if (column.typeRef() == "INTEGER") {
                if (!rows.quoted.empty() && rows.quoted[at])
                    return {"Failure to insert: " + where() + " takes integers only, and " +
                                shownValue(value, true) + " is quoted.\n",
                            at};
                if (!isDecimalInteger(value))
                    return {"Failure to insert: " + where() + " takes integers only, and " +
                                shownValue(value, quoted) + " is not one.\n",
                            at};
                continue;
            }
            const std::size_t length = varcharLength(column);
            if (length > 0 && value.size() > length) {
                return {"Failure to insert: " + where() + " takes at most " + std::to_string(length) +
                            " bytes, and " + shownValue(value, quoted) + " has " +
                            std::to_string(value.size()) + ".\n",
                        at};
            }
        }
    }
    const std::vector<Attribute>& attributes = relation.attributesRef();
    if (std::none_of(attributes.begin(), attributes.end(), [](const Attribute& a) { return a.isKey(); }))
        return {};
    KeyIndex& index = indexFor(id, relation);
    const std::vector<std::size_t>& keys = index.columns;
    std::unordered_set<std::string> inserted;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        std::string key;
        for (const std::size_t c : keys) appendKeyPart(key, rows.cells[row * rows.width + c]);
        if (index.holds(relation, key))
            return {"Failure to insert: " + name() + " already has a row with the key " +
                        keyText(relation, keys, rows, row, fromRelation) + ".\n",
                    row * rows.width + keys.front()};
        if (rows.rowCount() > 1 && !inserted.insert(std::move(key)).second)
            return {"Failure to insert: two of the rows have the key " +
                        keyText(relation, keys, rows, row, fromRelation) + ".\n",
                    row * rows.width + keys.front()};
    }
    return {};
}

}  // namespace

bool insertChecked(std::string_view name, const InsertRows& rows, bool fromRelation, DBEngine& engine,
                   InsertRefusal& why) {
    if (engine.instance() != indexedEngine) {
        indexes.clear();
        indexedEngine = engine.instance();
    }
    std::vector<std::uint64_t> ids;
    const std::vector<Relation*> targets = engine.relationsNamed(name, &ids);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        why = refusal(*targets[i], ids[i], rows, fromRelation);
        if (!why.message.empty()) return false;
    }
    std::vector<std::size_t> before;
    before.reserve(targets.size());
    for (const Relation* target : targets) before.push_back(target->rowCount());
    std::vector<std::string_view> row(rows.width);
    try {
        for (std::size_t r = 0; r < rows.rowCount(); ++r) {
            for (std::size_t c = 0; c < rows.width; ++c) row[c] = rows.cells[r * rows.width + c];
            for (Relation* target : targets) target->insertRow(row);
        }
    } catch (...) {
        // All or nothing: the rows that went in come out again.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            while (targets[i]->rowCount() > before[i]) targets[i]->removeLastRow();
        }
        throw;
    }
    return true;
}

#include "ExtendedInsert.h"

#include <algorithm>
#include <cstdint>
#include <deque>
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

// Per relation id; an index of a relation that is gone is never looked at again.
std::unordered_map<std::uint64_t, std::unique_ptr<KeyIndex>> indexes;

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
            const std::string& value = rows.cells[at];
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

namespace {

bool plainBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Characters that end a plain word, or that the one-row form leaves to the general reading.
bool endsPlainWord(char c) {
    return plainBlank(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '"' || c == '=' ||
           c == '!' || c == '<' || c == '>';
}

// Reads the one-row INSERT form word by word, as the extended grammar splits words, for the
// words it can take: plain words without an operator inside, quoted values, ( , ) and ;.
class PlainRowReader {
public:
    explicit PlainRowReader(std::string_view statement) : text(statement) {}

    void skipBlanks() {
        while (at < text.size() && plainBlank(text[at])) ++at;
    }
    bool symbol(char c) {
        skipBlanks();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    // A plain word, or an empty view.
    std::string_view plain() {
        skipBlanks();
        const std::size_t start = at;
        while (at < text.size() && !endsPlainWord(text[at])) ++at;
        const std::string_view word = text.substr(start, at - start);
        // "->" is a word of its own.
        if (word.find("->") != std::string_view::npos) return {};
        return word;
    }
    bool keyword(std::string_view word) { return plain() == word; }
    // A value: a plain word, or a quoted one whose text goes into `scratch` when a doubled quote
    // is in it. False when none stands here.
    bool value(std::string_view& cell, bool& quoted, std::string& scratch) {
        skipBlanks();
        if (at < text.size() && text[at] == '"') {
            const std::size_t start = at + 1;
            std::size_t close = text.find('"', start);
            if (close == std::string_view::npos) return false;
            if (close + 1 < text.size() && text[close + 1] == '"') {
                // A quote doubled: the text is put together.
                scratch.clear();
                std::size_t from = start;
                for (;;) {
                    scratch.append(text.substr(from, close - from));
                    if (close + 1 < text.size() && text[close + 1] == '"') {
                        scratch += '"';
                        from = close + 2;
                        close = text.find('"', from);
                        if (close == std::string_view::npos) return false;
                        continue;
                    }
                    break;
                }
                cell = scratch;
            } else {
                cell = text.substr(start, close - start);
            }
            at = close + 1;
            quoted = true;
            return true;
        }
        cell = plain();
        quoted = false;
        return !cell.empty();
    }
    bool atEnd() {
        skipBlanks();
        return at == text.size();
    }

private:
    std::string_view text;
    std::size_t at = 0;
};

// Whether the row fits the relation by every rule refusal() holds it to.
bool rowFits(const Relation& relation, std::uint64_t id, const std::vector<std::string_view>& row,
             const std::vector<bool>& quoted, std::string& key) {
    const std::vector<Attribute>& columns = relation.attributesRef();
    if (row.size() != columns.size()) return false;
    bool keyed = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Attribute& column = columns[c];
        keyed = keyed || column.isKey();
        if (column.typeRef() == "INTEGER") {
            if (quoted[c] || !isDecimalInteger(row[c])) return false;
            continue;
        }
        const std::size_t length = varcharLength(column);
        if (length > 0 && row[c].size() > length) return false;
    }
    if (!keyed) return true;
    KeyIndex& index = indexFor(id, relation);
    key.clear();
    for (const std::size_t c : index.columns) appendKeyPart(key, row[c]);
    return !index.holds(relation, key);
}

}  // namespace

bool insertPlainRow(std::string_view statement, DBEngine& engine) {
    PlainRowReader reader(statement);
    if (!reader.keyword("INSERT") || !reader.keyword("INTO")) return false;
    const std::string_view name = reader.plain();
    if (name.empty() || isReservedWord(name) || name == "+" || name == "-" || name == "*" || name == "/")
        return false;
    if (!reader.keyword("VALUES") || !reader.keyword("FROM") || !reader.symbol('(')) return false;
    // The words of the row are read into lists kept from one statement to the next.
    static std::vector<std::string_view> row;
    static std::vector<bool> quoted;
    // A deque, so that the views of the texts made so far stay valid as it grows.
    static std::deque<std::string> doubled;
    static std::string key;
    // Lists grown by a long row are given back.
    constexpr std::size_t kCellsKept = 1024;
    if (row.capacity() > kCellsKept || doubled.size() > kCellsKept) {
        std::vector<std::string_view>().swap(row);
        std::vector<bool>().swap(quoted);
        std::deque<std::string>().swap(doubled);
    }
    row.clear();
    quoted.clear();
    std::size_t scratchUsed = 0;
    for (;;) {
        if (doubled.size() == scratchUsed) doubled.emplace_back();
        std::string_view cell;
        bool isQuoted = false;
        if (!reader.value(cell, isQuoted, doubled[scratchUsed])) return false;
        if (cell.data() == doubled[scratchUsed].data()) ++scratchUsed;
        row.push_back(cell);
        quoted.push_back(isQuoted);
        if (reader.symbol(')')) break;
        if (!reader.symbol(',')) return false;
    }
    if (!reader.symbol(';') || !reader.atEnd()) return false;
    std::vector<std::uint64_t> ids;
    const std::vector<Relation*> targets = engine.relationsNamed(name, &ids);
    if (targets.empty()) return false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!rowFits(*targets[i], ids[i], row, quoted, key)) return false;
    }
    std::size_t done = 0;
    try {
        for (; done < targets.size(); ++done) targets[done]->insertRow(row);
    } catch (...) {
        // All or nothing.
        for (std::size_t i = 0; i < done; ++i) targets[i]->removeLastRow();
        throw;
    }
    return true;
}

bool insertChecked(std::string_view name, const InsertRows& rows, bool fromRelation, DBEngine& engine,
                   InsertRefusal& why) {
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

#include "ImportExport.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Condition.h"
#include "Csv.h"
#include "DbFile.h"
#include "Interrupt.h"
#include "ShowOutput.h"
#include "SizeEstimate.h"

namespace {

// FILE "-": the records are the lines that follow the command's own, up to kRecordsEnd.
constexpr std::string_view kFollowingLines = "-";
constexpr std::string_view kRecordsEnd = "\\.";
constexpr std::string_view kEntryStart = ".import - ";
// The rows are gathered in relations of at most this many rows each, so that moving them into
// the relation they make gives back each one's memory as it goes.
constexpr std::size_t kBatchRows = std::size_t{1} << 14;
const char* const kNoMemory = "the rows do not fit in memory";

std::string plural(std::size_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// The words after the command, without a final ";".
std::size_t argumentCount(TokenCursor arguments) {
    std::size_t count = arguments.remaining();
    if (count > 0 && arguments.peekAt(count - 1) == ";") --count;
    return count;
}

// The line that ends the records of `.import -`, with or without a CR before its line end.
bool endsRecords(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line == kRecordsEnd;
}

// Why an import failed: the line where the record begins, or 0 for the input as a whole. A
// failure for memory holds no text of its own, so that making it needs none.
struct Failure {
    std::size_t line = 0;
    std::string reason;
    bool noMemory = false;
};

// The relations named `name` that take the rows of an import into an existing relation: each
// one with that many columns, as DBEngine::insertRow puts a row into them. Rows are added to
// them in place and given back when the import cannot be completed.
std::vector<Relation*> takers(DBEngine& engine, std::string_view name, std::size_t columns) {
    std::vector<Relation*> found;
    for (Relation* relation : engine.relationsNamed(name)) {
        if (relation->attributesRef().size() == columns) found.push_back(relation);
    }
    return found;
}

// The rows of one import, checked record by record and gathered apart from the catalogue
// until the last record is read; then commit puts them in and logs the import.
class Import {
public:
    Import(const DBEngine& catalogue, std::string_view relationName)
        : engine(catalogue), name(relationName) {}

    // Takes the header or the next row; false once the import has failed.
    bool take(const std::vector<std::string_view>& fields, std::size_t line) {
        if (failure) return false;
        return names.empty() ? takeHeader(fields, line) : takeRow(fields, line);
    }
    // The first failure stands.
    void fail(std::size_t line, std::string reason) {
        if (!failure) failure = Failure{line, std::move(reason), false};
    }
    // Fails for memory, giving back the rows gathered.
    void failForMemory() {
        std::vector<Relation>().swap(batches);
        if (!failure) failure = Failure{0, std::string(), true};
    }
    std::optional<Failure> takeFailure() { return std::move(failure); }
    std::size_t rowCount() const { return rows; }

    // Adds the rows to the catalogue and the import to the command log, or fails changing
    // neither. Out of memory: throws, changing neither.
    void commit(DBEngine& target);

private:
    bool takeHeader(const std::vector<std::string_view>& fields, std::size_t line);
    bool takeRow(const std::vector<std::string_view>& fields, std::size_t line);
    // The command log's entry: the `.import -` line, the records `append` appends and the end
    // line.
    void commitNew(DBEngine& target);
    void commitExisting(DBEngine& target);

    const DBEngine& engine;
    std::string name;
    std::vector<std::string> names;
    const Relation* existing = nullptr;
    std::vector<bool> integerOnly;  // an existing relation's INTEGER columns
    std::vector<bool> allIntegers;  // a new relation's columns with only decimal integers so far
    std::vector<std::size_t> longest;
    std::optional<Relation> shape;  // a relation of as many columns, without rows
    std::vector<Relation> batches;
    std::size_t rows = 0;
    std::optional<Failure> failure;
};

bool Import::takeHeader(const std::vector<std::string_view>& fields, std::size_t line) {
    std::unordered_set<std::string_view> seen;
    for (const std::string_view field : fields) {
        if (field.empty()) {
            fail(line, "a column without a name");
            return false;
        }
        if (!seen.insert(field).second) {
            fail(line, "two columns named " + std::string(field));
            return false;
        }
    }
    names.assign(fields.begin(), fields.end());
    existing = engine.findRelation(name);
    if (existing != nullptr) {
        const std::vector<Attribute>& declared = existing->attributesRef();
        bool same = declared.size() == names.size();
        for (std::size_t i = 0; same && i < names.size(); ++i) same = declared[i].nameRef() == names[i];
        if (!same) {
            fail(line, "the header does not name the columns of " + name + " in order");
            return false;
        }
        // The rule of INSERT: only an INTEGER column is particular about its values.
        for (const Attribute& column : declared) integerOnly.push_back(column.typeRef() == "INTEGER");
        shape = existing->withoutRows(std::string());
    } else {
        allIntegers.assign(names.size(), true);
        longest.assign(names.size(), 0);
        std::vector<Attribute> columns;
        for (const std::string& column : names) columns.emplace_back(column, "VARCHAR", false, 1);
        shape = Relation(std::string(), std::move(columns));
    }
    return true;
}

bool Import::takeRow(const std::vector<std::string_view>& fields, std::size_t line) {
    if (fields.size() != names.size()) {
        fail(line, plural(fields.size(), "field") + " where the header has " + std::to_string(names.size()));
        return false;
    }
    if (existing != nullptr) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (integerOnly[i] && !isDecimalInteger(fields[i])) {
                fail(line, "column " + names[i] + " takes only integers");
                return false;
            }
        }
    } else {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (allIntegers[i] && !isDecimalInteger(fields[i])) allIntegers[i] = false;
            longest[i] = std::max(longest[i], fields[i].size());
        }
    }
    if (batches.empty() || batches.back().rowCount() == kBatchRows) batches.push_back(*shape);
    batches.back().insertRow(fields);
    ++rows;
    return true;
}

void Import::commit(DBEngine& target) {
    if (failure) return;
    if (names.empty()) return fail(0, "no header record");
    if (existing == nullptr) {
        commitNew(target);
    } else {
        commitExisting(target);
    }
}

void Import::commitNew(DBEngine& target) {
    std::vector<Attribute> columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (rows > 0 && allIntegers[i]) {
            columns.emplace_back(names[i], "INTEGER", false, 0);
        } else {
            const std::size_t length = std::clamp<std::size_t>(longest[i], 1, INT_MAX);
            columns.emplace_back(names[i], "VARCHAR", false, static_cast<int>(length));
        }
    }
    Relation made(name, std::move(columns));
    for (Relation& batch : batches) {
        made.appendRowsFrom(batch);
        batch = Relation(std::string());
    }
    std::vector<Relation>().swap(batches);
    // The log keeps the rows as the relation shares them, and writes them out when it is read.
    const Relation rowsKept = made;
    const std::string start = std::string(kEntryStart) + name + "\n";
    target.createTable(std::move(made));
    try {
        target.storeWrittenLater([start, rowsKept](const std::function<bool(std::string_view)>& put) {
            return put(start) && writeRelationCsv(rowsKept, true, put) && put(kRecordsEnd);
        });
    } catch (...) {
        // The name was no relation's before: only the one just added bears it.
        target.deleteRelation(name);
        throw;
    }
}

void Import::commitExisting(DBEngine& target) {
    const std::vector<Relation*> relations = takers(target, name, names.size());
    long double bytes = 0;
    for (const Relation& batch : batches) bytes += batch.rowsRef().encodedBytes();
    const long double copies = static_cast<long double>(relations.size());
    if (!encodedRowsFit(copies * static_cast<long double>(rows), copies * bytes)) return failForMemory();

    std::string start = std::string(kEntryStart) + name + "\n";
    {
        const std::vector<std::string_view> header(names.begin(), names.end());
        appendCsvRecord(start, header.data(), header.size());
    }
    const std::vector<Relation> rowsKept = batches;

    std::vector<std::size_t> added(relations.size(), 0);
    try {
        for (std::size_t r = 0; r < relations.size(); ++r) {
            for (const Relation& batch : batches) {
                for (std::size_t row = 0; row < batch.rowCount(); ++row) {
                    relations[r]->appendRowFrom(batch, row);
                    ++added[r];
                }
            }
        }
        target.storeWrittenLater([start, rowsKept](const std::function<bool(std::string_view)>& put) {
            if (!put(start)) return false;
            for (const Relation& batch : rowsKept) {
                if (!writeRelationCsv(batch, false, put)) return false;
            }
            return put(kRecordsEnd);
        });
    } catch (...) {
        for (std::size_t r = 0; r < relations.size(); ++r) {
            for (; added[r] > 0; --added[r]) relations[r]->removeLastRow();
        }
        throw;
    }
}

// A reader that stopped: its reason, unless the import's own failure stopped it.
void readerStopped(Import& import, const CsvReader& reader) {
    if (reader.error() == CsvError::NoMemory) return import.failForMemory();
    if (reader.error() != CsvError::Stopped) import.fail(reader.errorLine(), csvErrorText(reader.error()));
}

std::string unreadable() { return "could not read the file (" + lastDatabaseFileError() + ")"; }

void readFile(Import& import, CsvReader& reader, const std::string& file) {
    DatabaseFileReader input;
    if (!input.open(file)) return import.fail(0, unreadable());
    std::string piece;
    for (;;) {
        if (interruptPending()) return import.fail(0, "interrupted");
        switch (input.next(piece)) {
            case DatabaseFileReader::Piece::Data:
                if (!reader.read(piece)) return readerStopped(import, reader);
                break;
            case DatabaseFileReader::Piece::End:
                if (!reader.finish()) readerStopped(import, reader);
                return;
            case DatabaseFileReader::Piece::Failed:
                return import.fail(0, unreadable());
            case DatabaseFileReader::Piece::Changed:
                return import.fail(0, "the file changed while it was read");
        }
    }
}

// The records of `.import -`: every line up to the end line is taken, also after a failure,
// so that none of them runs as a statement; the reader goes on past a record that fails.
// Up to a quote out of place (or the end of memory) it knows which lines lie inside quotes;
// after one, the first end line ends the records.
void readFollowingLines(Import& import, CsvReader& reader, DBEngine& engine) {
    bool lost = false;
    std::string line;
    for (;;) {
        try {
            if (!engine.takeFollowingLine(line)) break;
            if (endsRecords(line) && (lost || reader.betweenRecords())) {
                if (!lost && !reader.finish()) readerStopped(import, reader);
                return;
            }
            if (!lost && !reader.readLine(line)) {
                readerStopped(import, reader);
                lost = true;
            }
        } catch (const std::bad_alloc&) {
            import.failForMemory();
            lost = true;
        } catch (const std::length_error&) {
            import.failForMemory();
            lost = true;
        }
    }
    import.fail(0, "no line \\. ends the records");
}

// Takes the lines after the command's own up to the first end line, for an import that
// could not read them.
void skipFollowingLines(DBEngine& engine) {
    try {
        std::string line;
        while (engine.takeFollowingLine(line) && !endsRecords(line)) {
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

}  // namespace

void importCommand(const CommandCall& call) {
    if (argumentCount(call.arguments) != 2) return reportCommandUsage(call, "a file, or -, and a name");
    const std::string_view file = call.arguments.peekAt(0);
    const std::string_view name = call.arguments.peekAt(1);
    const bool following = file == kFollowingLines;
    // Whether lines of `.import -` may be left to take.
    bool linesLeft = following;
    std::optional<Failure> failure;
    std::size_t rows = 0;
    try {
        Import import(call.engine, name);
        CsvReader reader([&](const std::vector<std::string_view>& fields, std::size_t line) {
            return import.take(fields, line) || following;
        });
        if (following) {
            readFollowingLines(import, reader, call.engine);
            linesLeft = false;
        } else {
            readFile(import, reader, std::string(file));
        }
        try {
            import.commit(call.engine);
        } catch (const std::bad_alloc&) {
            import.failForMemory();
        } catch (const std::length_error&) {
            import.failForMemory();
        }
        failure = import.takeFailure();
        rows = import.rowCount();
    } catch (const std::bad_alloc&) {
        failure = Failure{0, std::string(), true};
    } catch (const std::length_error&) {
        failure = Failure{0, std::string(), true};
    }
    if (linesLeft) skipFollowingLines(call.engine);
    if (failure) {
        std::cout << "Failure to import: " << file;
        if (failure->line > 0) std::cout << " line " << failure->line;
        std::cout << ": " << (failure->noMemory ? std::string_view(kNoMemory) : failure->reason) << ".\n";
        return;
    }
    std::cout << "Imported " << rows << (rows == 1 ? " row" : " rows") << " into " << name << ".\n";
}

void exportCommand(const CommandCall& call) {
    if (argumentCount(call.arguments) != 2) return reportCommandUsage(call, "a name and a file");
    const std::string_view name = call.arguments.peekAt(0);
    const std::string_view file = call.arguments.peekAt(1);
    // Nothing is written after output that was lost: a write of standard output that fails
    // ends the run here, before the file is touched.
    std::cout.flush();
    if (!std::cout.good()) return;
    const Relation* relation = call.engine.findRelation(name);
    if (relation == nullptr) {
        std::cout << "Failure to export: " << file << ": no relation is named " << name << ".\n";
        return;
    }
    bool noMemory = false;
    // Nothing is thrown through the writer, which then removes its temporary file.
    const FileContent content = [&](const std::function<bool(std::string_view)>& put) {
        try {
            return writeRelationCsv(*relation, true, put);
        } catch (const std::bad_alloc&) {
            noMemory = true;
        } catch (const std::length_error&) {
            noMemory = true;
        }
        return false;
    };
    bool written = false;
    try {
        written = writeDatabaseFileInPieces(std::string(file), content);
    } catch (const std::bad_alloc&) {
        noMemory = true;
    } catch (const std::length_error&) {
        noMemory = true;
    }
    if (!written) {
        std::cout << "Failure to export: " << file << ": ";
        if (noMemory) {
            std::cout << "not enough memory to write it.\n";
        } else {
            std::cout << "could not write the file (" << lastDatabaseFileError() << ").\n";
        }
        return;
    }
    const std::size_t rows = relation->rowCount();
    std::cout << "Exported " << rows << (rows == 1 ? " row" : " rows") << " to " << file << ".\n";
}

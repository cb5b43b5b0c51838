#include "Csv.h"

#include <csv.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "MemoryBudget.h"

namespace {

// libcsv trims blanks from fields without quotes unless told that no character is a blank.
int noBlanks(unsigned char) { return 0; }

// libcsv grows its field buffer by this much at a time, and never past the memory budget.
constexpr std::size_t kFieldGrowth = std::size_t{1} << 16;

void* budgetedRealloc(void* block, std::size_t size) {
    const std::optional<std::size_t> left = memoryBudgetLeft();
    if (left && size > *left) return nullptr;
    return std::realloc(block, size);
}

// libcsv's state between records.
constexpr int kRowNotBegun = 0;

}  // namespace

const char* csvErrorText(CsvError error) {
    switch (error) {
        case CsvError::None:
            return "no error";
        case CsvError::QuoteOutOfPlace:
            return "a quote out of place";
        case CsvError::QuoteNotClosed:
            return "a quoted field does not end";
        case CsvError::NoMemory:
            return "a field does not fit in memory";
        case CsvError::Stopped:
            return "stopped";
    }
    return "no error";
}

CsvReader::CsvReader(Sink recordSink) : parser(std::make_unique<csv_parser>()), sink(std::move(recordSink)) {
    csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI);
    csv_set_space_func(parser.get(), noBlanks);
    csv_set_realloc_func(parser.get(), budgetedRealloc);
    csv_set_blk_size(parser.get(), kFieldGrowth);
}

CsvReader::~CsvReader() { csv_free(parser.get()); }

void CsvReader::stop(CsvError error) {
    if (stoppedBy != CsvError::None) return;
    stoppedBy = error;
    stoppedAt = recordLine;
}

// libcsv calls back from C: nothing may be thrown through it, so what is thrown here waits
// in `thrown` until csv_parse returns.
void CsvReader::fieldEnds(void* bytes, std::size_t size, void* data) {
    CsvReader& reader = *static_cast<CsvReader*>(data);
    if (reader.stoppedBy != CsvError::None || reader.thrown) return;
    try {
        reader.text.append(static_cast<const char*>(bytes), size);
        reader.ends.push_back(reader.text.size());
    } catch (...) {
        reader.thrown = std::current_exception();
    }
}

void CsvReader::recordEnds(int, void* data) {
    CsvReader& reader = *static_cast<CsvReader*>(data);
    if (reader.stoppedBy != CsvError::None || reader.thrown) return;
    try {
        reader.fields.clear();
        std::size_t start = 0;
        for (const std::size_t end : reader.ends) {
            reader.fields.emplace_back(reader.text.data() + start, end - start);
            start = end;
        }
        if (!reader.sink(reader.fields, reader.recordLine)) reader.stop(CsvError::Stopped);
    } catch (...) {
        reader.thrown = std::current_exception();
    }
    reader.text.clear();
    reader.ends.clear();
}

void CsvReader::parse(std::string_view piece) {
    const std::size_t parsed =
        csv_parse(parser.get(), piece.data(), piece.size(), fieldEnds, recordEnds, this);
    if (thrown) {
        stop(CsvError::Stopped);
        std::rethrow_exception(std::exchange(thrown, nullptr));
    }
    if (parsed < piece.size()) {
        stop(csv_error(parser.get()) == CSV_EPARSE ? CsvError::QuoteOutOfPlace : CsvError::NoMemory);
    }
}

bool CsvReader::read(std::string_view piece) {
    bytes += piece.size();
    // Fed a line at a time, so that every record knows the line it begins on.
    while (!piece.empty() && stoppedBy == CsvError::None) {
        if (atLineStart) {
            ++lines;
            if (betweenRecords()) recordLine = lines;
            atLineStart = false;
        }
        const void* lineEnd = std::memchr(piece.data(), '\n', piece.size());
        const std::size_t length =
            lineEnd == nullptr ? piece.size() : static_cast<const char*>(lineEnd) - piece.data() + 1;
        parse(piece.substr(0, length));
        if (lineEnd != nullptr) atLineStart = true;
        piece.remove_prefix(length);
    }
    return stoppedBy == CsvError::None;
}

bool CsvReader::readLine(std::string_view line) { return read(line) && read("\n"); }

bool CsvReader::finish() {
    if (stoppedBy != CsvError::None) return false;
    if (csv_fini(parser.get(), fieldEnds, recordEnds, this) != 0) stop(CsvError::QuoteNotClosed);
    if (thrown) {
        stop(CsvError::Stopped);
        std::rethrow_exception(std::exchange(thrown, nullptr));
    }
    return stoppedBy == CsvError::None;
}

bool CsvReader::betweenRecords() const { return parser->pstate == kRowNotBegun && ends.empty(); }

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// Whether a field must be quoted: it holds a comma, a quote, a CR or an LF. Without
// branches and counted in bytes, so that the compiler tests many bytes at once; an LF or a
// CR is a byte of '\n' .. '\r' other than '\v' and '\f', as the plain test of the two is
// made a bit mask, which no vector holds.
bool needsQuotes(std::string_view field) {
    unsigned char found = 0;
    for (const char byte : field) {
        const unsigned char c = static_cast<unsigned char>(byte);
        const bool lineEnd =
            static_cast<unsigned char>(c - '\n') <= 3 && static_cast<unsigned char>(c - '\v') > 1;
        found |= static_cast<unsigned char>((c == ',') | (c == '"') | lineEnd);
    }
    return found != 0;
}

// The field in double quotes, every quote doubled. csv_write does the same a byte at a time,
// several times slower: the log entry of an import and an export write every field of it.
void appendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (;;) {
        const void* quote = std::memchr(field.data(), '"', field.size());
        if (quote == nullptr) break;
        const std::size_t through =
            static_cast<std::size_t>(static_cast<const char*>(quote) - field.data()) + 1;
        out.append(field.data(), through);
        out += '"';
        field.remove_prefix(through);
    }
    out.append(field);
    out += '"';
}

// A record of one field that would read back as an empty line or as the end of records.
bool quotedAlone(const std::string_view* fields, std::size_t count) {
    return count == 1 && (fields[0].empty() || fields[0] == "\\.");
}

}  // namespace

void appendCsvField(std::string& out, std::string_view field) {
    if (needsQuotes(field)) {
        appendQuoted(out, field);
    } else {
        out.append(field);
    }
}

void appendCsvFields(std::string& out, const std::string_view* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        appendCsvField(out, fields[i]);
    }
}

void appendCsvRecord(std::string& out, const std::string_view* fields, std::size_t count) {
    if (quotedAlone(fields, count)) {
        appendQuoted(out, fields[0]);
    } else {
        appendCsvFields(out, fields, count);
    }
    out += '\n';
}

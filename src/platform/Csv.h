// Csv: records of comma-separated values, read and written as RFC 4180 has them. A CsvReader,
// over libcsv's parser, is handed a text in pieces of any size, or line by line, and hands
// each record it completes to its sink: the fields as byte strings (views valid during the
// call) and the line where the record begins. Fields in double quotes may hold commas,
// doubled quotes and line ends; lines end in LF or CRLF; blanks are kept as they are; an
// empty line is no record. A quote out of place stops the reader with its reason. The
// writers quote a field only when it needs it, and end every record with LF.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct csv_parser;

// Why a CsvReader stopped.
enum class CsvError {
    None,
    QuoteOutOfPlace,  // a quote inside a field without quotes, or text after a closing quote
    QuoteNotClosed,   // the text ended inside a quoted field
    NoMemory,         // a field too long for memory
    Stopped,          // the sink asked to stop
};

// The reason for an error, as a short phrase: "a quote out of place", ...
const char* csvErrorText(CsvError error);

class CsvReader {
public:
    // Takes one record; returns false to stop the reader.
    using Sink = std::function<bool(const std::vector<std::string_view>& fields, std::size_t line)>;

    explicit CsvReader(Sink sink);
    ~CsvReader();
    // A reader holds a parser and the record it builds: it is never copied.
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads the next piece of the text. False once the reader has stopped. What the sink
    // throws comes out of here, the reader stopped.
    bool read(std::string_view piece);
    // Reads one line given without its line end.
    bool readLine(std::string_view line);
    // Ends the text: a last record without a line end is handed on. False once the reader
    // has stopped, or when the text ends inside a quoted field.
    bool finish();

    // Whether the text read so far ends between two records: not inside a record, and so
    // not inside a quoted field.
    bool betweenRecords() const;
    CsvError error() const { return stoppedBy; }
    // The line where the record being read when the reader stopped begins.
    std::size_t errorLine() const { return stoppedAt; }
    // The lines begun so far, and the bytes read.
    std::size_t lineCount() const { return lines; }
    std::size_t bytesRead() const { return bytes; }

private:
    static void fieldEnds(void* bytes, std::size_t size, void* reader);
    static void recordEnds(int terminator, void* reader);
    void parse(std::string_view text);
    void stop(CsvError error);

    std::unique_ptr<csv_parser> parser;
    Sink sink;
    std::string text;               // the fields of the record being read, back to back
    std::vector<std::size_t> ends;  // where each of its fields ends in `text`
    std::vector<std::string_view> fields;
    std::exception_ptr thrown;  // what the sink threw, until read passes it on
    CsvError stoppedBy = CsvError::None;
    std::size_t stoppedAt = 0;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    std::size_t recordLine = 0;  // the line where the record being read begins
    bool atLineStart = true;
};

// Appends the field: as it is, or, when it holds a comma, a quote, a CR or an LF, in double
// quotes with every quote doubled.
void appendCsvField(std::string& out, std::string_view field);
// Appends the fields as appendCsvField writes them, separated by commas, without a line end.
void appendCsvFields(std::string& out, const std::string_view* fields, std::size_t count);
// Appends a record: its fields separated by commas, then LF. A record of one field that is
// empty or "\." has that field quoted, so that it reads neither as an empty line nor as the
// line that ends the records of `.import -`.
void appendCsvRecord(std::string& out, const std::string_view* fields, std::size_t count);

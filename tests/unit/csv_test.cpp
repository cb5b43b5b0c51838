// The CSV reader and writers: records and the lines they begin on, however the text is cut
// into pieces; quotes out of place; quoting only where a field needs it; and random cells
// written and read back, no record line reading as the end of `.import -` records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Csv.h"
#include "test_support.h"

namespace {

// A record as the tests compare it: its fields and the line it begins on, counted from 1. Both
// must agree for two records to be equal.
struct Record {
    std::size_t line;
    std::vector<std::string> fields;
    bool operator==(const Record& other) const { return line == other.line && fields == other.fields; }
};

// Lets a failed comparison print records readably; the brackets make empty fields and blanks at
// the ends visible.
std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << "line " << record.line << ":";
    for (const std::string& field : record.fields) out << " [" << field << "]";
    return out;
}

// A reader that keeps every record it is handed.
struct Collector {
    std::vector<Record> records;
    // The sink captures this, so a Collector has to stay where it was made: a copy's reader would
    // still fill the first one's records. The fields arrive as views and are copied into strings,
    // so a kept record does not depend on the reader's buffer.
    CsvReader reader{[this](const std::vector<std::string_view>& fields, std::size_t line) {
        records.push_back(Record{line, std::vector<std::string>(fields.begin(), fields.end())});
        return true;
    }};
};

// The ways to cut one text into calls. Failure messages show them as 0, 1 and 2.
enum class Feed { Whole, ByteByByte, LineByLine };

// Reads the text fed one way; false when the reader stopped.
bool feed(Collector& collector, const std::string& text, Feed how) {
    CsvReader& reader = collector.reader;
    bool ok = true;
    if (how == Feed::Whole) ok = reader.read(text);
    if (how == Feed::ByteByByte) {
        // Single bytes put a cut inside every CRLF and every doubled quote, so the reader has to
        // carry its state from call to call.
        for (std::size_t i = 0; ok && i < text.size(); ++i) ok = reader.read(std::string_view(&text[i], 1));
    }
    if (how == Feed::LineByLine) {
        std::size_t start = 0;
        while (ok && start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                // A last line without a line end goes through read(), because readLine() would
                // count as having ended it.
                ok = reader.read(std::string_view(text).substr(start));
                break;
            }
            // The line is passed without its "\n" but with the "\r" of a CRLF, which the reader
            // has to deal with itself.
            ok = reader.readLine(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    }
    // finish() completes a last record that has no line end, and it is where a quote still open at
    // the end of the text is reported.
    return ok && reader.finish();
}

TEST(CsvReading, RecordsAndTheLinesTheyBeginOnWhateverThePieces) {
    const struct {
        const char* name;
        std::string text;
        std::vector<Record> records;
    } cases[] = {
        {"LF, a final line end", "a,b\nc,d\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"CRLF, no final line end", "a,b\r\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"quoted commas, quotes and line ends",
         "\"x,y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\nlast,1\n",
         {{1, {"x,y", "say \"hi\""}}, {2, {"two\nlines", "z"}}, {4, {"last", "1"}}}},
        {"CRLF inside quotes is kept", "\"a\r\nb\"\r\nc\r\n", {{1, {"a\r\nb"}}, {3, {"c"}}}},
        {"blanks are kept, empty fields are empty texts",
         " a , b ,\n,\n\"\"\n",
         {{1, {" a ", " b ", ""}}, {2, {"", ""}}, {3, {""}}}},
        {"an empty line is no record", "a\n\n\r\nb\n", {{1, {"a"}}, {4, {"b"}}}},
        {"a field of backslash and dot", "\\.\n\"\\.\"\n", {{1, {"\\."}}, {2, {"\\."}}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        for (const Feed how : {Feed::Whole, Feed::ByteByByte, Feed::LineByLine}) {
            Collector collector;
            EXPECT_TRUE(feed(collector, c.text, how)) << c.name;
            EXPECT_EQ(collector.records, c.records) << c.name << ", fed " << static_cast<int>(how);
            EXPECT_EQ(collector.reader.error(), CsvError::None) << c.name;
        }
    }
}

TEST(CsvReading, AMalformedRecordStopsTheReaderWithTheLineItBeginsOn) {
    const struct {
        std::string text;
        CsvError error;
        std::size_t line;
        std::size_t recordsBefore;
    } cases[] = {
        {"a,b\nc\"d,e\n", CsvError::QuoteOutOfPlace, 2, 1},
        {"a\n\"x\"y\n", CsvError::QuoteOutOfPlace, 2, 1},
        {"a\n\"x\" ,y\n", CsvError::QuoteOutOfPlace, 2, 1},
        {"a\nb\n\"multi\nline\"x\nnever\n", CsvError::QuoteOutOfPlace, 3, 2},
        {"a\n\"open\nmore\n", CsvError::QuoteNotClosed, 2, 1},
        {"\"open", CsvError::QuoteNotClosed, 1, 0},
    };
    for (const auto& c : cases) {
        for (const Feed how : {Feed::Whole, Feed::ByteByByte, Feed::LineByLine}) {
            Collector collector;
            EXPECT_FALSE(feed(collector, c.text, how)) << c.text;
            EXPECT_EQ(collector.reader.error(), c.error) << c.text;
            EXPECT_EQ(collector.reader.errorLine(), c.line) << c.text;
            EXPECT_EQ(collector.records.size(), c.recordsBefore) << c.text;
            EXPECT_FALSE(collector.reader.read("more,records\n")) << "a stopped reader reads no more";
        }
    }
    EXPECT_STREQ(csvErrorText(CsvError::QuoteOutOfPlace), "a quote out of place");
}

TEST(CsvReading, TheSinkStopsTheReaderOrThrowsThroughIt) {
    std::size_t seen = 0;
    // The first record makes seen 1 and goes on; the second makes it 2 and returns false, so "c"
    // is never handed over. The error line is then that of the refused record.
    CsvReader stopping([&](const std::vector<std::string_view>&, std::size_t) { return ++seen < 2; });
    EXPECT_FALSE(stopping.read("a\nb\nc\n"));
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(stopping.error(), CsvError::Stopped);
    EXPECT_EQ(stopping.errorLine(), 2u);
    EXPECT_FALSE(stopping.finish());

    CsvReader throwing([](const std::vector<std::string_view>& fields, std::size_t) -> bool {
        if (fields[0] == "bad") throw std::runtime_error("sink");
        return true;
    });
    EXPECT_TRUE(throwing.read("good\n"));
    EXPECT_THROW(throwing.read("bad\nafter\n"), std::runtime_error);
    // An exception from the sink leaves the reader stopped as well, so a caller who catches it
    // cannot read on by mistake.
    EXPECT_FALSE(throwing.read("again\n"));
}

TEST(CsvReading, BetweenRecordsOnlyOutsideQuotesAndRecords) {
    Collector collector;
    CsvReader& reader = collector.reader;
    EXPECT_TRUE(reader.betweenRecords());
    reader.readLine("a,\"open");
    EXPECT_FALSE(reader.betweenRecords());
    // Inside an open quote this line is part of the field and not an end mark, which is why a
    // caller has to ask betweenRecords() first.
    reader.readLine("\\.");
    EXPECT_FALSE(reader.betweenRecords());
    reader.readLine("closed\"");
    EXPECT_TRUE(reader.betweenRecords());
    // A piece without a line end leaves a record half read, even though no quote is open.
    reader.read("half");
    EXPECT_FALSE(reader.betweenRecords());
    reader.read(",way\n");
    EXPECT_TRUE(reader.betweenRecords());
    EXPECT_EQ(collector.records,
              (std::vector<Record>{{1, {"a", "open\n\\.\nclosed"}}, {4, {"half", "way"}}}));
    EXPECT_EQ(reader.lineCount(), 4u);
}

TEST(CsvWriting, AFieldIsQuotedOnlyWhenItNeedsIt) {
    // Commas, quotes and either line end character call for quotes; blanks and a NUL byte do not.
    // The NUL rows give their length of 8, as the literal would otherwise end at that byte.
    const std::pair<std::string, std::string> fields[] = {
        {"plain", "plain"},
        {"", ""},
        {" blanks kept ", " blanks kept "},
        {"\\.", "\\."},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& [field, written] : fields) {
        // The text already in out has to survive, because fields are appended one after another.
        std::string out = "x";
        appendCsvField(out, field);
        EXPECT_EQ(out, "x" + written) << field;
    }
    // Two records of a single cell are quoted although the field alone would not be: an empty cell
    // would leave an empty line, which reads as no record, and a lone "\." would read as the end
    // of the records. With a second cell neither can happen.
    const std::pair<std::vector<std::string_view>, std::string> records[] = {
        {{"a", "", "b,c"}, "a,,\"b,c\"\n"}, {{""}, "\"\"\n"},  {{"\\."}, "\"\\.\"\n"},
        {{"\\.", "x"}, "\\.,x\n"},          {{"", ""}, ",\n"}, {{}, "\n"},
    };
    for (const auto& [cells, written] : records) {
        std::string out;
        appendCsvRecord(out, cells.data(), cells.size());
        EXPECT_EQ(out, written);
    }
}

TEST(CsvRoundTrip, RandomCellsComeBackAndNoRecordLineReadsAsTheEnd) {
    // A fixed seed gives the same cells in every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        const std::size_t columns = 1 + random() % 4;
        std::vector<Record> written;
        std::string text;
        for (std::size_t rows = 1 + random() % 12; rows > 0; --rows) {
            // The record begins one line after all line ends written so far, those inside quoted
            // cells included.
            Record record{1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), {}};
            for (std::size_t c = 0; c < columns; ++c) record.fields.push_back(randomCsvCell(random));
            // The views point into the record's strings, so they are used before the record is
            // moved away below.
            const std::vector<std::string_view> cells(record.fields.begin(), record.fields.end());
            appendCsvRecord(text, cells.data(), cells.size());
            written.push_back(std::move(record));
        }
        // Read back in pieces of random sizes.
        Collector pieces;
        for (std::size_t at = 0; at < text.size();) {
            // Pieces of 1 to 7 bytes; substr() shortens the last one, and at may then pass the
            // end, which ends the loop.
            const std::size_t size = 1 + random() % 7;
            ASSERT_TRUE(pieces.reader.read(std::string_view(text).substr(at, size)));
            at += size;
        }
        ASSERT_TRUE(pieces.reader.finish());
        EXPECT_EQ(pieces.records, written) << text;

        // Line by line, as `.import -` reads: a line "\." outside quotes would end the records.
        Collector lines;
        std::size_t start = 0;
        while (start < text.size()) {
            // Each written record ends in a line end, so one is found for every start inside the
            // text.
            const std::size_t end = text.find('\n', start);
            const std::string_view line = std::string_view(text).substr(start, end - start);
            // Asked before the line is read, since reading it changes the answer. The same two
            // characters within a quoted cell are allowed.
            EXPECT_FALSE(lines.reader.betweenRecords() && (line == "\\." || line == "\\.\r")) << text;
            ASSERT_TRUE(lines.reader.readLine(line));
            start = end + 1;
        }
        ASSERT_TRUE(lines.reader.finish());
        EXPECT_EQ(lines.records, written) << text;
    }
}

}  // namespace

// The memory estimates against what statements really take. For each workload and size, the
// statement runs through the parser as if typed, and the program prints the bytes its size test
// judged (rows, indexes and row lists together) and the bytes the heap grew by while it ran
// (its peak less what it held before), and their ratio. Run by hand:
//
//   build/release/memory_estimates                 # every workload at 1 1000 1000000
//   build/release/memory_estimates 10000000 join1  # one size, some workloads
//
// Workloads (N: the size given; rows (i, "x<i>", "y<i>") as bench/compare makes them):
//   product  A * B of two relations of round(sqrt(N)) rows
//   join1    select ( k = k2 ) over the product of two relations of round(sqrt(N)) rows that
//            all share one key: N pairs
//   joinrow  the same with a key per row, N rows a side: N pairs
//   select   select ( a < a2 ) over the product of two relations of round(sqrt(N)) rows
//   union    A + B of two N-row relations, half of B's rows equal to rows of A
//   insert   N INSERT statements into one relation (no estimate: the rows and the command log
//            are counted as predicted from the rows' encodings)
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "MemoryBudget.h"
#include "Parser.h"
#include "RowStore.h"
#include "SizeEstimate.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A relation named `name` of `rows` rows (i, "x<i>", "y<i>") with the columns `a b c` given
// the suffix; with `oneKey` the first column holds "1" in every row.
void addRelation(DBEngine& engine, const std::string& name, std::size_t rows, const std::string& suffix,
                 bool oneKey = false, std::size_t offset = 0) {
    engine.createTable(
        name, {Attribute("a" + suffix, "INTEGER", true, 0), Attribute("b" + suffix, "VARCHAR", false, 20),
               Attribute("c" + suffix, "VARCHAR", false, 20)});
    std::vector<std::string_view> row(3);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string number = std::to_string(i + offset);
        const std::string a = oneKey ? std::string("1") : number;
        const std::string b = "x" + number;
        const std::string c = "y" + number;
        row[0] = a;
        row[1] = b;
        row[2] = c;
        engine.insertRow(name, row);
    }
}

struct Measured {
    long double estimate;
    std::size_t grew;
};

Measured run(DBEngine& engine, const std::string& line) {
    resetHeapPeak();
    const std::size_t before = heapBytesInUse();
    parse(line, engine);
    return Measured{lastEstimateBytes(), heapBytesPeak() - before};
}

void report(const std::string& workload, std::size_t n, const Measured& m) {
    const double ratio = m.grew == 0 ? 0 : static_cast<double>(m.estimate) / static_cast<double>(m.grew);
    std::printf("%-8s %12zu %16.0Lf %16zu %8.3f\n", workload.c_str(), n, m.estimate, m.grew, ratio);
    std::fflush(stdout);
}

std::size_t side(std::size_t n) {
    return static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(n))));
}

void measure(const std::string& workload, std::size_t n) {
    DBEngine engine;
    if (workload == "product") {
        addRelation(engine, "A", side(n), "");
        addRelation(engine, "B", side(n), "2");
        report(workload, n, run(engine, "X <- A * B ;"));
    } else if (workload == "join1") {
        addRelation(engine, "A", side(n), "", true);
        addRelation(engine, "B", side(n), "2", true);
        report(workload, n, run(engine, "J <- select ( a = a2 ) ( A * B ) ;"));
    } else if (workload == "joinrow") {
        addRelation(engine, "A", n, "");
        addRelation(engine, "B", n, "2");
        report(workload, n, run(engine, "J <- select ( a = a2 ) ( A * B ) ;"));
    } else if (workload == "select") {
        addRelation(engine, "A", side(n), "");
        addRelation(engine, "B", side(n), "2");
        report(workload, n, run(engine, "S <- select ( a < a2 ) ( A * B ) ;"));
    } else if (workload == "union") {
        addRelation(engine, "A", n, "");
        addRelation(engine, "B", n, "", false, n / 2);
        report(workload, n, run(engine, "U <- A + B ;"));
    } else if (workload == "insert") {
        parse("CREATE TABLE T ( a INTEGER , b VARCHAR(20) , c VARCHAR(20) ) PRIMARY KEY ( a ) ;", engine);
        resetHeapPeak();
        const std::size_t before = heapBytesInUse();
        long double predicted = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string number = std::to_string(i);
            parse(
                "INSERT INTO T VALUES FROM ( " + number + " , \"x" + number + "\" , \"y" + number + "\" ) ;",
                engine);
            predicted +=
                4 + RowStore::encodedSize(number.size()) + 2 * RowStore::encodedSize(number.size() + 1);
        }
        predicted += static_cast<long double>(engine.commandsRef().storedBytes());
        report(workload, n, Measured{predicted, heapBytesPeak() - before});
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    std::vector<std::string> workloads;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
            sizes.push_back(std::stoull(word));
        } else {
            workloads.push_back(word);
        }
    }
    if (sizes.empty()) sizes = {1, 1000, 1000000};
    if (workloads.empty()) workloads = {"product", "join1", "joinrow", "select", "union", "insert"};
    // Never destroyed: standard output is flushed once more after main returns.
    static NullBuffer* const nowhere = new NullBuffer;
    std::cout.rdbuf(nowhere);
    std::printf("%-8s %12s %16s %16s %8s\n", "workload", "N", "estimate B", "grew by B", "ratio");
    for (const std::string& workload : workloads) {
        for (const std::size_t n : sizes) measure(workload, n);
    }
    return 0;
}

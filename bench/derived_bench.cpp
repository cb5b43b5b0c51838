// The natural join and the division of the engine, side by side with the sqlite3 shell on an
// in-memory database: median time of the operator and peak memory of the process. Run by hand:
//
//   build/release/bench/derived_bench                 # both workloads, 5 runs each
//   build/release/bench/derived_bench -r 3 join       # one workload, 3 runs
//
// Each run is a process of its own. The engine's builds its operands in memory, untimed, and
// times the operator alone (within a statement's memory budget); its peak memory is the
// process's, operands included. sqlite3 (`sqlite3 -batch :memory:`) runs the loading statements
// alone and then followed by the query; the query's time is the difference of the two medians,
// and its peak memory that of the second. The tables are loaded in one transaction. Targets:
// time ratio (dbms / sqlite3) at most 0.25, memory ratio at most 1.3.
//
// Workloads:
//   join    A (a INTEGER, x INTEGER, s VARCHAR(20)) of rows (i, i mod 1000, "x<i>") and
//           B (a INTEGER, y VARCHAR(20), t VARCHAR(20)) of rows (k, "y<i>", "z<i>"), i = 1 .. N
//           and k = i * 7919 mod N + 1, N = 1,000,000: every row of A has one partner, half of
//           them pass x < 500. The natural join with x < 500 on the left and only a and y kept;
//           SQL: CREATE TABLE P AS SELECT a, y FROM A JOIN B USING (a) WHERE x < 500
//   divide  A (x INTEGER, y INTEGER) of 100,000 rows (i / 100, i mod 100), i = 0 .. 99,999,
//           except that every x divisible by 3 has y = 100 + x mod 50 in place of 7, divided by
//           B (y INTEGER) of the rows 0 .. 99: 666 quotient rows; SQL: CREATE TABLE Q AS
//           SELECT x FROM A WHERE y IN (SELECT y FROM B) GROUP BY x
//           HAVING COUNT(DISTINCT y) = (SELECT COUNT(DISTINCT y) FROM B)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DerivedOperators.h"
#include "MemoryBudget.h"
#include "Relation.h"

namespace {

constexpr std::size_t kJoinRows = 1000000;
constexpr std::size_t kDividendRows = 100000;
constexpr std::size_t kDivisorRows = 100;

// The cells of every row of one table, in order.
using RowSource = std::vector<std::string> (*)(std::size_t row);

struct Table {
    const char* name;
    std::vector<Attribute> columns;
    std::size_t rows;
    RowSource row;
};

struct Workload {
    const char* name;
    std::vector<Table> tables;
    const char* query;
};

std::vector<std::string> joinLeftRow(std::size_t i) {
    return {std::to_string(i + 1), std::to_string((i + 1) % 1000), "x" + std::to_string(i + 1)};
}

std::vector<std::string> joinRightRow(std::size_t i) {
    const std::size_t n = i + 1;
    return {std::to_string(n * 7919 % kJoinRows + 1), "y" + std::to_string(n), "z" + std::to_string(n)};
}

std::vector<std::string> dividendRow(std::size_t i) {
    const std::size_t x = i / 100;
    std::size_t y = i % 100;
    if (x % 3 == 0 && y == 7) y = 100 + x % 50;
    return {std::to_string(x), std::to_string(y)};
}

std::vector<std::string> divisorRow(std::size_t i) { return {std::to_string(i)}; }

std::vector<Workload> workloads() {
    return {
        {"join",
         {{"A",
           {Attribute("a", "INTEGER", true), Attribute("x", "INTEGER", false),
            Attribute("s", "VARCHAR", false, 20)},
           kJoinRows,
           joinLeftRow},
          {"B",
           {Attribute("a", "INTEGER", true), Attribute("y", "VARCHAR", false, 20),
            Attribute("t", "VARCHAR", false, 20)},
           kJoinRows,
           joinRightRow}},
         "CREATE TABLE P AS SELECT a, y FROM A JOIN B USING (a) WHERE x < 500;\nSELECT COUNT(*) FROM P;\n"},
        {"divide",
         {{"A",
           {Attribute("x", "INTEGER", false), Attribute("y", "INTEGER", false)},
           kDividendRows,
           dividendRow},
          {"B", {Attribute("y", "INTEGER", false)}, kDivisorRows, divisorRow}},
         "CREATE TABLE Q AS SELECT x FROM A WHERE y IN (SELECT y FROM B) GROUP BY x\n"
         "  HAVING COUNT(DISTINCT y) = (SELECT COUNT(DISTINCT y) FROM B);\nSELECT COUNT(*) FROM Q;\n"},
    };
}

// The relation of a table, its rows kept compactly as inserted rows are.
Relation build(const Table& table) {
    std::vector<Attribute> columns;
    for (const Attribute& column : table.columns) {
        columns.emplace_back(column.getName(), column.getType(), column.isKey(), column.getVarcharSize());
    }
    Relation relation(table.name, std::move(columns));
    for (std::size_t i = 0; i < table.rows; ++i) {
        const std::vector<std::string> cells = table.row(i);
        relation.insertRow(std::vector<std::string_view>(cells.begin(), cells.end()));
    }
    return relation;
}

// In a process of its own: builds the operands, runs the operator and prints its seconds and
// the result's rows.
int runEngine(const Workload& workload) {
    const Relation a = build(workload.tables[0]);
    const Relation b = build(workload.tables[1]);
    const auto start = std::chrono::steady_clock::now();
    std::optional<Relation> result;
    {
        const BudgetScope budget;
        if (std::string_view(workload.name) == "join") {
            operators::NaturalJoinOptions options;
            options.leftConditions = {ResolvedCondition{1, Comparison::Less, std::nullopt, "500"}};
            options.keep = std::vector<std::size_t>{0, 3};
            result = operators::naturalJoin(a, b, options);
        } else {
            result = operators::divide(a, b);
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!result) {
        std::cerr << "derived_bench: the result does not fit in memory\n";
        return 1;
    }
    std::printf("%.6f %zu\n", seconds.count(), result->rowCount());
    return 0;
}

// The loading statements of the workload's tables, in one transaction.
void writeLoad(const Workload& workload, std::ostream& out) {
    out << "BEGIN;\n";
    for (const Table& table : workload.tables) {
        out << "CREATE TABLE " << table.name << " (";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Attribute& column = table.columns[c];
            out << (c > 0 ? ", " : "") << column.getName() << " "
                << (column.getType() == "VARCHAR" ? column.typeText() : column.getType());
        }
        out << ");\n";
        for (std::size_t i = 0; i < table.rows; ++i) {
            const std::vector<std::string> cells = table.row(i);
            out << "INSERT INTO " << table.name << " VALUES (";
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const bool text = table.columns[c].getType() == "VARCHAR";
                out << (c > 0 ? ", " : "") << (text ? "'" : "") << cells[c] << (text ? "'" : "");
            }
            out << ");\n";
        }
    }
    out << "COMMIT;\n";
}

struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    std::string output;
    bool ok = false;
};

// Runs the program with standard input from `input` (none: /dev/null) and standard output
// captured: its wall time, peak resident memory and output.
Run runProgram(const std::vector<std::string>& arguments, const std::string& input) {
    Run run;
    int out[2];
    if (pipe(out) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        if (in < 0) _exit(127);
        dup2(in, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    run.seconds = seconds.count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string self() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string("derived_bench");
}

// Measures one workload; false when a run fails or a target is missed.
bool compare(const Workload& workload, int runs, const std::string& folder) {
    const std::string load = folder + "/" + workload.name + "-load.sql";
    const std::string query = folder + "/" + workload.name + "-query.sql";
    {
        std::ofstream loadFile(load);
        writeLoad(workload, loadFile);
        std::ofstream queryFile(query);
        writeLoad(workload, queryFile);
        queryFile << workload.query;
    }
    std::vector<double> engineSeconds;
    std::vector<double> engineKilobytes;
    std::vector<double> loadSeconds;
    std::vector<double> querySeconds;
    std::vector<double> queryKilobytes;
    std::string engineRows;
    std::string sqliteRows;
    for (int r = 0; r < runs; ++r) {
        const Run engine = runProgram({self(), "--engine", workload.name}, "");
        const Run loaded = runProgram({"sqlite3", "-batch", ":memory:"}, load);
        const Run queried = runProgram({"sqlite3", "-batch", ":memory:"}, query);
        if (!engine.ok || !loaded.ok || !queried.ok) {
            std::printf("%-7s a run failed (engine %s, sqlite3 %s)\n", workload.name,
                        engine.ok ? "ok" : "failed", loaded.ok && queried.ok ? "ok" : "failed");
            return false;
        }
        engineSeconds.push_back(std::strtod(engine.output.c_str(), nullptr));
        engineRows = engine.output.substr(engine.output.find(' ') + 1);
        engineKilobytes.push_back(static_cast<double>(engine.peakKilobytes));
        loadSeconds.push_back(loaded.seconds);
        querySeconds.push_back(queried.seconds);
        queryKilobytes.push_back(static_cast<double>(queried.peakKilobytes));
        sqliteRows = queried.output;
    }
    const double dbmsTime = median(engineSeconds);
    const double sqliteTime = median(querySeconds) - median(loadSeconds);
    const double dbmsMegabytes = median(engineKilobytes) / 1024;
    const double sqliteMegabytes = median(queryKilobytes) / 1024;
    const double timeRatio = dbmsTime / sqliteTime;
    const double memoryRatio = dbmsMegabytes / sqliteMegabytes;
    const bool sameRows =
        std::strtoul(engineRows.c_str(), nullptr, 10) == std::strtoul(sqliteRows.c_str(), nullptr, 10);
    const bool met = timeRatio <= 0.25 && memoryRatio <= 1.3 && sameRows;
    std::printf("%-7s %10.4f %10.4f %7.3f %9.1f %11.1f %7.2f %9lu%s  %s\n", workload.name, dbmsTime,
                sqliteTime, timeRatio, dbmsMegabytes, sqliteMegabytes, memoryRatio,
                std::strtoul(engineRows.c_str(), nullptr, 10), sameRows ? "" : " (sqlite3 differs)",
                met ? "met" : "not met");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Workload> all = workloads();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--engine") {
        for (const Workload& workload : all) {
            if (arguments[1] == workload.name) return runEngine(workload);
        }
        return 2;
    }
    int runs = 5;
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-r" && i + 1 < arguments.size()) {
            runs = std::max(1, std::atoi(arguments[++i].c_str()));
        } else {
            chosen.push_back(arguments[i]);
        }
    }
    if (chosen.empty()) chosen = {"join", "divide"};
    char folderName[] = "/tmp/derived-bench.XXXXXX";
    if (mkdtemp(folderName) == nullptr) {
        std::perror("derived_bench");
        return 1;
    }
    const std::string folder = folderName;
    std::printf("%-7s %10s %10s %7s %9s %11s %7s %9s  %s\n", "work", "dbms s", "sqlite3 s", "ratio",
                "dbms MB", "sqlite3 MB", "mem", "rows", "targets (time 0.25, memory 1.3)");
    bool met = true;
    for (const std::string& name : chosen) {
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const Workload& workload) { return name == workload.name; });
        if (found == all.end()) {
            std::fprintf(stderr, "derived_bench: unknown workload %s (join, divide)\n", name.c_str());
            met = false;
            continue;
        }
        met = compare(*found, runs, folder) && met;
        std::remove((folder + "/" + name + "-load.sql").c_str());
        std::remove((folder + "/" + name + "-query.sql").c_str());
    }
    rmdir(folder.c_str());
    return met ? 0 : 1;
}

// Grouping and ordering in the engine, side by side with the sqlite3 shell on an in-memory
// database. Run by hand:
//
//   build/release/bench/grouping_bench              # both workloads, 5 runs each
//   build/release/bench/grouping_bench -r 3 order   # one workload, 3 runs
//   build/release/bench/grouping_bench --no-sqlite  # the engine alone
//
// The table T (k INTEGER, v INTEGER, s VARCHAR(20)) holds the rows (i * 7919 mod 1000,
// i * 104729 mod N, "s<i>"), i = 0 .. N - 1, N = 1,000,000: 1,000 groups of k, scattered, and
// values of v in no order. The engine builds T in memory, untimed, and times the operator alone
// (within a statement's memory budget), median of the runs. sqlite3 (`sqlite3 -batch :memory:`)
// runs the loading statements alone and then followed by the query, whose answer it prints in
// the csv mode to /dev/null; the query's time is the difference of the two medians. So the
// engine's figure leaves out showing the answer, which sqlite3's includes. Targets: time ratio
// (dbms / sqlite3) at most 0.3 for group and 0.5 for order.
//
// Workloads:
//   group   group ( k ; count -> n , sum v -> total , max v -> top ) T
//           SQL: SELECT k, COUNT(*), SUM(v), MAX(v) FROM T GROUP BY k;
//   order   order ( v ) T
//           SQL: SELECT * FROM T ORDER BY v;
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Grouping.h"
#include "MemoryBudget.h"
#include "Relation.h"

namespace {

constexpr std::size_t kRows = 1000000;

std::vector<std::string> rowOf(std::size_t i) {
    return {std::to_string(i * 7919 % 1000), std::to_string(i * 104729 % kRows), "s" + std::to_string(i)};
}

struct Workload {
    const char* name;
    std::function<std::optional<Relation>(const Relation&)> run;
    const char* query;
    double target;
};

std::vector<Workload> workloads() {
    using operators::AggregateKind;
    return {
        {"group",
         [](const Relation& t) {
             return operators::groupRows(t, {0},
                                         {{AggregateKind::Count, 0, "n"},
                                          {AggregateKind::Sum, 1, "total"},
                                          {AggregateKind::Max, 1, "top"}})
                 .relation;
         },
         "SELECT k, COUNT(*), SUM(v), MAX(v) FROM T GROUP BY k;\n", 0.3},
        {"order",
         [](const Relation& t) {
             return operators::orderRows(t, {{1, false}});
         },
         "SELECT * FROM T ORDER BY v;\n", 0.5},
    };
}

Relation buildTable() {
    Relation t("T", {Attribute("k", "INTEGER", false, 0), Attribute("v", "INTEGER", false, 0),
                     Attribute("s", "VARCHAR", false, 20)});
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::vector<std::string> cells = rowOf(i);
        t.insertRow(std::vector<std::string_view>(cells.begin(), cells.end()));
    }
    return t;
}

void writeLoad(std::ostream& out) {
    out << "BEGIN;\nCREATE TABLE T (k INTEGER, v INTEGER, s VARCHAR(20));\n";
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::vector<std::string> cells = rowOf(i);
        out << "INSERT INTO T VALUES (" << cells[0] << ", " << cells[1] << ", '" << cells[2] << "');\n";
    }
    out << "COMMIT;\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The wall time of sqlite3 reading the file; a negative time when it fails.
double sqliteSeconds(const std::string& input) {
    const std::string command = "sqlite3 -batch :memory: < '" + input + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool sqlite = true;
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-r" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--no-sqlite") {
            sqlite = false;
        } else {
            chosen.push_back(argument);
        }
    }
    if (chosen.empty()) chosen = {"group", "order"};

    const Relation table = buildTable();
    char folderName[] = "/tmp/grouping-bench.XXXXXX";
    if (sqlite && mkdtemp(folderName) == nullptr) {
        std::perror("grouping_bench");
        return 1;
    }
    const std::string folder = folderName;
    const std::string load = folder + "/load.sql";
    if (sqlite) {
        std::ofstream out(load);
        writeLoad(out);
    }
    std::vector<double> loadSeconds;
    std::printf("%-6s %10s %10s %7s %9s  %s\n", "work", "dbms s", "sqlite3 s", "ratio", "rows", "target");
    bool met = true;
    for (const std::string& name : chosen) {
        const std::vector<Workload> all = workloads();
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const Workload& workload) { return name == workload.name; });
        if (found == all.end()) {
            std::fprintf(stderr, "grouping_bench: unknown workload %s (group, order)\n", name.c_str());
            met = false;
            continue;
        }
        std::vector<double> engineSeconds;
        std::size_t rows = 0;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            std::optional<Relation> result;
            {
                const BudgetScope budget;
                result = found->run(table);
            }
            engineSeconds.push_back(secondsSince(start));
            if (!result) {
                std::fprintf(stderr, "grouping_bench: the result does not fit in memory\n");
                return 1;
            }
            rows = result->rowCount();
        }
        const double dbms = median(engineSeconds);
        if (!sqlite) {
            std::printf("%-6s %10.4f %10s %7s %9zu\n", found->name, dbms, "-", "-", rows);
            continue;
        }
        const std::string query = folder + "/" + found->name + ".sql";
        {
            std::ofstream out(query);
            writeLoad(out);
            out << ".mode csv\n" << found->query;
        }
        std::vector<double> querySeconds;
        for (int r = 0; r < runs; ++r) {
            const double loaded = sqliteSeconds(load);
            const double queried = sqliteSeconds(query);
            if (loaded < 0 || queried < 0) {
                std::fprintf(stderr, "grouping_bench: sqlite3 failed\n");
                return 1;
            }
            loadSeconds.push_back(loaded);
            querySeconds.push_back(queried);
        }
        std::remove(query.c_str());
        const double sqliteTime = median(querySeconds) - median(loadSeconds);
        const double ratio = dbms / sqliteTime;
        const bool workloadMet = ratio <= found->target;
        met = met && workloadMet;
        std::printf("%-6s %10.4f %10.4f %7.3f %9zu  %.2f %s\n", found->name, dbms, sqliteTime, ratio, rows,
                    found->target, workloadMet ? "met" : "not met");
    }
    if (sqlite) {
        std::remove(load.c_str());
        rmdir(folder.c_str());
    }
    return met ? 0 : 1;
}

// Timings of the selection form, evaluated from its tokens as a statement would: one condition
// over 1,000,000 rows of (INTEGER, VARCHAR, VARCHAR), a join of two relations on a key, and
// many conditions over as many columns, whose names are resolved once.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "DBEngine.h"
#include "QueryShow.h"
#include "Relation.h"
#include "Tokens.h"

namespace {

// `count` rows with the columns key, name, city: key i, name and city spread over few values.
Relation makeRelation(const std::string& name, const std::vector<std::string>& columnNames,
                      std::size_t count) {
    std::vector<Attribute> columns = {
        Attribute(columnNames[0], "INTEGER", true),
        Attribute(columnNames[1], "VARCHAR", false, 20),
        Attribute(columnNames[2], "VARCHAR", false, 20),
    };
    for (Attribute& column : columns) column.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        columns[0].addCell(std::to_string(i));
        columns[1].addCell("person-" + std::to_string(i * 7919 % 1000003));
        columns[2].addCell("person-" + std::to_string(i % 997));
    }
    return Relation(name, std::move(columns));
}

void evaluateEach(benchmark::State& state, DBEngine& engine, const std::string& text) {
    const TokenList tokens = tokenize(text + " ;");
    std::size_t rows = 0;
    for (auto _ : state) {
        ExprResult result = expression(TokenCursor(tokens), engine);
        rows = result.relation.rowCount();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SelectLessThanConstant(benchmark::State& state) {
    DBEngine engine;
    engine.createTable(makeRelation("R", {"id", "name", "city"}, static_cast<std::size_t>(state.range(0))));
    evaluateEach(state, engine, "select ( id < 500000 ) R");
}
BENCHMARK(BM_SelectLessThanConstant)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_SelectColumnToColumn(benchmark::State& state) {
    DBEngine engine;
    engine.createTable(makeRelation("R", {"id", "name", "city"}, static_cast<std::size_t>(state.range(0))));
    evaluateEach(state, engine, "select ( name < city ) R");
}
BENCHMARK(BM_SelectColumnToColumn)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_JoinOnKey(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    DBEngine engine;
    engine.createTable(makeRelation("A", {"id", "name", "city"}, n));
    engine.createTable(makeRelation("B", {"key", "who", "town"}, n));
    evaluateEach(state, engine, "select ( id = key ) ( A * B )");
}
BENCHMARK(BM_JoinOnKey)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// N columns c0 .. cN-1 holding one row, and N conditions `cK = cK`.
void BM_ManyConditionsOverManyColumns(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<Attribute> columns;
    columns.reserve(n);
    std::string text = "select (";
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = "c" + std::to_string(i);
        columns.emplace_back(name, "VARCHAR", false, 20);
        columns.back().addCell(std::to_string(i));
        text += " " + name + " = " + name;
    }
    text += " ) Wide";
    DBEngine engine;
    engine.createTable(Relation("Wide", std::move(columns)));
    evaluateEach(state, engine, text);
}
BENCHMARK(BM_ManyConditionsOverManyColumns)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

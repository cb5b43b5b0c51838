// Timings of the relational-algebra operators on relations of three text columns.
// Union and difference take two relations of N rows that share half their rows; the cross
// product takes two relations of sqrt(N) rows each, so that its result has about N rows.
// The union of a relation with itself is timed twice: with N equal rows, and with N distinct
// ones; the two should take about as long.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"

namespace {

// Rows first .. first + count - 1 of a relation with the columns id, name, city.
Relation makeRelation(const std::string& name, std::size_t first, std::size_t count) {
    std::vector<Attribute> columns = {
        Attribute("id", "INTEGER", true),
        Attribute("name", "VARCHAR", false, 20),
        Attribute("city", "VARCHAR", false, 20),
    };
    for (Attribute& column : columns) column.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
        columns[0].addCell(std::to_string(i));
        columns[1].addCell("person-" + std::to_string(i * 7919 % 1000003));
        columns[2].addCell("city-" + std::to_string(i % 997));
    }
    return Relation(name, std::move(columns));
}

// A relation with the columns id, name, city holding `count` copies of one row.
Relation makeEqualRows(const std::string& name, std::size_t count) {
    std::vector<Attribute> columns = {
        Attribute("id", "INTEGER", true),
        Attribute("name", "VARCHAR", false, 20),
        Attribute("city", "VARCHAR", false, 20),
    };
    for (Attribute& column : columns) column.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        columns[0].addCell("42");
        columns[1].addCell("person-4242");
        columns[2].addCell("city-42");
    }
    return Relation(name, std::move(columns));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

void BM_Union(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Relation first = makeRelation("A", 0, n);
    const Relation second = makeRelation("B", n / 2, n);
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.setUnion(first, second);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}
BENCHMARK(BM_Union)->Apply(sizes);

void unionWithItself(benchmark::State& state, const Relation& relation) {
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.setUnion(relation, relation);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * relation.rowCount()));
}

void BM_UnionEqualRows(benchmark::State& state) {
    unionWithItself(state, makeEqualRows("A", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_UnionEqualRows)->Apply(sizes);

void BM_UnionDistinctRows(benchmark::State& state) {
    unionWithItself(state, makeRelation("A", 0, static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_UnionDistinctRows)->Apply(sizes);

void BM_Difference(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Relation first = makeRelation("A", 0, n);
    const Relation second = makeRelation("B", n / 2, n);
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.setDiff(first, second);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}
BENCHMARK(BM_Difference)->Apply(sizes);

void BM_Projection(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Relation relation = makeRelation("A", 0, n);
    const std::vector<std::string> names = {"city", ",", "id"};
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.projection(names, relation);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Projection)->Apply(sizes);

// Renames a relation in place and returns a copy, as the engine's interface asks.
void BM_Rename(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    Relation relation = makeRelation("A", 0, n);
    const std::vector<std::string> names = {"x", "y", "z"};
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.rename(names, relation);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Rename)->Apply(sizes);

// Renames a relation the caller hands over, as the expression evaluator does with its copies.
void BM_RenameHandedOver(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Relation relation = makeRelation("A", 0, n);
    const std::vector<std::string> names = {"x", "y", "z"};
    DBEngine engine;
    for (auto _ : state) {
        Relation operand = relation;
        Relation result = engine.rename(names, std::move(operand));
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_RenameHandedOver)->Apply(sizes);

void BM_CrossProduct(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::size_t side = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(n))));
    const Relation first = makeRelation("A", 0, side);
    const Relation second = makeRelation("B", side, side);
    DBEngine engine;
    for (auto _ : state) {
        Relation result = engine.crossProduct(first, second);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * side * side));
}
BENCHMARK(BM_CrossProduct)->Apply(sizes);

// N relations of one column under distinct names, each created and then given one row through
// the catalogue's lookup by name, as CREATE TABLE and INSERT INTO do.
void BM_CatalogueCreateAndInsert(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.push_back("Relation" + std::to_string(i));
    const std::vector<std::string_view> row = {"1"};
    for (auto _ : state) {
        DBEngine engine;
        for (const std::string& name : names) engine.createTable(name, {Attribute("a", "INTEGER", false)});
        for (const std::string& name : names) engine.insertRow(name, row);
        benchmark::DoNotOptimize(engine.getTableCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CatalogueCreateAndInsert)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

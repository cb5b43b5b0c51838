// The seeded hash of rows and names: equal rows hash alike whatever relation or form holds
// them, the seed changes every hash, and no result of an operator depends on the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Hashing.h"
#include "RowIndex.h"
#include "test_support.h"

namespace {

// Hashes use `seed` for the scope, then the seed of the run again.
class SeedScope {
public:
    explicit SeedScope(std::uint64_t seed) : previous(setHashSeedForTests(seed)) {}
    ~SeedScope() { setHashSeedForTests(previous); }
    SeedScope(const SeedScope&) = delete;
    SeedScope& operator=(const SeedScope&) = delete;

private:
    std::uint64_t previous;
};

const std::uint64_t kSeeds[] = {1, 0x243f6a8885a308d3ULL, 0xffffffffffffffffULL};

// `count` rows of two cells drawn from few values, so that many rows repeat.
Rows repeatingRows(std::mt19937& random, std::size_t count) {
    Rows rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({std::to_string(random() % 40), std::string(random() % 3, 'x')});
    }
    return rows;
}

TEST(RowHash, EqualRowsHashAlikeInAnyRelationAndForm) {
    const Rows rows = {{"1", "x"}, {"ab", "c"}, {"", ""}, {"a", "bc"}, {std::string(300, 'y'), "z"}};
    const Rows reversed(rows.rbegin(), rows.rend());
    for (std::uint64_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeedScope scope(seed);
        const Relation compact = makeRelation("C", {"a", "b"}, rows);
        // Other names, rows in another order, cells kept per attribute.
        Relation columns = makeRelation("P", {"p", "q"}, reversed);
        columns.getAttributeByName("p");
        ASSERT_TRUE(compact.isCompact());
        ASSERT_FALSE(columns.isCompact());
        std::set<std::uint64_t> distinct;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::uint64_t hash = RowIndex::hashRow(compact, row);
            EXPECT_EQ(hash, RowIndex::hashRow(columns, rows.size() - 1 - row)) << "row " << row;
            distinct.insert(hash);
        }
        // ("ab", "c") and ("a", "bc") are different rows.
        EXPECT_EQ(distinct.size(), rows.size());
    }
}

TEST(RowHash, EveryHashChangesWithTheSeed) {
    const Relation relation = makeRelation("R", {"a"}, {{""}, {"a"}, {std::string(1000, 'a')}});
    std::vector<std::vector<std::uint64_t>> hashes;
    for (std::uint64_t seed : kSeeds) {
        SeedScope scope(seed);
        hashes.emplace_back();
        RowIndex::hashRows(relation, 0, relation.rowCount(), hashes.back());
        hashes.back().push_back(hashBytes("Food"));
        hashes.back().push_back(SeededHash()("Food"));
    }
    for (std::size_t i = 0; i < hashes[0].size(); ++i) {
        EXPECT_NE(hashes[0][i], hashes[1][i]) << "hash " << i;
        EXPECT_NE(hashes[1][i], hashes[2][i]) << "hash " << i;
    }
}

// Rows found to share the low bits of their hashes under one seed, as rows made to fill one
// run of an index's slots would, spread over the slots under another seed.
TEST(RowHash, RowsThatCollideUnderOneSeedSpreadUnderAnother) {
    constexpr std::uint64_t kSlots = 64;
    Rows rows;
    for (int i = 0; i < 40000; ++i) rows.push_back({"row", std::to_string(i)});
    const Relation relation = makeRelation("R", {"a", "b"}, rows);
    std::vector<std::size_t> colliding;
    {
        SeedScope scope(kSeeds[0]);
        for (std::size_t row = 0; row < relation.rowCount(); ++row) {
            if (RowIndex::hashRow(relation, row) % kSlots == 0) colliding.push_back(row);
        }
    }
    ASSERT_GT(colliding.size(), 400u);
    SeedScope scope(kSeeds[1]);
    std::vector<std::size_t> perSlot(kSlots, 0);
    for (std::size_t row : colliding) ++perSlot[RowIndex::hashRow(relation, row) % kSlots];
    // About colliding / 64 rows a slot; all of them in one would be the attack working.
    for (std::uint64_t slot = 0; slot < kSlots; ++slot) {
        EXPECT_LT(perSlot[slot], colliding.size() / 16) << "slot " << slot;
    }
}

// What a run of statements prints, with a fresh catalogue hashed under `seed`.
std::string printedUnderSeed(std::uint64_t seed, const std::vector<std::string>& statements) {
    SeedScope scope(seed);
    DBEngine engine;
    return printedBy(engine, statements);
}

TEST(RowHash, OperatorResultsAreTheSameUnderEverySeed) {
    std::mt19937 random(7);
    const Rows firstRows = repeatingRows(random, 3000);
    const Rows secondRows = repeatingRows(random, 2000);
    std::vector<std::string> results;
    for (std::uint64_t seed : kSeeds) {
        SeedScope scope(seed);
        DBEngine engine;
        const Relation first = makeRelation("F", {"a", "b"}, firstRows);
        const Relation second = makeRelation("S", {"a", "b"}, secondRows);
        CoutCapture out;
        results.push_back(describe(engine.setUnion(first, second)) +
                          describe(engine.setUnion(second, first)) + describe(engine.setDiff(first, second)) +
                          describe(engine.setDiff(second, first)) +
                          describe(engine.selection("a", "7", first)) + out.text());
    }
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << "seed " << kSeeds[i];

    // The same through statements: many relation names, and joins on equal cells.
    std::vector<std::string> statements;
    for (int i = 0; i < 200; ++i) {
        statements.push_back("CREATE TABLE T" + std::to_string(i) +
                             " ( k INTEGER , v VARCHAR(8) ) PRIMARY KEY ( v ) ;");
        for (int j = 0; j < 4; ++j) {
            statements.push_back("INSERT INTO T" + std::to_string(i) + " VALUES FROM ( " +
                                 std::to_string((i + j) % 5) + " , \"v" + std::to_string(j) + "\" ) ;");
        }
    }
    statements.push_back("CREATE TABLE K ( n INTEGER , m VARCHAR(8) ) PRIMARY KEY ( n ) ;");
    for (int n = 0; n < 5; ++n) {
        statements.push_back("INSERT INTO K VALUES FROM ( " + std::to_string(n) + " , \"m" +
                             std::to_string(n) + "\" ) ;");
    }
    statements.push_back("CLOSE T17 ;");
    statements.push_back("U <- ( T3 + T199 ) - T42 ;");
    statements.push_back("SHOW U ;");
    statements.push_back("SHOW T17 ;");
    statements.push_back("SHOW select ( k = n ) ( T150 * K ) ;");
    statements.push_back("SHOW select ( k = 2 ) ( T8 + T9 ) ;");
    const std::string printed = printedUnderSeed(kSeeds[0], statements);
    EXPECT_NE(printed.find("m3"), std::string::npos);
    for (std::size_t i = 1; i < std::size(kSeeds); ++i) {
        EXPECT_EQ(printedUnderSeed(kSeeds[i], statements), printed) << "seed " << kSeeds[i];
    }
}

}  // namespace

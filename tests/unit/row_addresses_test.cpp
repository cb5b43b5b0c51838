// Row addresses at any size: each block of row addresses counts from the chunk of its first
// row, so a store holds rows in more chunks than 4-byte addresses could number in all. Small
// chunks cross that boundary with some ten thousand rows: rows stay equal and in order in the
// store, through every operator and SHOW, through copies that share them and through
// removals; relations stay compact; a removed last row gives its bytes back; and an append
// that fails for memory leaves the store and its relation as they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"
#include "RowStore.h"
#include "test_support.h"

namespace {

// 4-byte addresses could number 65536 chunks of 64 KiB in all.
constexpr std::size_t kOldChunkLimit = std::size_t{1} << 16;

struct Limits {
    const char* what;
    std::size_t chunk;  // bytes of a shared chunk; 0: the default
    std::size_t rows;   // rows enough to fill several blocks of addresses
    bool manyChunks;    // whether those rows lie in more than kOldChunkLimit chunks
};

const std::vector<Limits>& allLimits() {
    static const std::vector<Limits> all = {
        {"chunks of 64 KiB", 0, 40000, false},
        {"chunks of 1 KiB", 1024, 40000, false},
        {"chunks of 16 bytes", 16, 70000, true},
    };
    return all;
}

// The chunk size in force while it lives; the default again afterwards.
class SmallChunks {
public:
    explicit SmallChunks(const Limits& limits) { RowStore::setChunkSizeForTests(limits.chunk); }
    ~SmallChunks() {
        RowStore::setChunkSizeForTests(0);
        RowStore::stopFailingAllocationsForTests();
    }
    SmallChunks(const SmallChunks&) = delete;
    SmallChunks& operator=(const SmallChunks&) = delete;
};

// The cells of row `row`: mostly short, some with lengths of two bytes, and every 1500th
// row one longer than the largest chunk, so that it has a chunk of its own.
std::vector<std::string> cellsOf(std::size_t row) {
    const std::string number = std::to_string(row);
    std::size_t length = row % 23;
    if (row % 97 == 5) length = 130 + row % 300;
    if (row % 1500 == 7) length = 70000;
    std::string text;
    while (text.size() < length) text += number + ".";
    text.resize(length);
    return {number, text, row % 5 == 0 ? std::string() : "c" + std::to_string(row % 101)};
}

std::vector<std::string_view> views(const std::vector<std::string>& cells) {
    return std::vector<std::string_view>(cells.begin(), cells.end());
}

std::size_t encodedSize(const std::vector<std::string>& cells) {
    std::size_t size = 0;
    for (const std::string& cell : cells) size += RowStore::encodedSize(cell.size());
    return size;
}

// Every row of the store against the model, cell by cell, and the byte count.
void expectHolds(const RowStore& store, const Rows& model, const std::string& label) {
    ASSERT_EQ(store.size(), model.size()) << label;
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < model.size(); ++row) {
        bytes += encodedSize(model[row]);
        ASSERT_EQ(store.row(row).size(), encodedSize(model[row])) << label << ", row " << row;
        for (std::size_t column = 0; column < model[row].size(); ++column)
            ASSERT_EQ(store.cell(row, column), model[row][column]) << label << ", row " << row;
    }
    EXPECT_EQ(store.encodedBytes(), bytes) << label;
}

// Appends, copies that share the rows and then take turns at appending, appends of rows read
// from the store itself, removals of the last row (shared or not) and of rows in between.
TEST(RowAddresses, StoresKeepEveryRowAcrossBlocksAndChunks) {
    for (const Limits& limits : allLimits()) {
        SmallChunks small(limits);
        std::mt19937 random(7);
        RowStore store(3);
        Rows model;
        for (std::size_t row = 0; row < limits.rows; ++row) {
            model.push_back(cellsOf(row));
            store.append(views(model.back()).data());
        }
        expectHolds(store, model, limits.what);
        EXPECT_EQ(store.chunkCount() > kOldChunkLimit, limits.manyChunks) << limits.what;

        RowStore copy = store;
        Rows copyModel = model;
        for (std::size_t step = 0; step < 20000; ++step) {
            const bool first = random() % 2 == 0;
            RowStore& target = first ? store : copy;
            Rows& targetModel = first ? model : copyModel;
            const unsigned what = random() % 10;
            if (what < 6) {
                targetModel.push_back(cellsOf(limits.rows + step));
                target.append(views(targetModel.back()).data());
            } else if (what < 8) {
                // A row read from the store itself.
                const std::size_t from = random() % target.size();
                targetModel.push_back(targetModel[from]);
                target.appendEncoded(target.row(from));
            } else if (!targetModel.empty()) {
                targetModel.pop_back();
                target.removeLastRow();
            }
            if (step % 5000 == 0) {
                // Share again: the next changes copy chunks and blocks.
                copy = store;
                copyModel = model;
            }
        }
        expectHolds(store, model, std::string(limits.what) + ", store");
        expectHolds(copy, copyModel, std::string(limits.what) + ", copy");

        // Two encodings joined make one row of six cells.
        RowStore joined(6);
        for (std::size_t row = 0; row + 1 < 3000; row += 2)
            joined.appendEncoded(store.row(row), store.row(row + 1));
        for (std::size_t row = 0; row + 1 < 3000; row += 2) {
            ASSERT_EQ(joined.cell(row / 2, 0), model[row][0]) << limits.what;
            ASSERT_EQ(joined.cell(row / 2, 5), model[row + 1][2]) << limits.what;
        }

        // Row 7 has a chunk of its own, which goes with it.
        const std::size_t chunks = store.chunkCount();
        for (std::size_t row :
             {std::size_t{7}, std::size_t{0}, std::size_t{16383}, std::size_t{20000}, model.size() - 5}) {
            store.removeRow(row);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(row));
        }
        expectHolds(store, model, std::string(limits.what) + ", after removals");
        EXPECT_LT(store.chunkCount(), chunks) << limits.what;
        while (store.size() > 10) {
            store.removeLastRow();
            model.pop_back();
        }
        for (std::size_t row = 0; row < 20000; ++row) {
            model.push_back(cellsOf(row * 3));
            store.append(views(model.back()).data());
        }
        expectHolds(store, model, std::string(limits.what) + ", emptied and filled again");
        expectHolds(copy, copyModel, std::string(limits.what) + ", copy at the end");
    }
}

// The bytes of a removed last row go back and are taken again by the next row, a chunk of its
// own or the tail of a chunk; a copy that shares them keeps its rows.
TEST(RowAddresses, BytesGivenBackByARemovedLastRowAreTakenAgain) {
    RowStore store(3);
    Rows model;
    for (std::size_t row = 0; row < 1000; ++row) {
        model.push_back(cellsOf(row));
        store.append(views(model.back()).data());
    }
    const std::size_t bytes = store.encodedBytes();
    const std::size_t chunks = store.chunkCount();
    const std::vector<std::string> big = {"x", std::string(200000, 'b'), "y"};
    RowStore copy;
    Rows copyModel;
    for (int turn = 0; turn < 100; ++turn) {
        store.append(views(big).data());
        if (turn == 50) {
            copy = store;
            copyModel = model;
            copyModel.push_back(big);
        }
        store.removeLastRow();
        store.append(views(cellsOf(turn)).data());
        if (turn == 70) {
            copy = store;
            copyModel = model;
            copyModel.push_back(cellsOf(turn));
        }
        store.removeLastRow();
    }
    EXPECT_EQ(store.encodedBytes(), bytes);
    EXPECT_EQ(store.chunkCount(), chunks);
    expectHolds(store, model, "after turns");
    expectHolds(copy, copyModel, "the copy");
    store.append(views(cellsOf(1)).data());
    model.push_back(cellsOf(1));
    expectHolds(store, model, "appended after turns");
    expectHolds(copy, copyModel, "the copy after an append");

    // Rows without cells take no bytes: several stand at one place of one chunk.
    RowStore empty(0);
    for (int row = 0; row < 3; ++row) empty.append(nullptr);
    empty.removeLastRow();
    empty.removeLastRow();
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.chunkCount(), 1u);
    EXPECT_EQ(empty.row(0), "");

    // A copy shares the last row's bytes; one side removes the row, then both append.
    for (const std::vector<std::string>& last : {cellsOf(3), big}) {
        for (bool firstRemoves : {true, false}) {
            RowStore first = store;
            first.append(views(last).data());
            RowStore second = first;
            Rows firstModel = model;
            firstModel.push_back(last);
            Rows secondModel = firstModel;
            RowStore& removing = firstRemoves ? first : second;
            (firstRemoves ? firstModel : secondModel).pop_back();
            removing.removeLastRow();
            for (std::size_t row : {9, 11, 13}) {
                first.append(views(cellsOf(row)).data());
                firstModel.push_back(cellsOf(row));
                second.append(views(cellsOf(row + 1)).data());
                secondModel.push_back(cellsOf(row + 1));
            }
            expectHolds(first, firstModel, "the first of two sharing");
            expectHolds(second, secondModel, "the second of two sharing");
        }
    }
}

constexpr std::size_t kOperatorRows = 70000;

// What a relation of kOperatorRows rows built under the limits looks like, and every
// operator's result over it, as text: stored results are described, SHOW's output kept as
// printed.
std::string operatorsOver(const Limits& limits) {
    SmallChunks small(limits);
    DBEngine engine;
    std::vector<Attribute> columns = {Attribute("id", "INTEGER", true),
                                      Attribute("text", "VARCHAR", false, 80000),
                                      Attribute("tag", "VARCHAR", false, 20)};
    Relation a("A", columns);
    Relation b("B", columns);
    for (std::size_t row = 0; row < kOperatorRows; ++row) {
        const std::vector<std::string> cells = cellsOf(row);
        a.insertTuple(cells);
        if (row % 2 == 0) b.insertTuple(cells);
    }
    for (std::size_t row = kOperatorRows; row < kOperatorRows + 5000; ++row) b.insertTuple(cellsOf(row));
    Relation c("C", {Attribute("k", "VARCHAR", false, 5)});
    for (const char* k : {"p", "q", "r"}) c.insertTuple({k});
    engine.createTable(a);
    engine.createTable(b);
    engine.createTable(c);

    std::string seen =
        printedBy(engine, {"U <- A + B ;", "D <- A - B ;", "E <- B - A ;", "S <- select ( id < 25000 ) A ;",
                           "X <- C * S ;", "Y <- S * C ;", "P <- project ( tag id ) A ;",
                           "T <- select ( tag = \"c7\" ) U ;", "R <- rename ( x y z ) A ;", "SHOW A ;",
                           "SHOW ( C * D ) ;", "SHOW project ( text ) E ;"});
    for (const char* name : {"A", "B", "U", "D", "E", "X", "Y", "P", "S", "T", "R"}) {
        const Relation stored = engine.getTableFromName(name);
        EXPECT_TRUE(stored.isCompact()) << limits.what << ", " << name;
        seen += describe(stored);
    }
    // Shared rows: a copy changed at its end leaves the stored relation alone.
    Relation copy = engine.getTableFromName("U");
    const std::string before = describe(engine.getTableFromName("U"));
    copy.insertTuple(cellsOf(7));
    copy.removeLastRow();
    copy.removeLastRow();
    copy.insertTuple(cellsOf(1507));
    EXPECT_EQ(describe(engine.getTableFromName("U")), before) << limits.what;
    seen += describe(copy);
    if (limits.manyChunks) {
        for (const char* name : {"A", "U", "R"})
            EXPECT_GT(engine.getTableFromName(name).rowsRef().chunkCount(), kOldChunkLimit) << name;
    }
    return seen;
}

TEST(RowAddresses, OperatorsGiveTheSameRowsWhateverTheChunks) {
    const std::string expected = operatorsOver(allLimits().front());
    EXPECT_NE(expected.find("Command: SHOW"), std::string::npos);
    EXPECT_EQ(expected.find("Failure"), std::string::npos);
    for (const Limits& limits : allLimits()) {
        if (limits.chunk == 0) continue;
        const std::string seen = operatorsOver(limits);
        EXPECT_EQ(seen.size(), expected.size()) << limits.what;
        EXPECT_TRUE(seen == expected) << limits.what;
    }
}

struct Addition {
    const char* what;
    std::function<void(Relation&, const Relation&)> apply;
    // The row it adds to a relation whose rows are these.
    std::function<std::vector<std::string>(const Rows&)> added;
};

const std::vector<Addition>& additions() {
    static const std::vector<Addition> all = {
        {"insertTuple", [](Relation& r, const Relation&) { r.insertTuple(cellsOf(1507)); },
         [](const Rows&) { return cellsOf(1507); }},
        {"insertRow", [](Relation& r, const Relation&) { r.insertRow(views(cellsOf(3))); },
         [](const Rows&) { return cellsOf(3); }},
        {"appendEncodedRow",
         [](Relation& r, const Relation& source) { r.appendEncodedRow(source.rowsRef().row(1)); },
         [](const Rows&) { return cellsOf(1); }},
        {"appendRowFrom another", [](Relation& r, const Relation& source) { r.appendRowFrom(source, 7); },
         [](const Rows&) { return cellsOf(7); }},
        {"appendRowFrom itself", [](Relation& r, const Relation&) { r.appendRowFrom(r, r.rowCount() - 1); },
         [](const Rows& rows) { return rows.back(); }},
    };
    return all;
}

// Each attribute's cell count and last cells, as text: what a failed append could touch.
std::string tailOf(const Relation& relation) {
    std::string text;
    for (const Attribute& attribute : relation.attributesRef()) {
        const std::size_t count = attribute.cellCount();
        text += std::to_string(count) + ":";
        for (std::size_t i = count > 100 ? count - 100 : 0; i < count; ++i)
            text.append(attribute.cellRef(i)) += '|';
        text += '\n';
    }
    if (relation.isCompact()) text += std::to_string(relation.rowsRef().encodedBytes());
    return text;
}

// Every allocation of an append in turn fails, around the edges of chunks and blocks and
// after a copy shared the rows; each time the relation stays as it was, and the append then
// done adds its row. A relation that holds its cells per attribute keeps them all or none.
TEST(RowAddresses, AnAppendThatFailsForMemoryChangesNothing) {
    for (const Limits& limits : allLimits()) {
        SmallChunks small(limits);
        Relation source = makeRelation("S", {"a", "b", "c"});
        for (std::size_t row = 0; row < 20; ++row) source.insertTuple(cellsOf(row));
        for (const Addition& addition : additions()) {
            for (bool perAttribute : {false, true}) {
                // Per attribute, only encoded rows pass through a store: once is enough.
                if (perAttribute && limits.chunk != 0) continue;
                const std::string label = std::string(limits.what) + ", " + addition.what +
                                          (perAttribute ? ", per attribute" : ", compact");
                Relation relation = makeRelation("R", {"a", "b", "c"});
                Rows model;
                Relation shared("none");
                std::size_t failures = 0;
                for (std::size_t row = 0; row < 17000; ++row) {
                    if (row % 4000 == 1) shared = relation;
                    if (perAttribute && row == 30) relation.getAttributeByName("a");
                    const bool tried =
                        row < 40 || row % 4000 < 3 || row % 211 == 0 || (row > 16370 && row < 16400);
                    if (!tried || model.empty()) {
                        model.push_back(cellsOf(row));
                        relation.insertTuple(model.back());
                        continue;
                    }
                    const std::string before = tailOf(relation);
                    for (std::size_t allocations = 0;; ++allocations) {
                        RowStore::failAllocationForTests(allocations);
                        try {
                            addition.apply(relation, source);
                        } catch (const std::bad_alloc&) {
                            ++failures;
                            ASSERT_EQ(tailOf(relation), before) << label << ", row " << row;
                            continue;
                        }
                        break;
                    }
                    RowStore::stopFailingAllocationsForTests();
                    model.push_back(addition.added(model));
                    ASSERT_EQ(relation.getTuple(static_cast<int>(relation.rowCount() - 1)), model.back())
                        << label << ", row " << row;
                }
                EXPECT_EQ(rowsOf(relation), model) << label;
                EXPECT_EQ(relation.isCompact(), !perAttribute) << label;
                if (!perAttribute) {
                    EXPECT_GT(failures, 15u) << label;
                }
            }
        }
    }
}

// Removing the last row undoes an insert, compact or per attribute, shared or not.
TEST(RowAddresses, RemovingTheLastRowUndoesAnInsert) {
    for (const Limits& limits : {allLimits().front(), allLimits().back()}) {
        SmallChunks small(limits);
        for (bool perAttribute : {false, true}) {
            Relation relation = makeRelation("R", {"a", "b", "c"});
            for (std::size_t row = 0; row < 16390; ++row) relation.insertTuple(cellsOf(row));
            if (perAttribute) relation.getAttributeByName("b");
            const Relation copy = relation;
            const std::string before = describe(relation);
            for (std::size_t row : {std::size_t{7}, std::size_t{1507}, std::size_t{9}}) {
                relation.insertTuple(cellsOf(row));
                relation.removeLastRow();
                EXPECT_EQ(describe(relation), before) << limits.what << ", row " << row;
            }
            relation.removeLastRow();
            relation.removeLastRow();
            relation.insertTuple(cellsOf(1));
            Rows expected = rowsOf(copy);
            expected.resize(expected.size() - 2);
            expected.push_back(cellsOf(1));
            EXPECT_EQ(rowsOf(relation), expected) << limits.what;
            EXPECT_EQ(describe(copy), before) << limits.what;
            EXPECT_EQ(relation.isCompact(), !perAttribute);
        }
    }
}

}  // namespace

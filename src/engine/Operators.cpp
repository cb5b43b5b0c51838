#include "Operators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "OperandForms.h"
#include "RowIndex.h"
#include "RunExit.h"
#include "SizeEstimate.h"

namespace {

bool unionCompatible(const Relation& first, const Relation& second) {
    const std::vector<Attribute>& a = first.attributesRef();
    const std::vector<Attribute>& b = second.attributesRef();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].nameRef() != b[i].nameRef()) return false;
    }
    return true;
}

// Column i takes name i, whatever it was called before.
void renameColumns(const std::vector<std::string>& names, Relation& relation) {
    if (static_cast<std::size_t>(relation.getSize()) != names.size()) {
        std::cout << "FAILURE TO RENAME: number of attributes do not match.\n";
        endRun(1);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        relation.renameAttributeAt(i, names[i]);
    }
}

}  // namespace

namespace operators {

Relation crossProduct(const Relation& first, const Relation& second) {
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    // A product larger than memory fails before any of it is built.
    if (!productFits(a, b)) throw std::bad_alloc();
    const std::size_t m = a.rowCount();
    const std::size_t n = b.rowCount();
    std::vector<Attribute> columns;
    columns.reserve(a.attributesRef().size() + b.attributesRef().size());
    for (const Relation* input : {&a, &b}) {
        for (const Attribute& attribute : input->attributesRef()) {
            columns.emplace_back(attribute.getName(), attribute.getType(), attribute.isKey(),
                                 attribute.getVarcharSize());
        }
    }
    Relation result("TEMP", std::move(columns));
    if (m == 0 || n == 0) return result;
    // Each result row is a row of the first's encoding followed by one of the second's.
    std::vector<std::string_view> right(n);
    for (std::size_t j = 0; j < n; ++j) right[j] = b.rowsRef().row(j);
    for (std::size_t i = 0; i < m; ++i) {
        const std::string_view left = a.rowsRef().row(i);
        for (std::size_t j = 0; j < n; ++j) result.appendEncodedRow(left, right[j]);
    }
    return result;
}

}  // namespace operators

namespace {

// The hashed operators hash rows in blocks that stay in the cache, and read the slots and
// cells of rows a little ahead of the one they handle, so that memory is read in parallel.
constexpr std::size_t kHashBlock = 4096;
constexpr std::size_t kSlotLookahead = 16;
constexpr std::size_t kCellLookahead = 8;

// The bytes of the hashes of one block of rows, for a relation of that many rows.
long double hashBlockBytes(std::size_t rows) {
    return static_cast<long double>(std::min(rows, kHashBlock)) * sizeof(std::uint64_t);
}

// Calls visit(row, hash) for every row of the relation in order, after hinting `set` about
// the rows ahead; `findsEqual` also reads ahead the cells that the lookups will compare.
template <typename Visit>
void forEachRowHash(const Relation& relation, const RowIndex& set, bool findsEqual, Visit visit) {
    const std::size_t rows = relation.rowCount();
    std::vector<std::uint64_t> hashes;
    for (std::size_t begin = 0; begin < rows; begin += kHashBlock) {
        const std::size_t end = std::min(rows, begin + kHashBlock);
        RowIndex::hashRows(relation, begin, end, hashes);
        const std::size_t count = end - begin;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kSlotLookahead < count) set.prefetchSlot(hashes[i + kSlotLookahead]);
            if (findsEqual && i + kCellLookahead < count) set.prefetchCells(hashes[i + kCellLookahead]);
            visit(begin + i, hashes[i]);
        }
    }
}

}  // namespace

namespace operators {

Relation setUnion(const Relation& first, const Relation& second) {
    if (!unionCompatible(first, second)) {
        std::cout
            << "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    const std::size_t firstRows = a.rowCount();
    // The index of both relations' rows and the list of the second's new rows, judged before
    // they are made; the new rows themselves once they are known.
    const long double working = rowIndexBytes(firstRows + b.rowCount()) +
                                static_cast<long double>(b.rowCount()) * sizeof(std::size_t) +
                                hashBlockBytes(std::max(firstRows, b.rowCount()));
    if (!workingSetFits(working)) throw std::bad_alloc();
    // Row numbers from firstRows on stand for the second relation's rows already taken in.
    RowIndex seen(a, b, firstRows + b.rowCount());
    forEachRowHash(a, seen, false, [&](std::size_t row, std::uint64_t hash) { seen.add(row, hash); });
    std::vector<std::size_t> taken;
    taken.reserve(b.rowCount());
    long double takenBytes = 0;
    forEachRowHash(b, seen, true, [&](std::size_t row, std::uint64_t hash) {
        if (!seen.add(firstRows + row, hash)) return;
        taken.push_back(row);
        takenBytes += static_cast<long double>(b.rowsRef().row(row).size());
    });
    if (!encodedRowsFit(static_cast<long double>(taken.size()), takenBytes, working)) throw std::bad_alloc();
    // The result shares the first's rows and adds the second's new ones behind them.
    Relation result = a;
    result.setTableName("TEMP");
    for (std::size_t row : taken) result.appendEncodedRow(b.rowsRef().row(row));
    return result;
}

Relation setDiff(const Relation& first, const Relation& second) {
    if (!unionCompatible(first, second)) {
        std::cout
            << "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";
        return first;
    }
    Relation firstHolder("");
    Relation secondHolder("");
    const Relation& a = compactForm(first, firstHolder);
    const Relation& b = compactForm(second, secondHolder);
    // The index of the second's rows and the list of the first's kept rows, judged before they
    // are made; the kept rows themselves once they are known.
    const long double working = rowIndexBytes(b.rowCount()) +
                                static_cast<long double>(a.rowCount()) * sizeof(std::size_t) +
                                hashBlockBytes(std::max(a.rowCount(), b.rowCount()));
    if (!workingSetFits(working)) throw std::bad_alloc();
    RowIndex removed(b, b.rowCount());
    forEachRowHash(b, removed, false, [&](std::size_t row, std::uint64_t hash) { removed.add(row, hash); });
    std::vector<std::size_t> kept;
    kept.reserve(a.rowCount());
    long double keptBytes = 0;
    forEachRowHash(a, removed, true, [&](std::size_t row, std::uint64_t hash) {
        if (removed.contains(a, row, hash)) return;
        kept.push_back(row);
        keptBytes += static_cast<long double>(a.rowsRef().row(row).size());
    });
    if (kept.size() == a.rowCount()) {
        // Nothing removed: the result shares the first's rows.
        Relation result = a;
        result.setTableName("TEMP");
        return result;
    }
    if (!encodedRowsFit(static_cast<long double>(kept.size()), keptBytes, working)) throw std::bad_alloc();
    Relation result = a.withoutRows("TEMP");
    for (std::size_t row : kept) result.appendEncodedRow(a.rowsRef().row(row));
    return result;
}

Relation projection(const std::vector<std::string>& names, const Relation& relation) {
    // The columns of each name, in column order, so that a long name list over a wide
    // relation costs no more than reading both.
    const std::vector<Attribute>& attributes = relation.attributesRef();
    std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < attributes.size(); ++i) byName[attributes[i].nameRef()].push_back(i);
    std::vector<std::size_t> chosen;
    for (const std::string& name : names) {
        auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (std::size_t i : found->second) chosen.push_back(i);
    }
    std::string resultName = relation.getTableName() + " Projection";
    bool whole = chosen.size() == attributes.size();
    for (std::size_t i = 0; whole && i < chosen.size(); ++i) whole = chosen[i] == i;
    if (whole) {
        // Every column in its own order: the result shares the relation's rows.
        Relation result = relation;
        result.setTableName(std::move(resultName));
        return result;
    }
    std::vector<Attribute> columns;
    columns.reserve(chosen.size());
    for (std::size_t i : chosen) {
        const Attribute& a = attributes[i];
        columns.emplace_back(a.getName(), a.getType(), a.isKey(), a.getVarcharSize());
    }
    Relation result(std::move(resultName), std::move(columns));
    if (chosen.empty()) return result;
    if (!projectionFits(relation, chosen)) throw std::bad_alloc();
    // Row by row: every cell of the row once, then the chosen ones in list order.
    Relation holder("");
    const Relation& source = compactForm(relation, holder);
    std::vector<std::string_view> cells(attributes.size());
    std::vector<std::string_view> picked(chosen.size());
    for (std::size_t row = 0; row < source.rowCount(); ++row) {
        const char* at = source.rowsRef().rowStart(row);
        for (std::string_view& cell : cells) {
            const std::size_t length = RowStore::readLength(at);
            cell = std::string_view(at, length);
            at += length;
        }
        for (std::size_t k = 0; k < chosen.size(); ++k) picked[k] = cells[chosen[k]];
        result.insertRow(picked);
    }
    return result;
}

Relation rename(const std::vector<std::string>& names, Relation& relation) {
    renameColumns(names, relation);
    return relation;
}

Relation rename(const std::vector<std::string>& names, Relation&& relation) {
    renameColumns(names, relation);
    return std::move(relation);
}

}  // namespace operators

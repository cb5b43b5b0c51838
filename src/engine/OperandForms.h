// OperandForms: the forms in which the operators read their operands and hand back a result
// that is an operand unchanged, and the reading of a compact row's cells.
#pragma once

#include <cstddef>

#include "Relation.h"
#include "RowStore.h"

// The relation itself when it keeps its rows compactly, or else a compact copy in `holder`.
inline const Relation& compactForm(const Relation& relation, Relation& holder) {
    if (relation.isCompact()) return relation;
    holder = relation.compacted();
    return holder;
}

// "TEMP" sharing every row of `relation`.
inline Relation sharedCopy(const Relation& relation) {
    Relation result = relation;
    result.setTableName("TEMP");
    return result;
}

// Where the first `count` cells of a compact row begin, and where the last of them ends.
inline void cellStarts(const char* at, std::size_t count, const char** starts) {
    for (std::size_t c = 0; c < count; ++c) {
        starts[c] = at;
        const std::size_t length = RowStore::readLength(at);
        at += length;
    }
    starts[count] = at;
}

// OperandForms: the forms in which the operators read their operands and hand back a result
// that is an operand unchanged.
#pragma once

#include "Relation.h"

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

#include "Condition.h"

#include <cstddef>

Relation equality(const std::string& column, const std::string& value, const Relation& relation) {
    // A missing column is reported by the lookup; its placeholder has no cells, so no row is selected.
    const Attribute& condition = relation.getAttributeByName(column);
    Relation result = relation.withoutRows("TEMP");
    for (std::size_t row = 0; row < condition.cellCount(); ++row) {
        if (condition.cellRef(row) == value) result.appendRowFrom(relation, row);
    }
    return result;
}

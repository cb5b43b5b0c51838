/*
 * Checks that inserting one two-cell tuple into a two-attribute relation gives one row.
 */
#include <gtest/gtest.h>

#include "Relation.h"

TEST(Relation, InsertTupleOfTheRightLength) {
    Relation r("R", {Attribute("a", "INTEGER", false), Attribute("b", "VARCHAR", false)});
    r.insertTuple({"1", "x"});
    EXPECT_EQ(r.rowCount(), 1);
}

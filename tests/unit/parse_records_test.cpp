/*
 * Checks the records of Parser.h through their setters and getters: text fields read "~" until
 * set, the key flag starts false and the size 0, and a copy stored in a list keeps its values when
 * the original changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Parser.h"

TEST(ParseRecords, FieldsStartUnset) {
    EXPECT_EQ(PRelation().getName(), "~");
    PAttribute column;
    EXPECT_EQ(column.getPAttribute(), "~");
    EXPECT_EQ(column.getPAttributeType(), "~");
    EXPECT_FALSE(column.getPAttributeKey());
    EXPECT_EQ(column.getPAttributeSize(), 0);
    EXPECT_EQ(POperand().getPOperand(), "~");
    EXPECT_EQ(POp().getPOp(), "~");
    PComparison comparison;
    EXPECT_EQ(comparison.leftText(), "~");
    EXPECT_EQ(comparison.opText(), "~");
    EXPECT_EQ(comparison.rightText(), "~");
}

TEST(ParseRecords, KeyStaysSetWhenSetTwice) {
    PAttribute column;
    // The second call must leave the flag true; a setter that toggled it would end at false.
    column.setPAttributeKey();
    column.setPAttributeKey();
    EXPECT_TRUE(column.getPAttributeKey());
}

TEST(ParseRecords, ComparisonTakesFirstOperatorSecond) {
    PComparison comparison;
    // Three distinct values, so that swapping any two arguments shows.
    comparison.setPComparison("a", "=", "5");
    EXPECT_EQ(comparison.leftText(), "a");
    EXPECT_EQ(comparison.opText(), "=");
    EXPECT_EQ(comparison.rightText(), "5");
}

TEST(ParseRecords, CopyInAListIsIndependentOfTheWorkingRecord) {
    std::vector<PAttribute> list;
    PAttribute working;
    working.setPAttributeName("a");
    working.setPAttributeType("VARCHAR");
    working.setPAttributeSize(20);
    list.push_back(working);
    // Reusing the record must not reach list[0], which keeps size 20 while the working one goes to
    // 5.
    working.setPAttributeName("b");
    working.setPAttributeKey();
    working.setPAttributeSize(5);
    EXPECT_EQ(list[0].getPAttribute(), "a");
    EXPECT_EQ(list[0].getPAttributeType(), "VARCHAR");
    EXPECT_FALSE(list[0].getPAttributeKey());
    EXPECT_EQ(list[0].getPAttributeSize(), 20);
}

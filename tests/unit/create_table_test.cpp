// What CREATE TABLE records but never prints: key flags and the declared lengths of types
// other than VARCHAR.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"

namespace {

// Runs the statement's tokens after CREATE on an empty engine; the relation it made, if any.
const Relation* create(DBEngine& engine, const std::string& statement) {
    const TokenList tokens = tokenize(statement);
    createCMD(TokenCursor(tokens), engine);
    // A null result means that no relation was made; the tests assert against it before they use
    // the pointer.
    if (engine.relationsRef().empty()) return nullptr;
    // The pointer leads into the engine's own relations, so the caller keeps the engine alive
    // while it reads the result.
    return &engine.relationsRef().front();
}

// One flag per column in the order of declaration, so {true, false, true} marks the first and
// third.
std::vector<bool> keyFlags(const Relation& relation) {
    std::vector<bool> flags;
    for (const Attribute& column : relation.attributesRef()) flags.push_back(column.isKey());
    return flags;
}

}  // namespace

// The order of the key names and the commas between them do not matter. Two columns of the same
// name are both flagged, and a name that matches no column is passed over while the table is still
// made.
TEST(CreateTable, KeyClauseFlagsTheNamedColumns) {
    struct Row {
        const char* statement;
        std::vector<bool> keys;
    };
    const Row rows[] = {
        {"TABLE T ( a INTEGER b INTEGER c INTEGER ) PRIMARY KEY ( a , c ) ;", {true, false, true}},
        {"TABLE T ( a INTEGER b INTEGER c INTEGER ) PRIMARY KEY ( c a ) ;", {true, false, true}},
        {"TABLE T ( a INTEGER a INTEGER b INTEGER ) PRIMARY KEY ( a ) ;", {true, true, false}},
        {"TABLE T ( a INTEGER b INTEGER ) PRIMARY KEY ( z ) ;", {false, false}},
        {"TABLE T ( a INTEGER b INTEGER ) PRIMARY KEY ( ) ;", {false, false}},
        // Without PRIMARY KEY ( the clause counts as absent.
        {"TABLE T ( a INTEGER b INTEGER ) PRIMARY ( a ) ;", {false, false}},
        {"TABLE T ( a INTEGER b INTEGER ) KEY ( a ) ;", {false, false}},
        {"TABLE T ( a INTEGER b INTEGER ) PRIMARY KEY a ;", {false, false}},
        {"TABLE T ( a INTEGER b INTEGER ) ;", {false, false}},
    };
    for (const Row& row : rows) {
        // A new engine for each row, because every row creates T and create() returns the first
        // relation it finds.
        DBEngine engine;
        const Relation* made = create(engine, row.statement);
        ASSERT_NE(made, nullptr) << row.statement;
        EXPECT_EQ(made->nameRef(), "T") << row.statement;
        EXPECT_EQ(keyFlags(*made), row.keys) << row.statement;
    }
}

TEST(CreateTable, TypeTokenGivesTypeTextAndLength) {
    DBEngine engine;
    const Relation* made =
        create(engine, "TABLE T ( a VARCHAR(20) b CHAR(8) c INTEGER(4) d INTEGER e 12 ) ;");
    ASSERT_NE(made, nullptr);
    struct Column {
        const char* type;
        int length;
    };
    // The text before the parenthesis is the type and the number inside it the length: CHAR(8)
    // gives "CHAR" and 8. Without a number the length is 0, and a bare 12 serves as both.
    const Column expected[] = {{"VARCHAR", 20}, {"CHAR", 8}, {"INTEGER", 4}, {"INTEGER", 0}, {"12", 12}};
    // Stops the test on a wrong count, since the loop indexes the columns by the expected rows.
    ASSERT_EQ(made->attributesRef().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Attribute& column = made->attributesRef()[i];
        EXPECT_EQ(column.typeRef(), expected[i].type) << i;
        EXPECT_EQ(column.getVarcharSize(), expected[i].length) << i;
        // The declared length shows only in getVarcharSize(), whatever the type; getSize() stays
        // 0.
        EXPECT_EQ(column.getSize(), 0) << i;
    }
}

#include "CreateInsertUpdateDelete.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConditionText.h"
#include "Hints.h"
#include "ParseRecords.h"
#include "QueryShow.h"
#include "RunExit.h"

// ---------------------------------------------------------------------------------------
// CREATE TABLE

namespace {

// Decimal conversion of the number at text[from...]: an optional sign, then digits, up to
// the first non-digit. Fails without a digit or outside the signed 32-bit range.
bool leadingInt(std::string_view text, std::size_t from, int& value) {
    std::size_t i = from;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL) return false;
    }
    if (!negative && magnitude > 2147483647LL) return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// Type text and declared length of a type token such as INTEGER or VARCHAR(20).
bool readType(std::string_view token, PAttribute& column) {
    if (token == "INTEGER") {
        column.setPAttributeType("INTEGER");
        column.setPAttributeSize(0);
        return true;
    }
    const std::string_view::size_type paren = token.find('(');
    int length = 0;
    if (paren == std::string_view::npos) {
        if (!leadingInt(token, 0, length)) return false;
        column.setPAttributeType(std::string(token));
    } else {
        if (!leadingInt(token, paren + 1, length)) return false;
        column.setPAttributeType(std::string(token.substr(0, paren)));
    }
    column.setPAttributeSize(length);
    return true;
}

// Consumes the word that must come next; without it prints the message and returns false.
bool expectWord(TokenCursor& tokens, std::string_view word, const char* message) {
    if (!tokens.peekIs(word)) {
        std::cout << message;
        return false;
    }
    tokens.take();
    return true;
}

// One "," may stand before an item of the statements' lists.
void skipComma(TokenCursor& tokens) {
    if (tokens.peekIs(",")) tokens.take();
}

// One declaration of the column list: an optional ",", a name and a type.
bool readDeclaration(TokenCursor& tokens, std::vector<PAttribute>& declarations) {
    skipComma(tokens);
    PAttribute column;
    std::string_view name;
    std::string_view type;
    if (!readWord(tokens, name)) return false;
    column.setPAttributeName(std::string(name));
    if (!readWord(tokens, type)) return false;
    if (!readType(type, column)) {
        std::cout << "Syntax error! The type " << type << " has no valid length.\n";
        return false;
    }
    declarations.push_back(std::move(column));
    return true;
}

// The key list after "PRIMARY KEY (": every declaration of a listed name becomes a key. The
// token after a "," is a key whatever it is; the closing ")" stays unread.
bool readKeyList(TokenCursor& tokens, std::vector<PAttribute>& declarations) {
    // The declarations of each column name, so that long key lists stay linear.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
    std::vector<std::string> names;
    names.reserve(declarations.size());
    for (const PAttribute& declaration : declarations) names.push_back(declaration.getPAttribute());
    for (std::size_t i = 0; i < names.size(); ++i) byName[names[i]].push_back(i);
    return readListItems(tokens, endsEarly, [&](TokenCursor& list) {
        skipComma(list);
        std::string_view key;
        if (!readWord(list, key)) return false;
        auto found = byName.find(key);
        if (found != byName.end()) {
            for (std::size_t i : found->second) declarations[i].setPAttributeKey();
        }
        return true;
    });
}

}  // namespace

TokenCursor createCMD(TokenCursor tokens, DBEngine& engine) {
    std::string_view name;
    if (!expectWord(tokens, "TABLE", "Syntax error! 1\n") || !readWord(tokens, name)) return tokens;
    PRelation relation{std::string(name)};
    if (!expectWord(tokens, "(", "Syntax error! 2\n")) return tokens;
    std::vector<PAttribute> declarations;
    const auto declaration = [&](TokenCursor& list) { return readDeclaration(list, declarations); };
    if (!readListItems(tokens, endsEarly, declaration)) return tokens;
    tokens.take();
    if (tokens.peekIs("PRIMARY") && tokens.peekAt(1) == "KEY") {
        tokens.take();
        tokens.take();
        if (tokens.peekIs("(")) {
            tokens.take();
            if (!readKeyList(tokens, declarations)) return tokens;
        }
    }
    std::vector<Attribute> columns;
    columns.reserve(declarations.size());
    for (const PAttribute& d : declarations) {
        columns.emplace_back(d.getPAttribute(), d.getPAttributeType(), d.getPAttributeKey(),
                             d.getPAttributeSize());
    }
    if (hintsOn() && engine.isRelation(relation.getName())) hint(Hint::SecondRelation, {relation.getName()});
    engine.createTable(relation.getName(), std::move(columns));
    return tokens;
}

// ---------------------------------------------------------------------------------------
// INSERT INTO

namespace {

// "The values should be: " and then every column's type, each followed by a line end.
void printTypeListing(const std::vector<Attribute>& columns) {
    std::cout << "The values should be: ";
    for (const Attribute& column : columns) std::cout << column.typeText() << '\n';
}

// The length n of a type displayed as VARCHAR(n), or false for any other type.
bool displayedVarcharLength(const std::string& type, long long& length) {
    const std::string_view prefix = "VARCHAR(";
    if (type.size() < prefix.size() + 2 || type.compare(0, prefix.size(), prefix) != 0 || type.back() != ')')
        return false;
    const std::string_view number(type.data() + prefix.size(), type.size() - prefix.size() - 1);
    if (!isDecimalInteger(number) || number.size() > 12) return false;
    length = std::stoll(std::string(number));
    return true;
}

// The number of UTF-8 characters of the text: its bytes that begin one.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

// For hints: the first value that the column's displayed type does not describe, which is
// stored as it is all the same. True once a hint is given.
bool explainValue(std::string_view value, bool quoted, const Attribute& column) {
    if (quoted && value.find('"', 1) == std::string_view::npos) {
        hint(Hint::SplitValue, {value});
        return true;
    }
    if (!quoted) {
        if (isDecimalInteger(value)) return false;
        hint(Hint::NotInteger, {value, column.nameRef()});
        return true;
    }
    const std::string type = column.typeText();
    long long length = 0;
    if (!displayedVarcharLength(type, length)) return false;
    const std::string_view cell = unquotedText(value);
    if (cell.empty() || static_cast<long long>(characterCount(cell)) <= length) return false;
    hint(Hint::TooLong, {value, type, column.nameRef()});
    return true;
}

// The row of a value list after "VALUES FROM (", checked against the columns one by one; a
// value of the wrong kind or too many values end the run with status 1. False when nothing
// is to be inserted; the list's ")" stays unread.
bool readRow(TokenCursor& tokens, const std::vector<Attribute>& columns, std::vector<std::string_view>& row) {
    row.clear();
    bool explained = false;
    for (const Attribute& column : columns) {
        if (endsEarly(tokens)) return false;
        if (tokens.peek() == ")") {
            std::cout << "Syntax error! Too few values trying to be inserted. Insert " << columns.size()
                      << " values.\n";
            return false;
        }
        const std::string_view value = tokens.take();
        const bool quoted = !value.empty() && value[0] == '"';
        const bool integerColumn = std::string_view(column.typeRef()) == std::string_view("INTEGER");
        if (integerColumn && quoted) {
            std::cout << "Incorrect type matching. Tried to insert string.\n";
            printTypeListing(columns);
            endRun(1);
        }
        if (!integerColumn && !quoted) {
            std::cout << "Incorrect type matching. Tried to insert integer.\n";
            printTypeListing(columns);
            endRun(1);
        }
        if (hintsForTypedLine() && !explained) explained = explainValue(value, quoted, column);
        row.push_back(quoted ? unquotedText(value) : value);
        skipComma(tokens);
    }
    if (endsEarly(tokens)) return false;
    if (tokens.peek() != ")") {
        std::cout << "Too many values trying to be inserted. Only insert " << columns.size() << " values.";
        printTypeListing(columns);
        endRun(1);
    }
    return true;
}

}  // namespace

TokenCursor insertCMD(TokenCursor tokens, DBEngine& engine) {
    std::string_view name;
    if (!expectWord(tokens, "INTO", "Syntax error! 1\n") || !readWord(tokens, name)) return tokens;
    // Read in place, never copied: the checks need only the column types, and nothing
    // changes the catalogue before the row goes in.
    const Relation* found = engine.findRelation(name);
    const bool known = found != nullptr;
    const Relation& target = known ? *found : std::as_const(engine).getTableFromName(name);
    if (!(tokens.peekIs("VALUES") && tokens.peekAt(1) == "FROM")) {
        std::cout << "Syntax error! 2\n";
        return tokens;
    }
    tokens.take();
    tokens.take();
    if (tokens.peekIs("(")) {
        // Without a relation of that name there is nothing to check the values against.
        if (!known) {
            hint(Hint::NoRelationInsert, {name});
            return tokens;
        }
        tokens.take();
        // Views into the statement line, kept from one INSERT to the next so that reading a
        // row needs no heap block once the list has grown.
        static std::vector<std::string_view> row;
        if (!readRow(tokens, target.attributesRef(), row)) return tokens;
        engine.insertRow(name, row);
        tokens.take();
        return tokens;
    }
    if (tokens.peekIs("RELATION")) {
        tokens.take();
        ExprResult result = expression(tokens, engine);
        if (hintsOn()) {
            const std::string& added = result.relation.nameRef();
            if (known) {
                hint(Hint::RelationForm, {added, name});
            } else {
                hint(Hint::RelationFormNoTarget, {added, name});
            }
            if (engine.isRelation(added)) hint(Hint::SecondRelation, {added});
        }
        engine.createTable(std::move(result.relation));
        return result.rest;
    }
    std::cout << "Syntax error! 3\nSyntax error! 2\n";
    return tokens;
}

// ---------------------------------------------------------------------------------------
// UPDATE and DELETE: read and checked, never carried out

namespace {

// Reads an optional WHERE ( ... ) clause, in groups of three, into the comparison. False when
// the tokens ran out.
bool readCondition(TokenCursor& tokens, PComparison& comparison) {
    if (!(tokens.peekIs("WHERE") && tokens.peekAt(1) == "(")) return true;
    tokens.take();
    tokens.take();
    const auto ranOut = [](const TokenCursor& list) { return list.atStatementEnd(); };
    return readListItems(tokens, ranOut, [&](TokenCursor& list) {
        POperand first;
        POperand second;
        POp op;
        first.setPOperand(std::string(list.take()));
        if (list.atStatementEnd()) return false;
        second.setPOperand(std::string(list.take()));
        if (list.atStatementEnd()) return false;
        op.setPOp(std::string(list.take()));
        comparison.setPComparison(first.getPOperand(), op.getPOp(), second.getPOperand());
        return true;
    });
}

// One assignment of a SET list: a column, "=" and a value, then an optional ",". Without the
// "=" it prints "Syntax error! 2" and goes on with the next item.
bool readAssignment(TokenCursor& tokens, std::vector<PAttribute>& columns, std::vector<std::string>& values) {
    PAttribute column;
    column.setPAttributeName(std::string(tokens.take()));
    columns.push_back(std::move(column));
    if (tokens.peekIs("=")) {
        tokens.take();
        std::string_view value;
        if (!readWord(tokens, value)) return false;
        values.emplace_back(value);
    } else {
        std::cout << "Syntax error! 2\n";
    }
    skipComma(tokens);
    return true;
}

}  // namespace

TokenCursor updateCMD(TokenCursor tokens, DBEngine&) {
    std::string_view name;
    if (!readWord(tokens, name)) return tokens;
    PRelation relation{std::string(name)};
    if (!expectWord(tokens, "SET", "Syntax error! 1\n")) return tokens;
    std::vector<PAttribute> columns;
    std::vector<std::string> values;
    if (tokens.peekIs("(")) {
        tokens.take();
        const auto assignment = [&](TokenCursor& list) { return readAssignment(list, columns, values); };
        if (!readListItems(tokens, endsEarly, assignment)) return tokens;
        tokens.take();
    }
    PComparison comparison;
    if (!readCondition(tokens, comparison)) {
        reportEndedTooEarly();
        return tokens;
    }
    std::cout << "Nothing changed: UPDATE statements are not carried out.\n";
    hint(Hint::UpdateNotDone, {name});
    return tokens;
}

TokenCursor deleteCMD(TokenCursor tokens, DBEngine&) {
    std::string_view name;
    if (!expectWord(tokens, "FROM", "Syntax error!\n") || !readWord(tokens, name)) return tokens;
    PRelation relation{std::string(name)};
    PComparison comparison;
    const bool where = tokens.peekIs("WHERE") && tokens.peekAt(1) == "(";
    TokenCursor condition = tokens;
    if (!readCondition(tokens, comparison)) {
        reportEndedTooEarly();
        return tokens;
    }
    std::cout << "Nothing changed: DELETE statements are not carried out.\n";
    if (hintsOn()) {
        if (where) {
            condition.take();
            condition.take();
            hint(Hint::DeleteNotDone, {name, HintWord(condition, tokens, kEveryToken)});
        } else {
            hint(Hint::DeleteAllNotDone, {name});
        }
    }
    return tokens;
}

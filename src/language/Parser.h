// Parser: the statement dispatcher and the parse records. parse logs one statement line,
// splits it once into views of the line and dispatches it: the final ";" is checked and the
// statement goes to the handler of its keyword, or to the query handler; par_line does the
// same for a token list already split. The parse records that the handlers
// fill are plain values, copied on purpose. This header also makes every handler reachable:
// the tokens (Tokens.h), expressions, queries and SHOW (QueryShow.h), CREATE TABLE, INSERT
// INTO, UPDATE and DELETE (CreateInsertUpdateDelete.h), and SAVE, OPEN, CLOSE and EXIT
// (SaveOpenCloseExit.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "CreateInsertUpdateDelete.h"
#include "DBEngine.h"
#include "QueryShow.h"
#include "SaveOpenCloseExit.h"
#include "Tokens.h"

// Parse records. Every text field starts as the unset marker "~".
class PRelation {
public:
    PRelation() = default;
    explicit PRelation(std::string name) : name(std::move(name)) {}
    void setPRelation(std::string newName) { name = std::move(newName); }
    std::string getName() const { return name; }

private:
    std::string name = "~";
};

class PAttribute {
public:
    PAttribute() = default;
    void setPAttributeName(std::string newName) { name = std::move(newName); }
    void setPAttributeType(std::string newType) { type = std::move(newType); }
    void setPAttributeKey() { key = true; }
    void setPAttributeSize(int newSize) { size = newSize; }
    std::string getPAttribute() const { return name; }
    std::string getPAttributeType() const { return type; }
    bool getPAttributeKey() const { return key; }
    int getPAttributeSize() const { return size; }

private:
    std::string name = "~";
    std::string type = "~";
    bool key = false;
    int size = 0;
};

class POperand {
public:
    void setPOperand(std::string text) { operand = std::move(text); }
    std::string getPOperand() const { return operand; }

private:
    std::string operand = "~";
};

class POp {
public:
    void setPOp(std::string text) { op = std::move(text); }
    std::string getPOp() const { return op; }

private:
    std::string op = "~";
};

class PComparison {
public:
    // Sets the left operand, then the operator, then the right operand.
    void setPComparison(std::string first, std::string oper, std::string second) {
        leftOperand.setPOperand(std::move(first));
        op.setPOp(std::move(oper));
        rightOperand.setPOperand(std::move(second));
    }
    std::string leftText() const { return leftOperand.getPOperand(); }
    std::string opText() const { return op.getPOp(); }
    std::string rightText() const { return rightOperand.getPOperand(); }

private:
    POp op;
    POperand leftOperand;
    POperand rightOperand;
};

// Prints that a line could not be held in memory and is skipped, with a line end.
void reportLineTooLong();
// Logs the line, splits it and dispatches it. Its statement is held to the memory budget: one
// that meets its end stops, changing nothing, and prints the memory message of its kind; a
// line whose words or log entry do not fit is reported as too long and not run.
void parse(std::string line, DBEngine& engine);
// The same for a line that the caller keeps alive during the call.
void parseLine(std::string_view line, DBEngine& engine);
// Checks the final ";" and hands the statement to its handler.
void par_line(TokenList tokens, DBEngine& engine);

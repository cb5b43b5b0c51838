// ParseRecords: the plain records that the statement handlers fill as they read a statement:
// a relation's name, a column's declaration, the parts of a comparison. They are values,
// copied on purpose; every text field starts as the unset marker "~".
#pragma once

#include <string>
#include <utility>

class PRelation {
public:
    PRelation() = default;
    explicit PRelation(std::string text) : name(std::move(text)) {}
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

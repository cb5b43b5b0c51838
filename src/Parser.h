// Parser: the command language. tokenize splits a line into words, parse logs and dispatches
// one statement line, par_line chooses the handler, expression evaluates relational-algebra
// expressions, and one handler per statement reads its tokens through a TokenCursor, which
// can never read past the statement's last token. The parse records that the handlers fill
// are declared here too; they are plain values, copied on purpose.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"

using TokenList = std::vector<std::string>;

// A read position over a token list that the caller keeps alive. Copying a cursor is cheap;
// a handler's returned cursor stands for the tokens it left unread.
class TokenCursor {
public:
    TokenCursor() = default;
    explicit TokenCursor(const TokenList& tokens) : tokens(&tokens) {}

    bool atEnd() const { return tokens == nullptr || position >= tokens->size(); }
    std::size_t remaining() const { return atEnd() ? 0 : tokens->size() - position; }
    // The front token, or an empty text at the end.
    const std::string& peek() const { return peekAt(0); }
    // The token `ahead` places behind the front, or an empty text past the end.
    const std::string& peekAt(std::size_t ahead) const;
    bool peekIs(const char* text) const { return !atEnd() && (*tokens)[position] == text; }
    // Consumes and returns the front token; at the end it returns an empty text.
    const std::string& take();
    // At the end, or only the statement's final ";" is left: nothing more to read as a word.
    bool atStatementEnd() const { return remaining() == 0 || (remaining() == 1 && peek() == ";"); }
    // The unread tokens, copied.
    TokenList rest() const;

private:
    const TokenList* tokens = nullptr;
    std::size_t position = 0;
};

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

// The value of an expression: the tokens left unread and the relation.
struct ExprResult {
    TokenCursor rest;
    Relation relation;
};

// Expressions nested deeper than this many evaluations give the empty result.
constexpr int kMaxExpressionDepth = 1000;

TokenList tokenize(const std::string& line);
void displayTokenList(const TokenList& tokens);
// Logs the line, splits it and dispatches it.
void parse(std::string line, DBEngine& engine);
// Checks the final ";" and hands the statement to its handler.
void par_line(TokenList tokens, DBEngine& engine);

ExprResult expression(TokenCursor tokens, DBEngine& engine);
TokenCursor query(TokenCursor tokens, DBEngine& engine);
TokenCursor createCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor insertCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor updateCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor deleteCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor saveCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor openCMD(TokenCursor tokens, DBEngine& engine);
TokenCursor closeCMD(TokenCursor tokens, DBEngine& engine);
[[noreturn]] TokenCursor exitCMD(TokenCursor tokens, DBEngine& engine);

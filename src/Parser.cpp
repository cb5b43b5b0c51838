#include "Parser.h"

#include <cstddef>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "DbFile.h"
#include "Interrupt.h"
#include "RunExit.h"
#include "SystemMemory.h"

// ---------------------------------------------------------------------------------------
// Token cursor

const std::string& TokenCursor::peekAt(std::size_t ahead) const {
    static const std::string none;
    if (tokens == nullptr || position + ahead >= tokens->size()) return none;
    return (*tokens)[position + ahead];
}

const std::string& TokenCursor::take() {
    const std::string& front = peek();
    if (!atEnd()) ++position;
    return front;
}

TokenList TokenCursor::rest() const {
    if (atEnd()) return {};
    return TokenList(tokens->begin() + static_cast<std::ptrdiff_t>(position), tokens->end());
}

// ---------------------------------------------------------------------------------------
// Tokenizer and dispatcher

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void endedTooEarly() { std::cout << "Syntax error! The statement ended too early.\n"; }

// Whether only the statement's final ";" is left where a word is needed; prints so when it is.
bool endsEarly(const TokenCursor& tokens) {
    if (!tokens.atStatementEnd()) return false;
    endedTooEarly();
    return true;
}

}  // namespace

TokenList tokenize(const std::string& line) {
    TokenList tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    // Counting the words first sizes the list once instead of growing it word by word.
    std::size_t words = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (!isBlank(line[j]) && (j == 0 || isBlank(line[j - 1]))) ++words;
    }
    tokens.reserve(words);
    while (i < n) {
        while (i < n && isBlank(line[i])) ++i;
        if (i == n) break;
        std::size_t start = i;
        while (i < n && !isBlank(line[i])) ++i;
        tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

void displayTokenList(const TokenList& tokens) {
    std::cout << "TokenList: \n";
    for (const std::string& token : tokens) std::cout << token << '\n';
}

void parse(std::string line, DBEngine& engine) {
    TokenList tokens = tokenize(line);
    engine.storeCommands(std::move(line));
    par_line(std::move(tokens), engine);
}

void par_line(TokenList tokens, DBEngine& engine) {
    if (tokens.empty() || tokens.back() != ";") {
        std::cout << "ERROR! missing semicolon \n";
        return;
    }
    using Handler = TokenCursor (*)(TokenCursor, DBEngine&);
    static const std::pair<const char*, Handler> keywords[] = {
        {"INSERT", insertCMD}, {"CREATE", createCMD}, {"DELETE", deleteCMD},
        {"UPDATE", updateCMD}, {"SHOW", showCMD},     {"EXIT", exitCMD},
        {"OPEN", openCMD},     {"SAVE", saveCMD},     {"CLOSE", closeCMD},
    };
    TokenCursor cursor(tokens);
    for (const auto& [keyword, handler] : keywords) {
        if (tokens.front() != keyword) continue;
        std::cout << "\nPassing the following arguments to dbEngine: \nCommand: " << keyword << '\n';
        cursor.take();
        handler(cursor, engine);
        return;
    }
    if (tokens.size() > 1 && tokens[1] == "<-") {
        std::cout << "Passing query to dbEngine.\n";
        query(cursor, engine);
        return;
    }
    std::cout << "Not a valid command or query.\n";
    endRun(1);
}

// ---------------------------------------------------------------------------------------
// Expressions

namespace {

// One pass over an expression's tokens: the first token chooses the form, operators apply as
// soon as their operands are read, and a parenthesised operand is evaluated by a nested call.
// Stored relations are read by reference; the catalogue does not change during an expression.
// A form consumes the tokens it reads, up to its last operand; a group's closing ")" is never
// read. Where the tokens run out, the form gives the empty result without a message.
class Evaluator {
public:
    explicit Evaluator(DBEngine& engine) : engine(engine) {}
    // A cross product that is the value of the whole expression is then printed as it is
    // formed, never built: SHOW needs its text, not its rows.
    Evaluator(DBEngine& engine, bool showProduct) : engine(engine), showProduct(showProduct) {}
    // Whether the value was a cross product and has been printed already.
    bool productShown() const { return shown; }

    // The value of the expression at the cursor. A call that would nest deeper than
    // kMaxExpressionDepth prints "Syntax error! The expression is nested too deeply." once,
    // and then every level gives the empty result without applying its operator.
    ExprResult evaluate(TokenCursor cursor) {
        if (++depth > kMaxExpressionDepth) {
            --depth;
            if (!tooDeep) std::cout << "Syntax error! The expression is nested too deeply.\n";
            tooDeep = true;
            return empty(cursor);
        }
        ExprResult result = evaluateForm(cursor);
        --depth;
        if (tooDeep) result.relation = Relation("TEMP");
        return result;
    }

private:
    static ExprResult empty(TokenCursor cursor) { return ExprResult{cursor, Relation("TEMP")}; }

    ExprResult evaluateForm(TokenCursor cursor) {
        if (cursor.atEnd()) return empty(cursor);
        const std::string& first = cursor.peek();
        if (first == "select") return empty(cursor);
        if (first == "project") return projectForm(cursor);
        if (first == "rename") return renameForm(cursor);
        if (engine.isRelation(first)) {
            const Relation& left = engine.getTableFromName(cursor.take());
            return binaryTail(cursor, left);
        }
        if (first == "(") {
            cursor.take();
            if (cursor.atEnd()) return empty(cursor);
            // The group's left operand is looked up without a name test: a missing name
            // reports itself and the lookup's fallback relation stands in.
            const Relation& left = engine.getTableFromName(cursor.take());
            return binaryTail(cursor, left);
        }
        return empty(cursor);
    }

    // Operator and right operand of a binary or grouped form whose left operand is read.
    ExprResult binaryTail(TokenCursor cursor, const Relation& left) {
        if (cursor.atEnd()) return empty(cursor);
        const std::string op = cursor.peek();
        if (op != "+" && op != "-" && op != "*") return empty(cursor);
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (engine.isRelation(cursor.peek())) {
            const Relation& right = engine.getTableFromName(cursor.take());
            return combine(cursor, op, left, right);
        }
        if (cursor.peek() == "(") {
            // The catalogue does not change while an expression is evaluated, so `left` stays valid.
            ExprResult group = evaluate(cursor);
            if (tooDeep) return empty(group.rest);
            return combine(group.rest, op, left, group.relation);
        }
        return empty(cursor);
    }

    // Whether the product of the two could be built in this machine's memory at all.
    static bool productFits(const Relation& left, const Relation& right) {
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        const std::size_t rows = left.rows();
        const std::size_t columns = left.attributeList().size() + right.attributeList().size();
        if (rows != 0 && right.rows() > most / rows) return false;
        const std::size_t cells = rows * right.rows();
        if (columns != 0 && cells > most / columns / sizeof(std::string)) return false;
        const std::size_t memory = physicalMemoryBytes();
        return memory == 0 || cells * columns <= memory / sizeof(std::string);
    }

    ExprResult combine(TokenCursor rest, const std::string& op, const Relation& left, const Relation& right) {
        // A product too large to build is not printed either: it fails as it would in a query.
        if (showProduct && depth == 1 && op == "*" && productFits(left, right)) {
            engine.displayCrossProduct(left, right);
            shown = true;
            return empty(rest);
        }
        return ExprResult{rest, apply(op, left, right)};
    }

    Relation apply(const std::string& op, const Relation& left, const Relation& right) {
        if (op == "+") return engine.setUnion(left, right);
        if (op == "-") return engine.setDiff(left, right);
        return engine.crossProduct(left, right);
    }

    ExprResult projectForm(TokenCursor cursor) {
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (cursor.peek() != "(") {
            std::cout << "Projection syntax incorrect.\n";
            endRun(1);
        }
        cursor.take();
        std::vector<std::string> names;
        while (!cursor.atEnd() && cursor.peek() != ")") names.push_back(cursor.take());
        if (cursor.atEnd()) return empty(cursor);
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (engine.isRelation(cursor.peek())) {
            const Relation& operand = engine.getTableFromName(cursor.take());
            return ExprResult{cursor, engine.projection(names, operand)};
        }
        if (cursor.peek() == "(") {
            // The "(" opens a grouped form of its own.
            ExprResult group = evaluate(cursor);
            if (tooDeep) return empty(group.rest);
            return ExprResult{group.rest, engine.projection(names, group.relation)};
        }
        return empty(cursor);
    }

    ExprResult renameForm(TokenCursor cursor) {
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (cursor.peek() != "(") {
            std::cout << "Rename syntax incorrect.\n";
            endRun(1);
        }
        cursor.take();
        std::vector<std::string> names;
        for (;;) {
            if (cursor.atEnd()) return empty(cursor);
            if (cursor.peek() == ")") break;
            // A comma is a separator: the token after it is the name, whatever it is.
            if (cursor.peek() == ",") {
                cursor.take();
                if (cursor.atEnd()) return empty(cursor);
            }
            names.push_back(cursor.take());
        }
        cursor.take();
        if (cursor.atEnd()) return empty(cursor);
        if (engine.isRelation(cursor.peek())) {
            Relation operand = engine.getTableFromName(cursor.take());
            return ExprResult{cursor, engine.rename(names, std::move(operand))};
        }
        if (cursor.peek() == "(") {
            // Unlike projection, the group after a rename holds a complete expression of any form.
            cursor.take();
            ExprResult inner = evaluate(cursor);
            if (tooDeep) return empty(inner.rest);
            return ExprResult{inner.rest, engine.rename(names, std::move(inner.relation))};
        }
        return empty(cursor);
    }

    DBEngine& engine;
    int depth = 0;
    bool tooDeep = false;
    bool showProduct = false;
    bool shown = false;
};

}  // namespace

// The value of the expression at the front of the tokens and the tokens it left unread.
// Prints only the syntax and nesting messages and what the operators and lookups print.
ExprResult expression(TokenCursor tokens, DBEngine& engine) {
    Evaluator evaluator(engine);
    try {
        return evaluator.evaluate(tokens);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // A value larger than memory, such as the product of two large relations: evaluation
    // changes no stored relation, so the statement goes on with the empty result.
    std::cout << "Failure to evaluate: the value of the expression does not fit in memory.\n";
    return ExprResult{tokens, Relation("TEMP")};
}

// Stores the value of the expression after "name <-" under that name, also when it is the
// empty result; a name already taken gets a second relation of that name.
TokenCursor query(TokenCursor tokens, DBEngine& engine) {
    PRelation target(tokens.take());
    tokens.take();  // "<-", checked by the dispatcher
    ExprResult result = expression(tokens, engine);
    result.relation.setTableName(target.getName());
    engine.createTable(std::move(result.relation));
    return result.rest;
}

// Prints the stored relation the first token names, reading nothing after it, or else the
// value of the expression the tokens hold, consuming nothing.
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine) {
    if (!tokens.atEnd() && engine.isRelation(tokens.peek())) {
        engine.getTableFromName(tokens.take()).display();
        return tokens;
    }
    Evaluator evaluator(engine, true);
    try {
        ExprResult result = evaluator.evaluate(tokens);
        if (!evaluator.productShown()) result.relation.display();
        return tokens;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // A value larger than memory: evaluation changes no stored relation, so the statement
    // goes on with the empty result.
    std::cout << "Failure to evaluate: the value of the expression does not fit in memory.\n";
    Relation("TEMP").display();
    return tokens;
}

// ---------------------------------------------------------------------------------------
// CREATE TABLE

namespace {

// Decimal conversion of the number at text[from...]: an optional sign, then digits, up to
// the first non-digit. Fails without a digit or outside the signed 32-bit range.
bool leadingInt(const std::string& text, std::size_t from, int& value) {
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
bool readType(const std::string& token, PAttribute& column) {
    if (token == "INTEGER") {
        column.setPAttributeType("INTEGER");
        column.setPAttributeSize(0);
        return true;
    }
    const std::string::size_type paren = token.find('(');
    int length = 0;
    if (paren == std::string::npos) {
        if (!leadingInt(token, 0, length)) return false;
        column.setPAttributeType(token);
    } else {
        if (!leadingInt(token, paren + 1, length)) return false;
        column.setPAttributeType(token.substr(0, paren));
    }
    column.setPAttributeSize(length);
    return true;
}

}  // namespace

TokenCursor createCMD(TokenCursor tokens, DBEngine& engine) {
    if (!tokens.peekIs("TABLE")) {
        std::cout << "Syntax error! 1\n";
        return tokens;
    }
    tokens.take();
    if (endsEarly(tokens)) return tokens;
    PRelation relation(tokens.take());
    if (!tokens.peekIs("(")) {
        std::cout << "Syntax error! 2\n";
        return tokens;
    }
    tokens.take();
    std::vector<PAttribute> declarations;
    for (;;) {
        if (endsEarly(tokens)) return tokens;
        if (tokens.peek() == ")") break;
        PAttribute column;
        if (tokens.peekIs(",")) tokens.take();
        if (endsEarly(tokens)) return tokens;
        column.setPAttributeName(tokens.take());
        if (endsEarly(tokens)) return tokens;
        const std::string& typeToken = tokens.take();
        if (!readType(typeToken, column)) {
            std::cout << "Syntax error! The type " << typeToken << " has no valid length.\n";
            return tokens;
        }
        declarations.push_back(column);
    }
    tokens.take();
    if (tokens.peekIs("PRIMARY") && tokens.peekAt(1) == "KEY") {
        tokens.take();
        tokens.take();
        if (tokens.peekIs("(")) {
            tokens.take();
            // The declarations of each column name, so that long key lists stay linear.
            std::unordered_map<std::string, std::vector<std::size_t>> byName;
            for (std::size_t i = 0; i < declarations.size(); ++i) {
                byName[declarations[i].getPAttribute()].push_back(i);
            }
            for (;;) {
                if (endsEarly(tokens)) return tokens;
                if (tokens.peek() == ")") break;
                if (tokens.peekIs(",")) tokens.take();
                if (endsEarly(tokens)) return tokens;
                auto found = byName.find(tokens.take());
                if (found == byName.end()) continue;
                for (std::size_t i : found->second) declarations[i].setPAttributeKey();
            }
        }
    }
    std::vector<Attribute> columns;
    columns.reserve(declarations.size());
    for (const PAttribute& d : declarations) {
        columns.emplace_back(d.getPAttribute(), d.getPAttributeType(), d.getPAttributeKey(),
                             d.getPAttributeSize());
    }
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

// The cell text of a quoted value: between the leading quote and the last one, or
// everything after the leading quote when it is the only one.
std::string unquote(const std::string& token) {
    const std::string::size_type last = token.rfind('"');
    if (last == 0) return token.substr(1);
    return token.substr(1, last - 1);
}

}  // namespace

TokenCursor insertCMD(TokenCursor tokens, DBEngine& engine) {
    if (!tokens.peekIs("INTO")) {
        std::cout << "Syntax error! 1\n";
        return tokens;
    }
    tokens.take();
    if (endsEarly(tokens)) return tokens;
    const std::string& name = tokens.take();
    const bool known = engine.isRelation(name);
    // Read in place, never copied: the checks need only the column types, and nothing
    // changes the catalogue before the row goes in.
    const Relation& target = engine.getTableFromName(name);
    if (!(tokens.peekIs("VALUES") && tokens.peekAt(1) == "FROM")) {
        std::cout << "Syntax error! 2\n";
        return tokens;
    }
    tokens.take();
    tokens.take();
    if (tokens.peekIs("(")) {
        // Without a relation of that name there is nothing to check the values against.
        if (!known) return tokens;
        tokens.take();
        const std::vector<Attribute>& columns = target.attributeList();
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (const Attribute& column : columns) {
            if (endsEarly(tokens)) return tokens;
            if (tokens.peek() == ")") {
                std::cout << "Syntax error! Too few values trying to be inserted. Insert " << columns.size()
                          << " values.\n";
                return tokens;
            }
            const std::string& value = tokens.take();
            const bool quoted = !value.empty() && value[0] == '"';
            const bool integerColumn = column.typeRef() == "INTEGER";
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
            row.push_back(quoted ? unquote(value) : value);
            if (tokens.peekIs(",")) tokens.take();
        }
        if (endsEarly(tokens)) return tokens;
        if (tokens.peek() != ")") {
            std::cout << "Too many values trying to be inserted. Only insert " << columns.size()
                      << " values.";
            printTypeListing(columns);
            endRun(1);
        }
        engine.insertValues(name, std::move(row));
        tokens.take();
        return tokens;
    }
    if (tokens.peekIs("RELATION")) {
        tokens.take();
        ExprResult result = expression(tokens, engine);
        engine.createTable(std::move(result.relation));
        return result.rest;
    }
    std::cout << "Syntax error! 3\nSyntax error! 2\n";
    return tokens;
}

// ---------------------------------------------------------------------------------------
// UPDATE and DELETE: read and checked, never carried out

namespace {

// Reads an optional WHERE ( ... ) clause into the comparison. False when the tokens ran out.
bool readCondition(TokenCursor& tokens, PComparison& comparison) {
    if (!(tokens.peekIs("WHERE") && tokens.peekAt(1) == "(")) return true;
    tokens.take();
    tokens.take();
    for (;;) {
        if (tokens.atStatementEnd()) return false;
        if (tokens.peek() == ")") return true;
        POperand first;
        POperand second;
        POp op;
        first.setPOperand(tokens.take());
        if (tokens.atStatementEnd()) return false;
        second.setPOperand(tokens.take());
        if (tokens.atStatementEnd()) return false;
        op.setPOp(tokens.take());
        comparison.setPComparison(first.getPOperand(), op.getPOp(), second.getPOperand());
    }
}

}  // namespace

TokenCursor updateCMD(TokenCursor tokens, DBEngine&) {
    if (endsEarly(tokens)) return tokens;
    PRelation relation(tokens.take());
    if (!tokens.peekIs("SET")) {
        std::cout << "Syntax error! 1\n";
        return tokens;
    }
    tokens.take();
    std::vector<PAttribute> columns;
    std::vector<std::string> values;
    if (tokens.peekIs("(")) {
        tokens.take();
        for (;;) {
            if (endsEarly(tokens)) return tokens;
            if (tokens.peek() == ")") break;
            PAttribute column;
            column.setPAttributeName(tokens.take());
            columns.push_back(column);
            if (tokens.peekIs("=")) {
                tokens.take();
                if (endsEarly(tokens)) return tokens;
                values.push_back(tokens.take());
            } else {
                std::cout << "Syntax error! 2\n";
            }
            if (tokens.peekIs(",")) tokens.take();
        }
        tokens.take();
    }
    PComparison comparison;
    if (!readCondition(tokens, comparison)) {
        endedTooEarly();
        return tokens;
    }
    std::cout << "Nothing changed: UPDATE statements are not carried out.\n";
    return tokens;
}

TokenCursor deleteCMD(TokenCursor tokens, DBEngine&) {
    if (!tokens.peekIs("FROM")) {
        std::cout << "Syntax error!\n";
        return tokens;
    }
    tokens.take();
    if (endsEarly(tokens)) return tokens;
    PRelation relation(tokens.take());
    PComparison comparison;
    if (!readCondition(tokens, comparison)) {
        endedTooEarly();
        return tokens;
    }
    std::cout << "Nothing changed: DELETE statements are not carried out.\n";
    return tokens;
}

// ---------------------------------------------------------------------------------------
// SAVE, OPEN, CLOSE and EXIT

namespace {

// Database files replayed at once; an OPEN beyond them is refused.
constexpr std::size_t kMaxOpenNesting = 64;

// Replays each line of a database file through parse, stopping early at Ctrl-C.
void replay(const std::string& text, DBEngine& engine) {
    static bool interruptReported = false;
    std::size_t start = 0;
    while (start < text.size()) {
        if (interruptPending()) {
            if (!interruptReported) std::cout << "Interrupted.\n";
            interruptReported = true;
            break;
        }
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        parse(text.substr(start, end - start), engine);
        start = end + 1;
    }
    if (engine.openFiles().size() == 1) interruptReported = false;
}

// Keeps a file on the list of files being replayed while it is replayed.
class ReplayGuard {
public:
    ReplayGuard(DBEngine& engine, std::string path) : files(engine.openFiles()) {
        files.push_back(std::move(path));
    }
    ~ReplayGuard() { files.pop_back(); }
    ReplayGuard(const ReplayGuard&) = delete;
    ReplayGuard& operator=(const ReplayGuard&) = delete;

private:
    std::vector<std::string>& files;
};

}  // namespace

// Saves the log to the first word + ".txt". Prints "Syntax error!" for more than one word
// (and saves all the same) and "Failure to save: ..." when the file cannot be written.
TokenCursor saveCMD(TokenCursor tokens, DBEngine& engine) {
    if (tokens.remaining() > 2) std::cout << "Syntax error!\n";
    const std::string& name = tokens.take();
    if (!engine.save(name)) {
        std::cout << "Failure to save: could not write the file " << name << ".txt.\n";
    }
    return tokens;
}

// Replays the file named by the first word + ".txt" into the current catalogue. A file that
// cannot be read, is already being replayed, or would be one too many replayed at once is
// reported and not replayed; the message names the file as written. Returns the tokens as
// received.
TokenCursor openCMD(TokenCursor tokens, DBEngine& engine) {
    if (tokens.remaining() > 2) std::cout << "Syntax error!\n";
    const std::string fileName = tokens.peek() + ".txt";
    std::string text;
    if (!readDatabaseFile(fileName, text)) {
        std::cout << "Failure to open: could not read the file " << fileName << ".\n";
        return tokens;
    }
    std::string path = resolveDatabasePath(fileName);
    std::vector<std::string>& files = engine.openFiles();
    for (const std::string& open : files) {
        if (open == path) {
            std::cout << "Failure to open: the file " << fileName << " is already being replayed.\n";
            return tokens;
        }
    }
    if (files.size() >= kMaxOpenNesting) {
        std::cout << "Failure to open: the file " << fileName << " is nested too deeply.\n";
        return tokens;
    }
    ReplayGuard guard(engine, std::move(path));
    replay(text, engine);
    return tokens;
}

// Removes every relation named by the first word; "Syntax error!" for more than two words.
TokenCursor closeCMD(TokenCursor tokens, DBEngine& engine) {
    if (tokens.remaining() > 3) std::cout << "Syntax error!\n";
    engine.deleteRelation(tokens.take());
    return tokens;
}

// Ends the run with status 0; nothing is saved.
TokenCursor exitCMD(TokenCursor, DBEngine&) { endRun(0); }

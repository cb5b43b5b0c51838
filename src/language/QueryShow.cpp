#include "QueryShow.h"

#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Executor.h"
#include "ExpressionHints.h"
#include "ExpressionParser.h"
#include "Hints.h"
#include "ParseRecords.h"
#include "Planner.h"
#include "ShowOutput.h"

namespace {

// The value of the expression at the front of the tokens: read, planned and executed. A value
// larger than memory, such as the product of two large relations, prints "Failure to
// evaluate: the value of the expression does not fit in memory." and gives the empty result:
// evaluation changes no stored relation, so the statement goes on. Relations are judged
// before they are built; an allocation that fails all the same ends the same way.
ExprResult evaluate(TokenCursor tokens, const DBEngine& engine, bool inShow, bool& printed) {
    ExpressionHints hints(inShow);
    try {
        ExpressionTree tree = parseExpression(tokens, engine, hints);
        resolveTree(tree);
        planTree(tree);
        ExecutionResult value = execute(tree, engine, hints, inShow);
        printed = value.printed;
        hints.rest(tree.rest, tree.groupsOpened, value.gaveUp || tree.abandoned != Abandoned::No);
        return ExprResult{tree.rest, std::move(value.relation)};
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::cout << kValueDoesNotFit;
    return ExprResult{tokens, Relation("TEMP")};
}

}  // namespace

ExprResult expression(TokenCursor tokens, DBEngine& engine) {
    bool printed = false;
    return evaluate(tokens, engine, false, printed);
}

namespace {

// SHOW of a stored relation followed by more than the final ";".
void explainShowRest(std::string_view name, TokenCursor rest) {
    const std::string_view op = rest.peek();
    if (rest.remaining() == 3 && (op == "+" || op == "-" || op == "*") && rest.peekAt(2) == ";") {
        hint(Hint::ShowAlone, {name, rest.peek(), rest.peekAt(1)});
        return;
    }
    TokenCursor last = rest;
    while (last.remaining() > 1) last.take();
    hint(Hint::ShowAloneNotRead, {name, HintWord(rest, last, 5)});
}

}  // namespace

// Also when the value is the empty result; a name already taken gets a second relation of
// that name.
TokenCursor query(TokenCursor tokens, DBEngine& engine) {
    PRelation target(std::string(tokens.take()));
    tokens.take();  // "<-", checked by the dispatcher
    ExprResult result = expression(tokens, engine);
    result.relation.setTableName(target.getName());
    if (hintsOn() && engine.isRelation(target.getName())) hint(Hint::SecondRelation, {target.getName()});
    engine.createTable(std::move(result.relation));
    return result.rest;
}

// A stored relation named by the first token is printed without reading anything after it;
// an expression's value is printed consuming nothing.
TokenCursor showCMD(TokenCursor tokens, DBEngine& engine) {
    const Relation* named = tokens.atEnd() ? nullptr : engine.findRelation(tokens.peek());
    if (named != nullptr) {
        const std::string_view name = tokens.take();
        showRelation(*named);
        if (hintsOn() && !tokens.atStatementEnd()) explainShowRest(name, tokens);
        return tokens;
    }
    bool printed = false;
    ExprResult result = evaluate(tokens, engine, true, printed);
    if (!printed) showRelation(result.relation);
    return tokens;
}

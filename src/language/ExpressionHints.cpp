/*
 * Chooses which hint, if any, to print for what the parser and the executor report. Explanations
 * of an empty result share the `explained` flag, so the first one silences the later ones, while
 * remarks call hint() directly and leave the flag alone. One object therefore has to follow an
 * expression from reading to its end, where rest() looks at the flag last.
 */
#include "ExpressionHints.h"

#include <algorithm>
#include <string>

#include "ConditionText.h"

namespace {

// A token that opens a quoted value and does not close it.
bool opensOnly(std::string_view token) {
    // True for `"New`, false for `"New"` and for a token without a leading quote.
    return !token.empty() && token[0] == '"' && token.find('"', 1) == std::string_view::npos;
}

bool isFormWord(std::string_view word) {
    return word == "select" || word == "project" || word == "rename" || word == "(";
}

}  // namespace

// Callers test hintsOn() first, so the flag is not set while hints are off.
void ExpressionHints::explain(Hint code, std::initializer_list<HintWord> words) {
    if (!explained) hint(code, words);
    explained = true;
}

void ExpressionHints::noForm(std::string_view first, TokenCursor rest, int depth) {
    if (!hintsOn()) return;
    if (first == ";" && rest.remaining() == 1) {
        explain(Hint::ExpressionMissing, {});
    } else if (inShow && depth == 1 && rest.remaining() == 2 && rest.peekAt(1) == ";") {
        // Two tokens left, the word and ";", mean a lone name at the outermost level.
        explain(Hint::NoRelationShow, {first});
    } else {
        explain(Hint::UnknownFirstWord, {first});
    }
}

void ExpressionHints::groupStart(std::string_view name, std::string_view after, std::string_view standIn) {
    if (!hintsOn()) return;
    if (!isFormWord(name)) {
        hint(Hint::NoRelationStoodIn, {name, standIn});
    } else if (after.empty()) {
        explain(Hint::GroupStartNotRelation, {name});
    } else {
        explain(Hint::GroupNotRelation, {name, after});
    }
}

void ExpressionHints::operand(std::string_view word, std::string_view form) {
    if (!hintsOn()) return;
    if (word == ";") {
        explain(Hint::OperandMissing, {form});
    } else {
        explain(Hint::OperandNoRelation, {word, form});
    }
}

void ExpressionHints::notAnOperator(std::string_view name, std::string_view word) {
    if (!hintsOn()) return;
    // The statement or group ended right after the name, so there is no wrong operator to quote.
    if (word == ";" || word == ")") {
        explain(Hint::NameAlone, {name});
    } else {
        explain(Hint::NotAnOperator, {name, word});
    }
}

void ExpressionHints::selectWithoutParen(std::string_view word) {
    if (hintsOn()) explain(Hint::SelectWithoutParen, {word});
}

void ExpressionHints::ranOut(std::string_view form) {
    if (hintsOn()) explain(Hint::RanOut, {form});
}

void ExpressionHints::conditionRead(const std::string_view (&places)[3]) {
    if (!hintsOn()) return;
    // The value may stand second or third, so both places are checked; the column's place is not.
    for (const std::string_view place : {places[1], places[2]}) {
        if (opensOnly(place)) {
            hint(Hint::SplitValue, {place});
            return;
        }
    }
}

void ExpressionHints::projection(const std::vector<std::string>& names, const Relation& operand) {
    if (!hintsOn() || explained) return;
    const std::vector<std::string_view> columns = columnNamesOf(operand);
    for (const std::string& name : names) {
        if (name == "," || std::find(columns.begin(), columns.end(), name) != columns.end()) continue;
        hint(Hint::NoColumnProject, {name, operand.nameRef()});
        return;
    }
}

void ExpressionHints::selection(std::string_view column, std::string_view relation) {
    if (hintsOn() && !explained) hint(Hint::NoColumnSelect, {column, relation});
}

void ExpressionHints::rest(TokenCursor unread, std::size_t groups, bool gaveUp) const {
    if (!hintsForTypedLine() || explained || gaveUp) return;
    // Skips at most one ")" per opened group, so a surplus one is reported: with one group, `) ) x
    // ;` is reported from the second ")".
    for (std::size_t i = 0; i < groups && unread.peekIs(")"); ++i) unread.take();
    if (unread.atStatementEnd()) return;
    TokenCursor last = unread;
    while (last.remaining() > 1) last.take();
    // `last` marks the end of the range and is itself excluded. A final ";" stays out, while any
    // other last token is stepped over to be included: `x y ;` and `x y` both report `x y`.
    if (!last.peekIs(";")) last.take();
    hint(Hint::NotRead, {HintWord(unread, last, 5)});
}

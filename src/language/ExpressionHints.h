// ExpressionHints: the one place where an expression's hints are decided. The parser tells it
// what it found as it reads (a word that begins no form, an operand that names no relation, a
// list that ran out), the executor what it found as it applies (a name that no column bears),
// and at the end the words left unread. The first explanation of an empty result is given and
// later ones are not; a few remarks are given whatever else was said.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Hints.h"
#include "Relation.h"
#include "Tokens.h"

class ExpressionHints {
public:
    // `inShow`: the expression is SHOW's, so that a lone unknown name is a missing relation.
    explicit ExpressionHints(bool forShow = false) : inShow(forShow) {}

    // Reading. The expression's first word `first`, at nesting level `depth`, begins no form;
    // `rest` starts at it.
    void noForm(std::string_view first, TokenCursor rest, int depth);
    // A group's first word names no relation; `after` is what the group follows, if anything;
    // `standIn` the name of the relation that stands in for it.
    void groupStart(std::string_view name, std::string_view after, std::string_view standIn);
    // An operand of `form` that is neither a relation name nor a group.
    void operand(std::string_view word, std::string_view form);
    // A relation name followed by `word`, which is no operator.
    void notAnOperator(std::string_view name, std::string_view word);
    void selectWithoutParen(std::string_view word);
    // The list of `form` ran out before its ")".
    void ranOut(std::string_view form);
    // A condition's three words: a value with an opening quote only was split at a blank.
    void conditionRead(const std::string_view (&places)[3]);

    // Applying. The first name of a projection's list, other than ",", that the operand lacks.
    void projection(const std::vector<std::string>& names, const Relation& operand);
    // A selection's first condition whose column `relation` (a relation's name, or "the
    // product") lacks.
    void selection(std::string_view column, std::string_view relation);

    // The end: the words left unread, other than the ")" of the `groups` opened and the final
    // ";", unless a hint explained the value or the expression gave up as a whole.
    void rest(TokenCursor unread, std::size_t groups, bool gaveUp) const;

private:
    void explain(Hint code, std::initializer_list<HintWord> words);

    bool inShow;
    bool explained = false;
};

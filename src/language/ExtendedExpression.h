// ExtendedExpression: reads an expression of the extended grammar into an expression tree and
// checks it against the catalogue as it reads, so that a statement that would fail is never
// begun. From loosest to tightest binding, binary operators left-associative:
//
//   level  words                                        node
//   1      E + E, E - E                                 Union, Difference
//   2      E intersect E                                Intersect
//   3      E * E, E join E, E / E, E semijoin E,        Product, NaturalJoin, Divide,
//          E antijoin E                                 Semijoin, Antijoin
//   4      select ( conditions ) U, project ( names )   Select, Project, Rename over U, a
//          U, rename ( names ) U                        unary form, name or ( E )
//   5      name, ( E )                                  Lookup
//
// A name is a plain word that is not reserved or a quoted word. Conditions are `column op
// value` or `column value op`, separated by ","; name lists take an optional "," between
// names. A relation or column that does not exist, operands that are not union-compatible,
// a division whose columns do not fit and a rename with the wrong number of names are errors
// here, reported at their word with the names they may have meant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "ExpressionParser.h"
#include "ExpressionTree.h"
#include "ExtendedWords.h"

// Where a statement of the extended grammar failed and why.
struct ExtendedError {
    static constexpr std::size_t kNoWord = ~std::size_t{0};
    std::size_t offset = kNoWord;  // the word's place in the statement, or kNoWord
    std::string message;           // with its line end
};

// The text of the error that reading met at `word` (the final ";": the statement ended too
// early): "Syntax error! " and what was expected there.
ExtendedError syntaxErrorAt(const std::vector<Word>& words, std::size_t word, std::string_view expected);
// Prints the statement, a caret under the error's word when it has one, and the message.
void reportExtendedError(std::string_view statement, const ExtendedError& error);
// "(a, b, c)": column names as the grammar writes them.
std::string columnList(const std::vector<std::string>& names);
// Whether the word can stand as a name: quoted, or plain, not reserved, no operator or
// punctuation.
bool isNameWord(const Word& word);
// "Expected WHAT here." for a word that is no name; a reserved word is told how a name of that
// spelling is written.
std::string expectedName(const Word& word, std::string_view what);
// "; did you mean ...?" for a word that is a keyword of another case, or nothing.
std::string keywordSuggestion(std::string_view word);

// The words and forms of the extended grammar beyond the default one's, loosest first, as the
// console's help shows them.
std::vector<FormHelp> extendedForms();

// The words of a console command's line in the extended grammar, its own word first, a final
// ";" added when it has none, and the line as an error shows it. False after a quote open at
// the line's end is reported.
bool commandWords(std::string_view line, std::string& shown, std::vector<Word>& words);

// Reads the expression that begins at words[position] (the words end with ";"), leaving
// `position` after it, into `tree` (its root set) and the value's column names into
// `columns`. False with `error` set when it cannot be read or checked.
bool readExtendedExpression(const std::vector<Word>& words, std::size_t& position, const DBEngine& engine,
                            ExpressionTree& tree, std::vector<std::string>& columns, ExtendedError& error);

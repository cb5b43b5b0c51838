#include "Completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ConsoleCommands.h"
#include "ExpressionParser.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "Statements.h"
#include "Tokens.h"

namespace {

namespace fs = std::filesystem;

// The candidates gathered for one word.
class Candidates {
public:
    explicit Candidates(std::string_view typed) : word(typed) {}

    std::string_view typed() const { return word; }

    // Offers the name when it begins with the word, as written.
    void name(std::string_view text) {
        if (writable(text) && text.substr(0, word.size()) == word) found.emplace_back(text);
    }
    // Offers the keyword when it begins with the word in any case, spelled as the keyword is.
    void keyword(std::string_view text) {
        if (text.size() < word.size()) return;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lower(text[i]) != lower(word[i])) return;
        }
        found.emplace_back(text);
    }

    std::vector<std::string> sorted() {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return std::move(found);
    }

private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    // A name that a statement can write as one word.
    static bool writable(std::string_view name) {
        return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
            return isTokenBlank(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
    }

    std::string_view word;
    std::vector<std::string> found;
};

void offerStatements(Candidates& offer) {
    for (std::size_t i = 0; i < kStatementCount; ++i) offer.keyword(kStatements[i].keyword);
}

void offerCommands(Candidates& offer) {
    for (std::size_t i = 0; i < kConsoleCommandCount; ++i) offer.keyword(kConsoleCommands[i].name);
}

// The word operators of the extended grammar, which stand between two operands.
constexpr std::string_view kWordOperators[] = {"intersect", "join", "semijoin", "antijoin"};

bool isWordOperator(std::string_view word) {
    return std::find(std::begin(kWordOperators), std::end(kWordOperators), word) != std::end(kWordOperators);
}

// select, project and rename: the forms that begin with a word; in the extended grammar also
// distinct, order and group.
void offerForms(Candidates& offer) {
    std::vector<FormHelp> forms = expressionForms();
    if (extendedGrammar()) {
        for (const FormHelp& form : extendedForms()) forms.push_back(form);
    }
    for (const FormHelp& form : forms) {
        if (!form.word.empty() && form.word.front() >= 'a' && form.word.front() <= 'z' &&
            !isWordOperator(form.word))
            offer.keyword(form.word);
    }
}

void offerRelations(Candidates& offer, const DBEngine& engine) {
    for (const Relation& relation : engine.relationsRef()) offer.name(relation.nameRef());
}

// The columns of the relations `named`, or of every relation when none is.
void offerColumns(Candidates& offer, const DBEngine& engine, const std::vector<std::string_view>& named) {
    for (const Relation& relation : engine.relationsRef()) {
        if (!named.empty() && std::find(named.begin(), named.end(), relation.nameRef()) == named.end())
            continue;
        for (const Attribute& column : relation.attributesRef()) offer.name(column.nameRef());
    }
}

// The files and folders of the folder the word names, or of `folder`. For a database file
// the name is offered without its ".txt", and only files with one are.
void offerFiles(Candidates& offer, const std::string& folder, bool databaseFiles) {
    const std::string_view typed = offer.typed();
    const std::size_t slash = typed.rfind('/');
    const std::string inside(slash == std::string_view::npos ? std::string_view()
                                                             : typed.substr(0, slash + 1));
    const std::string_view stem = typed.substr(inside.size());
    const std::string path = inside.empty() ? folder : inside.front() == '/' ? inside : folder + "/" + inside;
    std::error_code error;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.compare(0, stem.size(), stem) != 0) continue;
        // Hidden files only when the word asks for them.
        if (name.front() == '.' && (stem.empty() || stem.front() != '.')) continue;
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            offer.name(inside + name + "/");
        } else if (!databaseFiles) {
            offer.name(inside + name);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            offer.name(inside + name.substr(0, name.size() - 4));
        }
    }
}

// What the word may be at the end of an expression whose words before it are `words`: inside a
// selection's list a column at the start of a condition, inside a projection's list a column,
// inside a rename's list nothing (the names are new), and where an operand begins a relation
// or a form. After an operand an operator or the end follows: nothing is offered.
void offerInExpression(Candidates& offer, const std::vector<std::string_view>& words, std::size_t from,
                       const DBEngine& engine, const std::vector<std::string_view>& named) {
    enum class Open { Group, Conditions, Columns, NewNames };
    std::vector<Open> open;
    std::string_view last;
    bool closedList = false;
    for (std::size_t i = from; i < words.size(); ++i) {
        const std::string_view word = words[i];
        closedList = false;
        if (word == "(") {
            const std::string_view before = i > from ? words[i - 1] : std::string_view();
            open.push_back(before == "select"    ? Open::Conditions
                           : before == "project" ? Open::Columns
                           : before == "rename"  ? Open::NewNames
                                                 : Open::Group);
        } else if (word == ")" && !open.empty()) {
            closedList = open.back() != Open::Group;
            open.pop_back();
        }
        last = word;
    }
    if (!open.empty() && open.back() != Open::Group) {
        const bool conditionStart = last == "(" || last == ",";
        if (open.back() == Open::Columns || (open.back() == Open::Conditions && conditionStart)) {
            offerColumns(offer, engine, named);
        }
        return;
    }
    const bool extended = extendedGrammar();
    const bool afterOperator =
        last == "+" || last == "-" || last == "*" || (extended && (last == "/" || isWordOperator(last)));
    const bool operand = from == words.size() || afterOperator || last == "(" || closedList;
    if (!operand) {
        // After an operand of the extended grammar: its word operators.
        if (extended) {
            for (const std::string_view word : kWordOperators) offer.keyword(word);
        }
        return;
    }
    offerRelations(offer, engine);
    offerForms(offer);
}

// Inside the lists of UPDATE and DELETE: a column where a condition or an assignment begins.
void offerInConditionLists(Candidates& offer, const std::vector<std::string_view>& words, std::size_t from,
                           const DBEngine& engine, const std::vector<std::string_view>& named,
                           bool afterSet) {
    std::size_t depth = 0;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (words[i] == "(") ++depth;
        if (words[i] == ")" && depth > 0) --depth;
    }
    const std::string_view last = words.empty() ? std::string_view() : words.back();
    if (depth > 0) {
        if (last == "(" || last == ",") offerColumns(offer, engine, named);
    } else if (afterSet && last == ")") {
        offer.keyword("WHERE");
    }
}

// CREATE TABLE name ( column TYPE , ... ) PRIMARY KEY ( column , ... ): its keywords, and in
// the key's list the columns the statement declares.
void offerInCreate(Candidates& offer, const std::vector<std::string_view>& words) {
    if (words.size() == 1) return offer.keyword("TABLE");
    std::vector<std::string_view> declared;
    std::size_t lists = 0;
    std::size_t depth = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "(") {
            if (depth++ == 0) ++lists;
        } else if (words[i] == ")" && depth > 0) {
            --depth;
        } else if (depth == 1 && lists == 1 && (words[i - 1] == "(" || words[i - 1] == ",")) {
            declared.push_back(words[i]);
        }
    }
    const std::string_view last = words.back();
    if (depth == 0 && lists == 1 && last == ")") offer.keyword("PRIMARY");
    if (depth == 0 && last == "PRIMARY") offer.keyword("KEY");
    if (depth == 1 && lists == 2 && (last == "(" || last == ",")) {
        for (const std::string_view column : declared) offer.name(column);
    }
}

// A console command's arguments, as its row writes them ("[NAME]", "on|off", "FILE|- NAME"):
// NAME a relation, FILE a file, WORD what .help explains, any other word itself.
void offerCommandArgument(Candidates& offer, const ConsoleCommand& command, std::size_t argument,
                          const DBEngine& engine, const std::string& folder) {
    TokenViews forms;
    tokenizeViews(command.arguments, forms);
    if (argument >= forms.size()) return;
    std::string_view form = forms[argument];
    if (form.size() >= 2 && form.front() == '[' && form.back() == ']') form = form.substr(1, form.size() - 2);
    for (;;) {
        const std::size_t bar = form.find('|');
        const std::string_view choice = form.substr(0, bar);
        if (choice == "NAME") {
            offerRelations(offer, engine);
        } else if (choice == "FILE") {
            offerFiles(offer, folder, false);
        } else if (choice == "WORD") {
            offerStatements(offer);
            for (const FormHelp& help : expressionForms()) offer.keyword(help.word);
            for (const FormHelp& help : extendedForms()) offer.keyword(help.word);
            offerCommands(offer);
        } else {
            offer.keyword(choice);
        }
        if (bar == std::string_view::npos) break;
        form.remove_prefix(bar + 1);
    }
}

// What the word may be after the statement keyword `keyword` and `words`, the keyword first.
void offerInStatement(Candidates& offer, std::string_view keyword, const std::vector<std::string_view>& words,
                      const DBEngine& engine, const std::string& folder,
                      const std::vector<std::string_view>& named) {
    const std::size_t count = words.size();
    if (keyword == "SHOW") return offerInExpression(offer, words, 1, engine, named);
    if (keyword == "SAVE" || keyword == "OPEN") {
        if (count == 1) offerFiles(offer, folder, true);
        return;
    }
    if (keyword == "CLOSE") {
        if (count == 1) offerRelations(offer, engine);
        return;
    }
    if (keyword == "CREATE") return offerInCreate(offer, words);
    if (keyword == "INSERT") {
        if (count == 1) return offer.keyword("INTO");
        if (count == 2) return offerRelations(offer, engine);
        if (count == 3) return offer.keyword("VALUES");
        if (count == 4) return offer.keyword("FROM");
        if (count == 5) return offer.keyword("RELATION");
        if (words[5] == "RELATION") offerInExpression(offer, words, 6, engine, named);
        return;
    }
    if (keyword == "DELETE") {
        if (count == 1) return offer.keyword("FROM");
        if (count == 2) return offerRelations(offer, engine);
        if (count == 3) return offer.keyword("WHERE");
        return offerInConditionLists(offer, words, 3, engine, named, false);
    }
    if (keyword == "UPDATE") {
        if (count == 1) return offerRelations(offer, engine);
        if (count == 2) return offer.keyword("SET");
        return offerInConditionLists(offer, words, 2, engine, named, true);
    }
}

}  // namespace

std::vector<std::string> completionCandidates(std::string_view lineBeforeCursor, std::string_view word,
                                              const DBEngine& engine, const std::string& folder) {
    Candidates offer(word);
    TokenViews words;
    tokenizeViews(
        lineBeforeCursor.substr(0, lineBeforeCursor.size() - std::min(word.size(), lineBeforeCursor.size())),
        words);
    if (words.empty()) {
        if (word.empty() || word.front() == '.') offerCommands(offer);
        if (word.empty() || word.front() != '.') offerStatements(offer);
        return offer.sorted();
    }
    const bool query = words.size() >= 2 && words[1] == kQueryArrow;
    // The relations named before the word; a query's own name is the one it makes.
    std::vector<std::string_view> named;
    for (std::size_t i = query ? 2 : 0; i < words.size(); ++i) {
        if (engine.isRelation(words[i])) named.push_back(words[i]);
    }
    if (query) {
        offerInExpression(offer, words, 2, engine, named);
    } else if (isConsoleCommand(TokenCursor(words))) {
        for (std::size_t i = 0; i < kConsoleCommandCount; ++i) {
            if (kConsoleCommands[i].name == words.front()) {
                offerCommandArgument(offer, kConsoleCommands[i], words.size() - 1, engine, folder);
            }
        }
    } else if (statementOf(words.front()) != nullptr) {
        offerInStatement(offer, words.front(), words, engine, folder, named);
    } else if (words.size() == 1) {
        offer.name(kQueryArrow);
    }
    return offer.sorted();
}

/*
 * Runs the console's dot commands. runConsoleCommand looks up the line's first word in
 * kConsoleCommands and calls that row's function with the words after it, the whole line and the
 * engine. The functions here that take a command's call check its arguments before they act; on a
 * wrong one they print the usage through reportCommandUsage, which finds the row again from the
 * line, and change nothing. The timing flag is kept here and read through timerOn, while the
 * output mode and the grammar choice are set through functions of other headers. The same table
 * feeds .help, so a new row is both callable and listed.
 */
#include "ConsoleCommands.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "CompareCommand.h"
#include "ExplainCommand.h"
#include "ExpressionParser.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "ImportExport.h"
#include "OutputMode.h"
#include "RunExit.h"
#include "Statements.h"

namespace {

// Starts off; only timer writes it, and only after a valid "on" or "off".
bool timing = false;

// Declared ahead of the table, which needs their addresses, while help's loop over the table needs
// the array's bound, which only the definition below supplies.
void help(const CommandCall& call);
void tables(const CommandCall& call);
void schema(const CommandCall& call);
void quit(const CommandCall& call);
void mode(const CommandCall& call);
void timer(const CommandCall& call);
void extended(const CommandCall& call);

}  // namespace

// Row order is the order .help prints. The lookup stops at the first equal name, so a second row
// with the same name would not be reached.
const ConsoleCommand kConsoleCommands[] = {
    {".help", "[WORD]", "the statements, expression forms and commands; or WORD's form and an example", help},
    {".tables", "", "the relations, one a line, with their columns and rows", tables},
    {".schema", "[NAME]", "the CREATE TABLE statement of every relation, or of those named NAME", schema},
    {".import", "FILE|- NAME", "reads the CSV file FILE, or the lines after it up to \\., into relation NAME",
     importCommand},
    {".export", "NAME FILE", "writes relation NAME to the CSV file FILE", exportCommand},
    {".mode", "blocks|grid|csv", "how SHOW and the start-up product print", mode},
    {".timer", "on|off", "the run time after each statement", timer},
    {".explain", "EXPRESSION", "evaluates the expression and draws its plan with rows and times",
     explainCommand},
    {".compare", "A B", "whether two relations or ( expressions ) hold the same rows, in any order",
     compareCommand},
    {".extended", "on|off", "reads the statements that follow in the extended grammar, or in the default one",
     extended},
    {".quit", "", "ends the run, as EXIT does", quit},
};
// Computed here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere.
const std::size_t kConsoleCommandCount = sizeof(kConsoleCommands) / sizeof(kConsoleCommands[0]);

namespace {

// Exact, case-sensitive match on the name with its dot; null when no row has it. The pointer
// refers to the static table, so it stays valid for the whole run.
const ConsoleCommand* commandOf(std::string_view name) {
    for (const ConsoleCommand& command : kConsoleCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// The words after the command, without a final ";".
TokenCursor argumentsOf(TokenCursor words) {
    // The cursor came by value, so the caller's position does not move. Only the command word is
    // dropped here; a closing ";" is discounted later by argumentCount.
    words.take();
    return words;
}

// Counts the arguments without one closing ";": ".schema Food ;" leaves two words and gives 1,
// ".tables ;" gives 0. The test for zero keeps count - 1 from wrapping around.
std::size_t argumentCount(TokenCursor arguments) {
    std::size_t count = arguments.remaining();
    if (count > 0 && arguments.peekAt(count - 1) == ";") --count;
    return count;
}

// Dereferences without a null check, so the line's first token must be the name of a row.
const ConsoleCommand& commandIn(const CommandCall& call) { return *commandOf(firstToken(call.line)); }

std::string plural(std::size_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// A name as the grammar reads it back: in double quotes, a quote doubled, when it is empty or
// holds a blank or a character that ends a word of a statement.
std::string quotedName(std::string_view name) {
    // The empty test is needed because none_of is true for an empty range. Food comes back
    // unchanged, while a name with a blank inside gets quotes.
    const bool plain = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return isTokenBlank(c) || c == '"' || c == '(' || c == ')' || c == ',' || c == ';';
    });
    return plain ? std::string(name) : doubleQuoted(name);
}

// With no word it lists everything; with one it searches statements, then default expression
// forms, then extended forms, then commands, and prints the first match only.
void help(const CommandCall& call) {
    const std::size_t count = argumentCount(call.arguments);
    if (count > 1) return reportCommandUsage(call, "one word at most");
    const std::vector<FormHelp> forms = expressionForms();
    if (count == 0) {
        std::cout << "Statements:\n";
        for (std::size_t i = 0; i < kStatementCount; ++i) std::cout << "  " << kStatements[i].form << '\n';
        std::cout << "  name <- expression ;\nExpressions:\n";
        for (const FormHelp& form : forms) std::cout << "  " << form.form << '\n';
        std::cout
            << "Extended grammar (-E, .extended on), beside the forms above; * / join semijoin antijoin\n"
               "bind tighter than intersect, intersect tighter than + -:\n";
        for (const FormHelp& form : extendedForms()) std::cout << "  " << form.form << '\n';
        std::cout << "Console commands:\n";
        for (const ConsoleCommand& command : kConsoleCommands) {
            std::string usage = std::string(command.name);
            if (!command.arguments.empty()) usage += " " + std::string(command.arguments);
            // Pads the usage to 24 characters so that the help texts line up, yet keeps at least
            // two blanks after a long one: ".mode blocks|grid|csv" has 21 and is padded to 24,
            // whereas 30 characters would become 32.
            usage.resize(std::max<std::size_t>(usage.size() + 2, 24), ' ');
            std::cout << "  " << usage << command.help << '\n';
        }
        std::cout << "Type .help WORD for a statement keyword, an expression word or a command.\n";
        return;
    }
    const std::string_view word = call.arguments.peek();
    for (std::size_t i = 0; i < kStatementCount; ++i) {
        const Statement& statement = kStatements[i];
        if (statement.keyword != word) continue;
        std::cout << statement.form << "\nExample: " << statement.example << '\n';
        return;
    }
    // Default forms go in first, so a word that both grammars explain shows its default form.
    std::vector<FormHelp> every = forms;
    for (const FormHelp& form : extendedForms()) every.push_back(form);
    for (const FormHelp& form : every) {
        if (form.word != word) continue;
        std::cout << form.form << "\n  " << form.meaning << "\nExample: " << form.example << '\n';
        return;
    }
    // Lets a command be asked for without its dot: "tables" is looked up as ".tables". The empty
    // test comes first because word[0] needs a character.
    const std::string dotted = word.empty() || word[0] == '.' ? std::string(word) : "." + std::string(word);
    if (const ConsoleCommand* command = commandOf(dotted)) {
        std::cout << command->name << (command->arguments.empty() ? "" : " ") << command->arguments << "\n  "
                  << command->help << '\n';
        return;
    }
    std::cout << "No help for " << word << ": type .help for the list.\n";
}

// A relation Food with three columns and one row prints as "Food  3 columns  1 row".
void tables(const CommandCall& call) {
    if (argumentCount(call.arguments) > 0) return reportCommandUsage(call, "no arguments");
    for (const Relation& relation : call.engine.relationsRef()) {
        std::cout << relation.nameRef() << "  " << plural(relation.attributesRef().size(), "column") << "  "
                  << plural(relation.rowCount(), "row") << '\n';
    }
}

// Key columns are gathered during the same pass and follow the column list, where createCMD looks
// for them. A key column name and a column price give "CREATE TABLE Food ( name VARCHAR(20) ,
// price INTEGER ) PRIMARY KEY ( name ) ;". Without a key the clause is left out.
void printDeclaration(const Relation& relation) {
    std::string text = "CREATE TABLE " + quotedName(relation.nameRef()) + " (";
    const std::vector<Attribute>& columns = relation.attributesRef();
    std::string keys;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        text += i == 0 ? " " : " , ";
        text += quotedName(columns[i].nameRef()) + " " + columns[i].typeText();
        if (columns[i].isKey()) keys += (keys.empty() ? " " : " , ") + quotedName(columns[i].nameRef());
    }
    text += " )";
    if (!keys.empty()) text += " PRIMARY KEY (" + keys + " )";
    std::cout << text << " ;\n";
}

void schema(const CommandCall& call) {
    const std::size_t count = argumentCount(call.arguments);
    if (count > 1) return reportCommandUsage(call, "one name at most");
    // Meaningful only when count is 1; with count 0 the word here may be the closing ";", so the
    // tests below check count before they use it.
    const std::string_view name = call.arguments.peek();
    bool found = false;
    for (const Relation& relation : call.engine.relationsRef()) {
        // The loop does not stop at a match, so relations that share the name are all printed.
        if (count == 1 && relation.nameRef() != name) continue;
        printDeclaration(relation);
        found = true;
    }
    if (count == 1 && !found) std::cout << "No relation is named " << name << ".\n";
}

void quit(const CommandCall& call) {
    if (argumentCount(call.arguments) > 0) return reportCommandUsage(call, "no arguments");
    endRun(0);
}

void mode(const CommandCall& call) {
    const std::string_view word = call.arguments.peek();
    if (argumentCount(call.arguments) != 1 || (word != "blocks" && word != "grid" && word != "csv")) {
        return reportCommandUsage(call, "one of blocks, grid or csv");
    }
    // Starts from the current mode so that whatever else it holds is kept. Both flags are written
    // each time, so grid and csv are not left on together; "blocks" is the case with both off.
    OutputMode changed = outputMode();
    changed.grid = word == "grid";
    changed.csv = word == "csv";
    setOutputMode(changed);
}

void timer(const CommandCall& call) {
    const std::string_view word = call.arguments.peek();
    // The count matters as well as the word: ".timer on off" begins with a valid word but has two
    // arguments and is refused.
    if (argumentCount(call.arguments) != 1 || (word != "on" && word != "off")) {
        return reportCommandUsage(call, "on or off");
    }
    timing = word == "on";
}

void extended(const CommandCall& call) {
    const std::string_view word = call.arguments.peek();
    if (argumentCount(call.arguments) != 1 || (word != "on" && word != "off")) {
        return reportCommandUsage(call, "on or off");
    }
    setExtendedGrammar(word == "on");
}

}  // namespace

bool isConsoleCommand(TokenCursor words) {
    // atEnd is asked first because front() needs a word with at least one character.
    return !words.atEnd() && words.peek().front() == '.' && words.peekAt(1) != kQueryArrow;
}

void runConsoleCommand(TokenCursor words, std::string_view line, DBEngine& engine) {
    const std::string_view name = words.peek();
    const ConsoleCommand* command = commandOf(name);
    if (command == nullptr) {
        std::cout << "Unknown command: " << name << " (type .help for the list)\n";
        return;
    }
    // The line passed on must begin with this same command, since reportCommandUsage looks its row
    // up from the line and not from the words.
    command->run(CommandCall{argumentsOf(words), line, engine});
}

// Takes the usage from the table, so the message follows a changed row: ".timer: on or off. Usage:
// .timer on|off".
void reportCommandUsage(const CommandCall& call, std::string_view reason) {
    const ConsoleCommand& command = commandIn(call);
    std::cout << command.name << ": " << reason << ". Usage: " << command.name
              << (command.arguments.empty() ? "" : " ") << command.arguments << '\n';
}

bool timerOn() { return timing; }

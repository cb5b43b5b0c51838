/*
 * Evaluates an expression and prints its plan as a tree with rows and times. The grammar in use
 * picks one of two routes, and each parses, resolves, plans and then executes, with the executor
 * filling one NodeStats per node. Drawing comes last, because the labels are read from the planned
 * tree and matched to the figures by node position. Labels walks down from the root, works out
 * each node's column names from its operands', and turns the positions stored in conditions, keys
 * and sort lists back into names. The expression's value itself is dropped.
 */
#include "ExplainCommand.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Executor.h"
#include "ExpressionHints.h"
#include "ExpressionParser.h"
#include "ExtendedExpression.h"
#include "ExtendedGrammar.h"
#include "ExtendedWords.h"
#include "Join.h"
#include "PlanDrawing.h"
#include "Planner.h"

namespace {

// The operator as it is written in an expression, so that a drawn condition reads like a typed
// one.
const char* comparisonText(Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return "=";
        case Comparison::NotEqual:
            return "!=";
        case Comparison::Less:
            return "<";
        case Comparison::LessOrEqual:
            return "<=";
        case Comparison::Greater:
            return ">";
        case Comparison::GreaterOrEqual:
            return ">=";
    }
    // Reached when no case matches, so that each path returns a string.
    return "=";
}

// The separator goes before each name but the first, so an empty list gives empty text and two
// plain names give `Lunch, Dinner`.
std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += writtenName(names[i]);
    }
    return text;
}

// Builds one PlanLine per node of a planned tree. It keeps references to the tree and the figures,
// so both must outlive it, and the figures must have an entry for each node position that is
// reached from the root.
class Labels {
public:
    // `columns` gets its full size here and does not grow later. columnsOf returns references into
    // it, and callers hold one while asking for another node's columns, so resizing it would leave
    // those references dangling.
    Labels(const ExpressionTree& planned, const std::vector<NodeStats>& figures)
        : tree(planned), stats(figures), columns(planned.nodes.size()), known(planned.nodes.size(), false) {}

    // The lines stand at their nodes' positions, since operands are linked by position. A node
    // that the root does not reach keeps a default line.
    std::vector<PlanLine> lines() {
        std::vector<PlanLine> out(tree.nodes.size());
        label(tree.root, out);
        return out;
    }

private:
    // The names of the node's columns, as the planned tree computes them.
    const std::vector<std::string>& columnsOf(std::size_t at) {
        // One node's names are asked for by its own label and by those above it, so they are
        // worked out once and kept.
        if (known[at]) return columns[at];
        const ExprNode& node = tree[at];
        std::vector<std::string> names;
        switch (node.kind) {
            case NodeKind::Lookup:
                for (const Attribute& a : node.relation->attributesRef()) names.push_back(a.nameRef());
                break;
            case NodeKind::Empty:
                break;
            // These change which rows appear or their order, not the columns. Where there are two
            // operands, the left one names the result.
            case NodeKind::Distinct:
            case NodeKind::Order:
            case NodeKind::Select:
            case NodeKind::Union:
            case NodeKind::Difference:
            case NodeKind::Intersect:
            case NodeKind::Semijoin:
            case NodeKind::Antijoin:
                names = columnsOf(node.left);
                break;
            case NodeKind::Project:
                // Without `keepAll` the join below has already built just the projected columns,
                // so the operand's columns are the result's.
                if (!node.keepAll) {
                    names = columnsOf(node.left);
                } else {
                    const std::vector<std::string>& operand = columnsOf(node.left);
                    // List order decides, a name the operand bears twice comes twice, and a name
                    // it lacks adds nothing: `( b a )` over columns a, b, a gives b, a, a.
                    for (const std::string& name : node.names) {
                        for (const std::string& c : operand) {
                            if (c == name) names.push_back(c);
                        }
                    }
                }
                break;
            case NodeKind::Rename:
                names = node.names;
                break;
            case NodeKind::Product:
            case NodeKind::Join: {
                // The left names are copied, then the right's appended, which matches the
                // positions in a joined row: left columns first.
                names = columnsOf(node.left);
                const std::vector<std::string>& right = columnsOf(node.right);
                names.insert(names.end(), right.begin(), right.end());
                break;
            }
            case NodeKind::NaturalJoin:
                if (node.keepAll) {
                    names = node.columnNames;
                } else {
                    // `keep` holds positions in `columnNames`: with names a, b, c and keep 2, 0
                    // the node's columns are c, a.
                    for (const std::size_t k : node.keep) names.push_back(node.columnNames[k]);
                }
                break;
            case NodeKind::Group: {
                const std::vector<std::string>& operand = columnsOf(node.left);
                // Keys are positions in the operand's columns. They come before the aggregates,
                // whose names are their own.
                for (const std::size_t key : node.positions) names.push_back(operand[key]);
                for (const AggregateColumn& aggregate : node.aggregates) names.push_back(aggregate.name);
                break;
            }
            case NodeKind::Divide: {
                const std::vector<std::string>& right = columnsOf(node.right);
                // The quotient keeps the left columns whose names the divisor lacks, in the left's
                // order: a, b, c divided by b gives a, c.
                const std::unordered_set<std::string> inRight(right.begin(), right.end());
                for (const std::string& name : columnsOf(node.left)) {
                    if (inRight.count(name) == 0) names.push_back(name);
                }
                break;
            }
        }
        // Stored only after the operands' names have been read. `names` is empty after the move,
        // so the stored copy is what gets returned.
        columns[at] = std::move(names);
        known[at] = true;
        return columns[at];
    }

    // `names` must be the column list the condition was resolved against, because `column` and
    // `valueColumn` are used as indexes into it unchecked.
    static std::string conditionText(const ResolvedCondition& c, const std::vector<std::string>& names) {
        std::string text = writtenName(names[c.column]) + " " + comparisonText(c.comparison) + " ";
        if (c.valueColumn) return text + writtenName(names[*c.valueColumn]);
        // A constant that reads as a column or as more than one word is shown in quotes.
        const std::string shown = writtenName(c.constant);
        bool isColumn = false;
        // Quoting keeps the two meanings apart: with a column Dinner, a comparison with that
        // column reads `Lunch = Dinner`, one with the constant reads `Lunch = "Dinner"`.
        for (const std::string& name : names) isColumn = isColumn || name == c.constant;
        if (!isColumn) return text + shown;
        return text + "\"" + c.constant + "\"";
    }

    static std::string conditionsText(const std::vector<ResolvedCondition>& conditions,
                                      const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (i > 0) text += ", ";
            text += conditionText(conditions[i], names);
        }
        return text;
    }

    // The common names of a natural join or semijoin.
    std::vector<std::string> commonNames(const ExprNode& node) {
        // Both references stay valid together, as filling one node's slot does not move another's.
        const std::vector<std::string>& left = columnsOf(node.left);
        const std::vector<std::string>& right = columnsOf(node.right);
        std::unordered_set<std::string> inRight(right.begin(), right.end());
        std::vector<std::string> common;
        std::unordered_set<std::string> seen;
        for (const std::string& name : left) {
            // The names come in the left operand's order, and `seen` lets a repeated one through
            // once: left a, b, a with right a gives just a.
            if (inRight.count(name) != 0 && seen.insert(name).second) common.push_back(name);
        }
        return common;
    }

    // The operator's text without its figures. Positions in a node refer to its operands' columns,
    // so most cases first ask columnsOf for the operand.
    std::string describe(std::size_t at) {
        const ExprNode& node = tree[at];
        switch (node.kind) {
            case NodeKind::Lookup:
                return writtenName(node.relation->nameRef());
            case NodeKind::Empty:
                return "the empty result";
            case NodeKind::Select: {
                std::string text = "select (" + conditionsText(node.resolved, columnsOf(node.left)) + ")";
                // One condition without a column is enough to leave no rows, so this replaces the
                // whole text instead of listing the conditions that did resolve.
                if (node.unresolved > 0) return "select: a condition names no column, no rows";
                // A selection the planner made: conditions moved below a join.
                if (node.conditions.empty() && !node.resolved.empty()) text += ", tested before the join";
                return text;
            }
            case NodeKind::Project:
                return "project (" + listOf(node.names) + ")" + (node.keepAll ? "" : ", built by the join");
            case NodeKind::Rename:
                return "rename (" + listOf(node.names) + ")";
            case NodeKind::Union:
                return "+ union, hashed";
            case NodeKind::Difference:
                return "- difference, hashed";
            case NodeKind::Intersect:
                return "intersect, hashed";
            case NodeKind::Product:
                return "* product, built";
            case NodeKind::Join: {
                // A copy, because the right's names are added to it. The width is taken before
                // that and marks where the right side starts: with three left columns, position 3
                // is the right's first column.
                std::vector<std::string> names = columnsOf(node.left);
                const std::size_t leftWidth = names.size();
                const std::vector<std::string>& right = columnsOf(node.right);
                names.insert(names.end(), right.begin(), right.end());
                // The result is an index into `resolved`, or nothing when no condition can serve
                // for hashing and the join tests every pair.
                const std::optional<std::size_t> on = joinCondition(node.resolved, leftWidth);
                std::string text = "select over * as a join";
                if (on) {
                    text += ", hashed on " + conditionText(node.resolved[*on], names);
                } else {
                    text += ", every pair tested";
                }
                std::vector<ResolvedCondition> rest;
                for (std::size_t i = 0; i < node.resolved.size(); ++i) {
                    // The hashed condition was already shown, so it is left out here. Testing
                    // `!on` first avoids reading an empty optional, and without a hashed condition
                    // all of them are listed.
                    if (!on || i != *on) rest.push_back(node.resolved[i]);
                }
                if (!rest.empty()) text += ", then (" + conditionsText(rest, names) + ")";
                return text;
            }
            case NodeKind::NaturalJoin:
            case NodeKind::Semijoin:
            case NodeKind::Antijoin: {
                const char* word = node.kind == NodeKind::NaturalJoin ? "join"
                                   : node.kind == NodeKind::Semijoin  ? "semijoin"
                                                                      : "antijoin";
                const std::vector<std::string> common = commonNames(node);
                std::string text = word;
                if (common.empty()) {
                    text += node.kind == NodeKind::NaturalJoin ? ", no common column: the product"
                                                               : ", no common column";
                } else {
                    text += " on (" + listOf(common) + "), hashed";
                }
                // Conditions tested on an operand before joining. `resolved` counts positions in
                // the left's columns and `rightResolved` in the right's, so each needs its own
                // name list.
                if (!node.resolved.empty())
                    text +=
                        ", left rows tested (" + conditionsText(node.resolved, columnsOf(node.left)) + ")";
                if (!node.rightResolved.empty())
                    text += ", right rows tested (" +
                            conditionsText(node.rightResolved, columnsOf(node.right)) + ")";
                // Asking for this node's own columns applies `keep`, so the list shows what was
                // built rather than all that the join could give.
                if (!node.keepAll) text += ", building only (" + listOf(columnsOf(at)) + ")";
                return text;
            }
            case NodeKind::Divide:
                return "/ division by (" + listOf(columnsOf(node.right)) + "), hashed";
            case NodeKind::Distinct:
                return "distinct, hashed";
            case NodeKind::Order: {
                const std::vector<std::string>& operand = columnsOf(node.left);
                std::string text = "order (";
                // `positions` and `descending` run in parallel: entry i of one gives the sort
                // column, entry i of the other its direction.
                for (std::size_t i = 0; i < node.positions.size(); ++i) {
                    if (i > 0) text += ", ";
                    text += writtenName(operand[node.positions[i]]) + (node.descending[i] ? " desc" : "");
                }
                return text + "), stable sort";
            }
            case NodeKind::Group: {
                const std::vector<std::string>& operand = columnsOf(node.left);
                std::string text = "group (";
                // Keys are separated by blanks and aggregates by commas, with ";" between the two
                // parts: `group (a b ; count -> n)`, or `group (; count -> n)` without keys.
                for (std::size_t i = 0; i < node.positions.size(); ++i) {
                    if (i > 0) text += " ";
                    text += writtenName(operand[node.positions[i]]);
                }
                text += node.positions.empty() ? ";" : " ;";
                for (std::size_t i = 0; i < node.aggregates.size(); ++i) {
                    const AggregateColumn& a = node.aggregates[i];
                    // Indexed by the enumerator's number, so the order must match AggregateOf's; a
                    // new kind needs its word at the same place.
                    static const char* const kinds[] = {"count", "sum", "min", "max", "avg"};
                    text += i > 0 ? ", " : " ";
                    text += kinds[static_cast<int>(a.kind)];
                    // A count has no column to name, so `column` is left unread for it.
                    if (a.kind != AggregateOf::Count) text += " " + writtenName(operand[a.column]);
                    text += " -> " + writtenName(a.name);
                }
                return text + "), hashed";
            }
        }
        return "";
    }

    // Writes the line of this node, then those of its operands, left before right. The recursion
    // ends at nodes whose operands are both kNoNode.
    void label(std::size_t at, std::vector<PlanLine>& out) {
        const ExprNode& node = tree[at];
        std::string text = describe(at);
        const NodeStats& figures = stats[at];
        // Tested before `ran`, which is also false for the node that gave up. This way the failing
        // node is told apart from the nodes above it, which are marked as not evaluated.
        if (figures.failed) {
            text += "  stopped here";
        } else if (figures.ran) {
            char time[64];
            // Seconds become milliseconds with three decimals: 0.0125 prints as `12.500 ms`.
            std::snprintf(time, sizeof time, "%.3f ms", figures.seconds * 1000);
            text += "  " + std::to_string(figures.rows) + (figures.rows == 1 ? " row  " : " rows  ") + time;
        } else {
            text += "  not evaluated";
        }
        out[at].text = std::move(text);
        for (const std::size_t operand : {node.left, node.right}) {
            if (operand == kNoNode) continue;
            out[at].operands.push_back(operand);
            label(operand, out);
        }
    }

    const ExpressionTree& tree;
    const std::vector<NodeStats>& stats;
    std::vector<std::vector<std::string>> columns;
    std::vector<bool> known;
};

void draw(const ExpressionTree& tree, const std::vector<NodeStats>& stats) {
    // A tree without a root has no line to start from, so nothing is printed.
    if (tree.root == kNoNode) return;
    std::cout << drawPlan(Labels(tree, stats).lines(), tree.root, localeIsUtf8());
}

// The expression after the command's word, in the extended grammar.
void explainExtended(const CommandCall& call) {
    std::string shown;
    std::vector<Word> words;
    // On a false return the command ends here with nothing evaluated.
    if (!commandWords(call.line, shown, words)) return;
    ExpressionTree tree;
    std::vector<std::string> columns;
    ExtendedError error;
    std::size_t at = 1;
    if (!readExtendedExpression(words, at, call.engine, tree, columns, error))
        return reportExtendedError(shown, error);
    // A complete read stops at the last word: with six words `at` must be 5. Stopping earlier
    // means the expression was followed by something that does not continue it, which is an error,
    // and nothing is evaluated.
    if (at + 1 != words.size()) {
        // A quoted word was meant as a name or value, so no keyword is suggested for it.
        const std::string suggestion = words[at].quoted ? "" : keywordSuggestion(words[at].text);
        return reportExtendedError(shown, syntaxErrorAt(words, at,
                                                        std::string("Expected an operator or the end here") +
                                                            (suggestion.empty() ? "." : suggestion)));
    }
    // Planning follows resolving and precedes execution, so that the figures belong to the same
    // nodes that are drawn.
    resolveTree(tree);
    planTree(tree);
    ExpressionHints hints(false);
    std::vector<NodeStats> stats;
    // `false` has a product at the root built instead of printed, so it has rows to count. The
    // returned result is ignored; `stats` is what the command needs.
    execute(tree, call.engine, hints, false, &stats);
    draw(tree, stats);
}

// The same steps as in the extended grammar, but parsing reports no error to return on: an
// expression that cannot be read becomes an empty node and is still drawn. One hints object serves
// parsing and execution, so an explanation given while reading silences later ones.
void explainDefault(const CommandCall& call) {
    ExpressionHints hints(false);
    ExpressionTree tree = parseExpression(call.arguments, call.engine, hints);
    resolveTree(tree);
    planTree(tree);
    std::vector<NodeStats> stats;
    execute(tree, call.engine, hints, false, &stats);
    draw(tree, stats);
    // A copy of the cursor, since taking tokens advances it. The ")" of a group is left unread by
    // the parser, so it is listed here too, unlike in ExpressionHints::rest.
    TokenCursor rest = tree.rest;
    std::string unread;
    while (!rest.atStatementEnd()) {
        if (!unread.empty()) unread += ' ';
        unread += rest.take();
    }
    if (!unread.empty()) std::cout << "Not read: " << unread << "\n";
}

}  // namespace

// The grammar is asked for at each call, so a change of it applies from the next command on.
void explainCommand(const CommandCall& call) {
    if (extendedGrammar()) return explainExtended(call);
    explainDefault(call);
}

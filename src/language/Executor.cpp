/*
 * Evaluates a planned expression tree from its leaves up and returns the resulting relation.
 * execute starts a Run at the root; evaluate calls evaluateNode, which chooses a function by node
 * kind, and that function calls evaluate again for its operands. Results travel up as Value, which
 * avoids copying stored relations. A failure prints its message where it happens and sets gaveUp,
 * which callers test after each operand so that the whole run unwinds without further work. When a
 * stats vector is given, evaluate also fills in one entry per node.
 */
#include "Executor.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

#include "DerivedOperators.h"
#include "ExtendedWords.h"
#include "Grouping.h"
#include "Join.h"
#include "ShowOutput.h"
#include "SizeEstimate.h"

const char* const kValueDoesNotFit =
    "Failure to evaluate: the value of the expression does not fit in memory.\n";

namespace {

// A node's value: a stored relation read in place, or a relation of its own.
class Value {
public:
    // Keeps only the address, so the stored relation must outlive this Value; own is then an
    // unused empty relation.
    static Value storedAt(const Relation& relation) { return Value(&relation, Relation("")); }
    static Value owned(Relation relation) { return Value(nullptr, std::move(relation)); }
    // The reference may point into this Value, so the Value must stay alive for as long as the
    // reference is used.
    const Relation& get() const { return stored != nullptr ? *stored : own; }
    // The relation to rename: a copy of a stored one.
    Relation take() {
        // Copied so that renaming the result leaves the stored relation as it was.
        if (stored != nullptr) return *stored;
        // Moves the relation out, so take is for the last use of an owned Value.
        return std::move(own);
    }

private:
    Value(const Relation* inPlace, Relation relation) : stored(inPlace), own(std::move(relation)) {}
    // Null means that own holds the value.
    const Relation* stored;
    Relation own;
};

// Serves a single evaluation: its flags are not reset, and it holds references to the tree, the
// engine and the hints, which must outlive it.
class Run {
public:
    Run(const ExpressionTree& planned, const DBEngine& database, ExpressionHints& found, bool showUnbuilt,
        std::vector<NodeStats>* figures)
        : tree(planned), engine(database), hints(found), printUnbuilt(showUnbuilt), stats(figures) {}

    // Without stats no clock is read. With them, the time of a node includes that of its operands,
    // because they are evaluated inside evaluateNode.
    Value evaluate(std::size_t at) {
        if (stats == nullptr) return evaluateNode(at);
        const auto start = std::chrono::steady_clock::now();
        Value value = evaluateNode(at);
        NodeStats& figures = (*stats)[at];
        if (gaveUp) {
            const ExprNode& node = tree[at];
            // Marks as failed only the node where the failure arose. If a selection fails over an
            // operand that ran, the selection is marked; its parent sees a failed operand and is
            // not marked; the grandparent sees an operand that neither ran nor failed, and is not
            // marked either.
            bool operandFailed = false;
            for (const std::size_t operand : {node.left, node.right}) {
                if (operand != kNoNode && (*stats)[operand].failed) operandFailed = true;
                if (operand != kNoNode && !(*stats)[operand].ran && !(*stats)[operand].failed)
                    operandFailed = true;
            }
            figures.failed = !operandFailed;
            return value;
        }
        figures.ran = true;
        figures.rows = value.get().rowCount();
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return value;
    }

    Value evaluateNode(std::size_t at) {
        const ExprNode& node = tree[at];
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // out a new NodeKind.
        switch (node.kind) {
            case NodeKind::Lookup:
                return Value::storedAt(*node.relation);
            case NodeKind::Empty:
                return empty();
            case NodeKind::Select:
                // A condition on a column the operand lacks holds for no row, so one such
                // condition is enough to make the result empty.
                return node.unresolved > 0 ? selectNothing(node) : select(node);
            case NodeKind::Project:
                return project(node);
            case NodeKind::Rename:
                return rename(node);
            case NodeKind::Distinct:
            case NodeKind::Order:
            case NodeKind::Group:
                return grouping(node);
            case NodeKind::Union:
            case NodeKind::Difference:
            case NodeKind::Product:
            case NodeKind::Join:
            case NodeKind::Intersect:
            case NodeKind::NaturalJoin:
            case NodeKind::Semijoin:
            case NodeKind::Antijoin:
            case NodeKind::Divide:
                // binary needs to know whether this is the root, since only there may a product be
                // printed in place of being built.
                return binary(node, at == tree.root);
        }
        return empty();
    }

    // Set when binary has already written the root product; the returned relation is then an empty
    // TEMP and not the product's rows.
    bool printed = false;
    // Once set it stays set. The Value returned with it is only an empty placeholder, so test this
    // after each evaluate and before using the result.
    bool gaveUp = false;

private:
    static Value empty() { return Value::owned(Relation("TEMP")); }

    // Since callers return at once when gaveUp is set, the message appears at most once in a run.
    Value doesNotFit() {
        std::cout << kValueDoesNotFit;
        gaveUp = true;
        return empty();
    }

    Value select(const ExprNode& node) {
        const Value operand = evaluate(node.left);
        if (gaveUp) return empty();
        // An empty optional means the selected rows do not fit in memory.
        std::optional<Relation> rows = selectRows(operand.get(), node.resolved);
        if (!rows) return doesNotFit();
        return Value::owned(std::move(*rows));
    }

    // A selection with a condition whose column the operand lacks: no row. Over a product the
    // product is not built; its operands are.
    Value selectNothing(const ExprNode& node) {
        // Both operands are still evaluated, since their columns form the heading and a failure
        // inside them must still surface. With 1000 rows on each side, building the product would
        // make 1000000 rows just to drop them.
        const ExprNode& operand = tree[node.left];
        if (operand.kind == NodeKind::Product) {
            const Value left = evaluate(operand.left);
            if (gaveUp) return empty();
            const Value right = evaluate(operand.right);
            if (gaveUp) return empty();
            reportMissingColumns(node.unresolved);
            hints.selection(node.firstUnresolved, "the product");
            // The product of two relations without rows costs nothing and still yields the
            // combined columns.
            return Value::owned(
                engine.crossProduct(left.get().withoutRows("TEMP"), right.get().withoutRows("TEMP")));
        }
        const Value value = evaluate(node.left);
        if (gaveUp) return empty();
        reportMissingColumns(node.unresolved);
        hints.selection(node.firstUnresolved, value.get().nameRef());
        return Value::owned(value.get().withoutRows("TEMP"));
    }

    Value project(const ExprNode& node) {
        Value operand = evaluate(node.left);
        if (gaveUp) return empty();
        // The planner has moved the column choice into the join, so only the name is left to set:
        // a value named A becomes "A Projection".
        if (!node.keepAll) {
            // Made by the join below, which kept only the projected columns.
            Relation value = operand.take();
            value.setTableName(value.nameRef() + " Projection");
            return Value::owned(std::move(value));
        }
        hints.projection(node.names, operand.get());
        return Value::owned(engine.projection(node.names, operand.get()));
    }

    Value rename(const ExprNode& node) {
        Value operand = evaluate(node.left);
        if (gaveUp) return empty();
        // take copies a stored relation but moves an owned one, so renaming an intermediate result
        // makes no copy here.
        return Value::owned(engine.rename(node.names, operand.take()));
    }

    // distinct, order and group.
    Value grouping(const ExprNode& node) {
        const Value operand = evaluate(node.left);
        if (gaveUp) return empty();
        const Relation& rows = operand.get();
        if (node.kind == NodeKind::Distinct) return derived(operators::distinctRows(rows));
        if (node.kind == NodeKind::Order) {
            std::vector<operators::SortKey> keys;
            // positions and descending run in parallel, one entry per key: {2, 0} with {true,
            // false} makes column index 2 the first key, descending, and index 0 the second,
            // ascending.
            for (std::size_t i = 0; i < node.positions.size(); ++i)
                keys.push_back(operators::SortKey{node.positions[i], node.descending[i]});
            return derived(operators::orderRows(rows, keys));
        }
        operators::GroupResult result = operators::groupRows(rows, node.positions, node.aggregates);
        if (result.notInteger) {
            const operators::NotAnInteger& bad = *result.notInteger;
            // Finds which aggregate to name in the message: the first sum or avg over the
            // offending column. With count, avg and sum all on that column, the message says avg,
            // as count is skipped.
            const AggregateColumn* of = &node.aggregates.front();
            for (const AggregateColumn& a : node.aggregates) {
                if ((a.kind == AggregateOf::Sum || a.kind == AggregateOf::Avg) && a.column == bad.column) {
                    of = &a;
                    break;
                }
            }
            const std::string column = rows.attributesRef()[bad.column].nameRef();
            // Row positions start at 0 and the message counts from 1, so position 4 is reported as
            // row 5.
            std::cout << "Failure to evaluate: " << (of->kind == AggregateOf::Sum ? "sum " : "avg ") << column
                      << " takes decimal integers only, and row " << bad.row + 1 << " holds "
                      << doubleQuoted(rows.cell(bad.row, bad.column)) << ".\n";
            // Set directly because this failure has its own message; doesNotFit would add the one
            // about memory.
            gaveUp = true;
            return empty();
        }
        return derived(std::move(result.relation));
    }

    // Shared ending for the operators that return an optional relation, where an empty one means
    // the result does not fit.
    Value derived(std::optional<Relation> rows) {
        if (!rows) return doesNotFit();
        return Value::owned(std::move(*rows));
    }

    Value binary(const ExprNode& node, bool atRoot) {
        // Left runs before right, and right is skipped once left has failed. Both Values stay in
        // scope to the end because a and b refer into them.
        const Value left = evaluate(node.left);
        if (gaveUp) return empty();
        const Value right = evaluate(node.right);
        if (gaveUp) return empty();
        const Relation& a = left.get();
        const Relation& b = right.get();
        switch (node.kind) {
            case NodeKind::Union:
                return Value::owned(engine.setUnion(a, b));
            case NodeKind::Difference:
                return Value::owned(engine.setDiff(a, b));
            case NodeKind::Join: {
                std::optional<Relation> rows = selectFromProduct(a, b, node.resolved);
                if (!rows) return doesNotFit();
                return Value::owned(std::move(*rows));
            }
            case NodeKind::Intersect:
                return derived(operators::intersect(a, b));
            case NodeKind::Semijoin:
            case NodeKind::Antijoin:
                // One operator serves both kinds; the last argument is true for the antijoin.
                return derived(operators::semijoin(a, b, node.kind == NodeKind::Antijoin));
            case NodeKind::Divide:
                return derived(operators::divide(a, b));
            case NodeKind::NaturalJoin: {
                operators::NaturalJoinOptions options;
                options.leftConditions = node.resolved;
                options.rightConditions = node.rightResolved;
                // Set only when the plan narrows the columns here; this is the counterpart of
                // project, which then just changes the name.
                if (!node.keepAll) options.keep = node.keep;
                return derived(operators::naturalJoin(a, b, options));
            }
            // Of the kinds evaluateNode sends here, only Product has no case of its own and goes
            // on below.
            default:
                break;
        }
        // Judged before anything is built, also where it would only be printed.
        if (!productFits(a, b)) return doesNotFit();
        // Only the root may be printed this way; a product further down has to be built because
        // its parent reads the rows.
        if (printUnbuilt && atRoot) {
            showCrossProduct(a, b);
            printed = true;
            return empty();
        }
        return Value::owned(engine.crossProduct(a, b));
    }

    const ExpressionTree& tree;
    const DBEngine& engine;
    ExpressionHints& hints;
    bool printUnbuilt;
    // Null turns measuring off; otherwise it is indexed by node, like the tree.
    std::vector<NodeStats>* stats;
};

}  // namespace

ExecutionResult execute(const ExpressionTree& tree, const DBEngine& engine, ExpressionHints& hints,
                        bool printUnbuilt, std::vector<NodeStats>* stats) {
    ExecutionResult result{Relation("TEMP")};
    // An abandoned or rootless tree yields the empty TEMP relation, and stats is left untouched.
    if (tree.abandoned != Abandoned::No || tree.root == kNoNode) return result;
    // Gives every node a fresh entry before the run, because evaluate indexes the vector without
    // growing it; figures from an earlier run are dropped.
    if (stats != nullptr) stats->assign(tree.nodes.size(), NodeStats{});
    Run run(tree, engine, hints, printUnbuilt, stats);
    Value value = run.evaluate(tree.root);
    result.printed = run.printed;
    result.gaveUp = run.gaveUp;
    // When the root is a plain lookup, take copies the stored relation, so the result is the
    // caller's own. After a failure the relation stays the empty TEMP.
    if (!run.gaveUp) result.relation = value.take();
    return result;
}

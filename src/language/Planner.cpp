/*
 * Two passes over an expression tree whose nodes refer to each other by index. The first walks
 * bottom-up, working out the column names of each subtree's value and storing on the nodes what
 * the second needs: condition positions, widths and, for natural joins, which right columns
 * survive. The second walks down from the root, moving resolved conditions towards the operands
 * they read; it rewrites nodes in place or adds new ones and hands back the index that now stands
 * for the subtree, which the caller must store. It relies on the stored positions and widths, so
 * resolveTree has to run before planTree.
 */
#include "Planner.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Columns = std::vector<std::string_view>;

// The columns a projection keeps: every column of each name, in list order, as
// DBEngine::projection chooses them.
Columns projectedColumns(const std::vector<std::string>& names, const Columns& operand) {
    // A name can occur more than once in the operand, so each maps to a list of positions. With
    // operand (a, b, a) and names (b, a, z) the result is b, a, a: z is skipped, and a name listed
    // twice is kept twice.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < operand.size(); ++i) byName[operand[i]].push_back(i);
    Columns chosen;
    for (const std::string& name : names) {
        const auto found = byName.find(name);
        if (found == byName.end()) continue;
        for (const std::size_t i : found->second) chosen.push_back(operand[i]);
    }
    return chosen;
}

// The names of the value's columns; resolves the selections of the subtree on the way.
Columns resolve(ExpressionTree& tree, std::size_t at) {
    // The reference is held across the recursive calls, which is sound because this pass adds no
    // node to the tree.
    ExprNode& node = tree[at];
    Columns columns;
    switch (node.kind) {
        case NodeKind::Lookup:
            columns = columnNamesOf(*node.relation);
            break;
        case NodeKind::Empty:
            break;
        case NodeKind::Select:
        case NodeKind::Join:
            columns = resolve(tree, node.left);
            if (node.kind == NodeKind::Join) {
                const Columns right = resolve(tree, node.right);
                columns.insert(columns.end(), right.begin(), right.end());
            }
            // Positions count through the left columns and then the right ones, so this has to
            // follow the append above. A nonzero count keeps a selection out of the rewriting
            // rules.
            node.unresolved = resolveQuietly(node.conditions, columns, node.resolved, &node.firstUnresolved);
            break;
        case NodeKind::Project:
            columns = projectedColumns(node.names, resolve(tree, node.left));
            break;
        case NodeKind::Distinct:
        case NodeKind::Order:
            columns = resolve(tree, node.left);
            break;
        case NodeKind::Group: {
            const Columns operand = resolve(tree, node.left);
            const ExprNode& group = tree[at];
            // The value has the grouping keys first, then one column for each aggregate; positions
            // index the operand's columns.
            for (const std::size_t key : group.positions) columns.push_back(operand[key]);
            for (const AggregateColumn& aggregate : group.aggregates) columns.push_back(aggregate.name);
            break;
        }
        case NodeKind::Rename:
            // The operand's names are replaced, but it is still visited so that the selections
            // beneath it are resolved and its nodes get their widths.
            resolve(tree, node.left);
            columns.assign(node.names.begin(), node.names.end());
            break;
        case NodeKind::Union:
        case NodeKind::Difference:
        case NodeKind::Intersect:
        case NodeKind::Semijoin:
        case NodeKind::Antijoin:
            columns = resolve(tree, node.left);
            // The right operand adds no column to the value; it is visited for the selections and
            // widths inside it.
            resolve(tree, node.right);
            break;
        case NodeKind::NaturalJoin: {
            columns = resolve(tree, node.left);
            const Columns right = resolve(tree, node.right);
            // Built from the left columns alone, before any right column is appended, so two right
            // columns of one name missing on the left are both kept. Left (a, b) and right (b, c)
            // give rightKept {1} and the columns a, b, c.
            const std::unordered_set<std::string_view> inLeft(columns.begin(), columns.end());
            ExprNode& join = tree[at];
            join.rightKept.clear();
            for (std::size_t i = 0; i < right.size(); ++i) {
                if (inLeft.count(right[i]) != 0) continue;
                join.rightKept.push_back(i);
                columns.push_back(right[i]);
            }
            join.columnNames.assign(columns.begin(), columns.end());
            break;
        }
        case NodeKind::Divide: {
            const Columns left = resolve(tree, node.left);
            const Columns right = resolve(tree, node.right);
            const std::unordered_set<std::string_view> inRight(right.begin(), right.end());
            for (const std::string_view name : left) {
                if (inRight.count(name) == 0) columns.push_back(name);
            }
            break;
        }
        case NodeKind::Product:
            columns = resolve(tree, node.left);
            const Columns right = resolve(tree, node.right);
            columns.insert(columns.end(), right.begin(), right.end());
            break;
    }
    // The planner uses the width of a left operand as the boundary between left and right
    // positions.
    tree[at].width = columns.size();
    return columns;
}

// Only such a selection may be merged or moved, since its conditions are fully expressed as
// positions.
bool resolvedSelect(const ExprNode& node) { return node.kind == NodeKind::Select && node.unresolved == 0; }

// Which columns a condition reads.
std::size_t lowestColumn(const ResolvedCondition& c) {
    return c.valueColumn && *c.valueColumn < c.column ? *c.valueColumn : c.column;
}
// Together with lowestColumn this tells which side of a join a condition belongs to: for column 1
// compared with column 4 they give 1 and 4, so with a left width of 3 it spans both. Without a
// value column both return the condition's own column.
std::size_t highestColumn(const ResolvedCondition& c) {
    return c.valueColumn && *c.valueColumn > c.column ? *c.valueColumn : c.column;
}

// Turns positions in a product into positions in its right operand: with a left width of 3, column
// 5 becomes 2. Both positions must be at least `by`, or the unsigned subtraction wraps round.
ResolvedCondition shifted(ResolvedCondition c, std::size_t by) {
    c.column -= by;
    if (c.valueColumn) *c.valueColumn -= by;
    return c;
}

// Applies the rewriting rules to one tree by recursion. Rules that add a selection pass it back
// through plan, so a condition can sink through several nested products.
class Rules {
public:
    explicit Rules(ExpressionTree& planned) : tree(planned) {}

    // The node that stands for the subtree at `at` once it is planned.
    std::size_t plan(std::size_t at) {
        switch (tree[at].kind) {
            case NodeKind::Lookup:
            case NodeKind::Empty:
                return at;
            case NodeKind::Select:
                // A selection with an unresolved condition stays where it is, and only its operand
                // is planned.
                if (tree[at].unresolved == 0) return planSelect(at);
                break;
            case NodeKind::Project:
                return planProject(at);
            case NodeKind::Rename:
            case NodeKind::Join:
            case NodeKind::Distinct:
            case NodeKind::Order:
            case NodeKind::Group:
                break;
            case NodeKind::Union:
            case NodeKind::Difference:
            case NodeKind::Product:
            case NodeKind::Intersect:
            case NodeKind::NaturalJoin:
            case NodeKind::Semijoin:
            case NodeKind::Antijoin:
            case NodeKind::Divide: {
                const std::size_t right = plan(tree[at].right);
                tree[at].right = right;
                break;
            }
        }
        // The index is taken first and the node looked up afterwards, so no reference to a node is
        // held while plan adds others.
        const std::size_t left = plan(tree[at].left);
        tree[at].left = left;
        return at;
    }

private:
    std::size_t planSelect(std::size_t at) {
        // Merged selections: the operand's columns are the inner selection's, so the
        // positions stand.
        while (resolvedSelect(tree[tree[at].left])) {
            const std::size_t inner = tree[at].left;
            // Inner conditions come first, as they would be tested when nested: C1 over C2 over C3
            // ends as C3, C2, C1. The inner node is then bypassed and stays in the tree unlinked.
            std::vector<ResolvedCondition> merged = tree[inner].resolved;
            for (ResolvedCondition& c : tree[at].resolved) merged.push_back(std::move(c));
            tree[at].resolved = std::move(merged);
            tree[at].left = tree[inner].left;
        }
        // The operand's kind is checked before it is planned, so that the conditions can travel
        // down with it.
        if (tree[tree[at].left].kind == NodeKind::Product) return join(at, tree[at].left);
        if (tree[tree[at].left].kind == NodeKind::NaturalJoin) return intoNaturalJoin(at, tree[at].left);
        const std::size_t left = plan(tree[at].left);
        tree[at].left = left;
        return at;
    }

    // The selection at `at` over the product at `product`, as a join.
    std::size_t join(std::size_t at, std::size_t product) {
        std::size_t left = tree[product].left;
        std::size_t right = tree[product].right;
        const std::size_t leftWidth = tree[left].width;
        std::vector<ResolvedCondition> kept;
        std::vector<ResolvedCondition> leftOnly;
        std::vector<ResolvedCondition> rightOnly;
        for (ResolvedCondition& c : tree[at].resolved) {
            // A condition on one side alone moves only if that side is a product or a resolved
            // selection; otherwise it stays on the join. With a left width of 3, column 4 against
            // a constant can go right as column 1, while column 1 against column 4 stays.
            if (highestColumn(c) < leftWidth && pushable(left)) {
                leftOnly.push_back(std::move(c));
            } else if (lowestColumn(c) >= leftWidth && pushable(right)) {
                rightOnly.push_back(shifted(std::move(c), leftWidth));
            } else {
                kept.push_back(std::move(c));
            }
        }
        left = plan(sideFirst(left, std::move(leftOnly)));
        right = plan(sideFirst(right, std::move(rightOnly)));
        // The selection's own node becomes the join, so its index stays valid for the parent. The
        // reference is taken only now because planning the sides may have added nodes.
        ExprNode& node = tree[at];
        node.kind = NodeKind::Join;
        node.left = left;
        node.right = right;
        node.resolved = std::move(kept);
        node.conditions.clear();
        node.width = tree[product].width;
        return at;
    }

    // The selection at `at` over the natural join at `join`: the conditions on one side's
    // columns are tested on that side's rows before they are paired; the rest stay above.
    std::size_t intoNaturalJoin(std::size_t at, std::size_t join) {
        const std::size_t leftWidth = tree[tree[join].left].width;
        // Right columns that share a name with the left are missing from the join, so subtracting
        // the left width is not enough. For left (a, b) and right (b, c), join column 2 is c, at
        // position 1 on the right; plain subtraction would give 0, which is b.
        const std::vector<std::size_t> rightKept = tree[join].rightKept;
        // A column of the join on the right side: its position in the right's columns.
        const auto onRight = [&](std::size_t column) { return rightKept[column - leftWidth]; };
        std::vector<ResolvedCondition> kept;
        std::vector<ResolvedCondition> leftOnly;
        std::vector<ResolvedCondition> rightOnly;
        for (ResolvedCondition& c : tree[at].resolved) {
            if (highestColumn(c) < leftWidth) {
                leftOnly.push_back(std::move(c));
            } else if (lowestColumn(c) >= leftWidth) {
                c.column = onRight(c.column);
                if (c.valueColumn) *c.valueColumn = onRight(*c.valueColumn);
                rightOnly.push_back(std::move(c));
            } else {
                kept.push_back(std::move(c));
            }
        }
        tree[at].resolved = std::move(kept);
        std::size_t left = tree[join].left;
        std::size_t right = tree[join].right;
        if (pushable(left)) {
            left = sideFirst(left, std::move(leftOnly));
        } else {
            // With no product or selection to sink into, the conditions are stored on the join
            // itself: `resolved` holds left positions, `rightResolved` positions in the right
            // operand's own columns.
            for (ResolvedCondition& c : leftOnly) tree[join].resolved.push_back(std::move(c));
        }
        if (pushable(right)) {
            right = sideFirst(right, std::move(rightOnly));
        } else {
            for (ResolvedCondition& c : rightOnly) tree[join].rightResolved.push_back(std::move(c));
        }
        tree[join].left = plan(left);
        tree[join].right = plan(right);
        // When no condition spans both sides the selection has nothing left to test and drops out,
        // so the caller gets the join's index instead.
        if (tree[at].resolved.empty()) return join;
        tree[at].left = join;
        return at;
    }

    // A projection over a natural join is made by the join, which builds only the columns kept.
    std::size_t planProject(std::size_t at) {
        // Planning comes first because a selection in between may vanish and leave the natural
        // join directly below. If one remains, its positions count the join's full columns, and
        // the projection is left alone.
        const std::size_t operand = plan(tree[at].left);
        tree[at].left = operand;
        ExprNode& join = tree[operand];
        if (join.kind != NodeKind::NaturalJoin || !join.keepAll) return at;
        std::unordered_map<std::string_view, std::vector<std::size_t>> byName;
        for (std::size_t i = 0; i < join.columnNames.size(); ++i) byName[join.columnNames[i]].push_back(i);
        // Positions among the join's columns in projection order, chosen as projectedColumns does:
        // columns (a, b, c) and names (c, a) give {2, 0}.
        std::vector<std::size_t> keep;
        for (const std::string& name : tree[at].names) {
            const auto found = byName.find(name);
            if (found == byName.end()) continue;
            keep.insert(keep.end(), found->second.begin(), found->second.end());
        }
        join.keep = std::move(keep);
        // The flag is needed besides the list, since an empty list also arises when no name
        // matches.
        join.keepAll = false;
        tree[at].keepAll = false;
        return at;
    }

    // A side whose own product or selection a condition can reach.
    bool pushable(std::size_t side) const {
        return tree[side].kind == NodeKind::Product || resolvedSelect(tree[side]);
    }

    // The side with the conditions applied to it first.
    std::size_t sideFirst(std::size_t side, std::vector<ResolvedCondition> conditions) {
        // Without conditions no node is added and the side keeps its index. Otherwise the
        // positions must already count the side's own columns.
        if (conditions.empty()) return side;
        ExprNode node;
        node.kind = NodeKind::Select;
        node.left = side;
        node.resolved = std::move(conditions);
        // A selection leaves the columns unchanged, and the width must be set here because resolve
        // does not run again for added nodes.
        node.width = tree[side].width;
        return tree.add(std::move(node));
    }

    ExpressionTree& tree;
};

}  // namespace

void resolveTree(ExpressionTree& tree) {
    if (tree.root != kNoNode) resolve(tree, tree.root);
}

void planTree(ExpressionTree& tree) {
    // The root is reassigned because a selection there can give way to the natural join beneath
    // it; an empty tree is left as it is.
    if (tree.root != kNoNode) tree.root = Rules(tree).plan(tree.root);
}

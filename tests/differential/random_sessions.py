#!/usr/bin/env python3
"""Runs random console sessions on two builds of dbms and compares what they leave.

Each session is a script of statements drawn from a seeded generator, with a few database
files the folder may start with. Both binaries run it with --hints, each in a fresh temporary
folder as the working directory with the script on standard input; standard output, standard
error, the exit status and every file left in the folder (names and bytes) must be the same.
A session that differs is kept, with both outcomes, and shrunk: lines, files, levels of nested
groups and words are dropped while the same parts of the outcome still differ.

The scripts lean on what the expression evaluator decides: nested groups (some deeper than the
evaluator goes), names that no relation bears, selection conditions that are malformed or name
missing columns, selections over nested products whose sides share column names, projections
and renames that do not fit their operand, unions and differences of incompatible relations,
statements that end early, lines without their ";", and SAVE and OPEN, nested OPEN included.
Relations stay small, so that a session runs in milliseconds; a product that could grow large
is only written where its size is far beyond any memory budget, under a small address-space
limit, so that both runs refuse it alike.

Usage: random_sessions.py --before A --after B [--sessions N] [--seed S] [--jobs J]
       [--keep DIR] [--args "OPTIONS"]... [--only I] [--print I] (see --help)
"""

import argparse
import copy
import difflib
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

# ----------------------------------------------------------------------------------------------
# The generator's picture of the catalogue

REL_NAMES = ["A", "B", "C", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"]
UNKNOWN_NAMES = ["Nope", "Ghost", "a", "TEMP", "x1", "food", "Food2"]
COLUMNS = ["a", "b", "c", "k", "n", "x", "name", "kind"]
INT_VALUES = ["0", "1", "1", "2", "2", "3", "-1", "007", "7", "10", "9", "-0", "+7"]
STR_VALUES = ['"x"', '"y"', '"x"', '""', '"cat"', '"dog"', '"Ann"', '"1"', '"007"', '"a,b"']
WORDS = ["x", "y", "cat", "dog", "Pizza", "Ribs", "Waffles", "Steak", "1", "2", "10", "9a",
         "apple", "Ann", "007", "-0"]
OPERATORS = ["=", "!=", "<", "<=", ">", ">="]
BAD_OPERATORS = ["<>", "==", "=>", "=<", "!", "~"]
SAVE_NAMES = ["db", "db2", "outer", "inner"]
START_FILES = ["outer", "inner", "third"]
# Words that begin a form of their own, or end the statement, where an expression starts.
NOT_LEFT_OPERANDS = (";", "select", "project", "rename")

# A product is written only where its operands' rows multiply to at most this many.
MAX_PRODUCT_ROWS = 1000
# The address-space limit of every run, in MiB (--address-space): the memory budget then lies
# far below what a refused product would need and far above what any other statement uses.
ADDRESS_SPACE_MIB = 512
# The OPEN statements one session may hold (lines of its files included): each replay of a
# saved file can double the command log.
MAX_OPENS = 5


class Model:
    """The relations a session has made, in catalogue order: name, columns, most rows.

    A column is a pair (name, kind) where kind is "I" (INTEGER) or "V" (VARCHAR); columns
    are None where the generator is unsure of them. The rows are an upper bound, never below
    the true count; lookups take the first of a name."""

    def __init__(self):
        self.catalogue = [
            ["Food", [("Breakfast", "V"), ("Lunch", "V"), ("Dinner", "V")], 3],
            ["MoarFood", [("Dessert", "V"), ("Midnight Snack", "V")], 2],
        ]

    def find(self, name):
        for entry in self.catalogue:
            if entry[0] == name:
                return entry
        return None

    def first(self):
        return self.catalogue[0] if self.catalogue else None

    def add(self, name, cols, rows):
        self.catalogue.append([name, list(cols) if cols is not None else None, rows])

    def close(self, name):
        self.catalogue = [e for e in self.catalogue if e[0] != name]

    def names(self):
        seen = []
        for entry in self.catalogue:
            if entry[0] not in seen:
                seen.append(entry[0])
        return seen

    def replayed_again(self):
        # A replay adds at most every row again, and a start file's rows besides.
        for entry in self.catalogue:
            entry[2] = entry[2] * 2 + 10


class Value:
    """What the generator expects of an expression: columns (None when unsure), most rows,
    and the name its result bears when INSERT ... RELATION stores it."""

    def __init__(self, cols, rows, name="TEMP"):
        self.cols = cols
        self.rows = rows
        self.name = name


EMPTY = Value([], 0)


def col_names(cols):
    return [c[0] for c in cols] if cols is not None else []


# ----------------------------------------------------------------------------------------------
# Session generator


class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.model = Model()
        self.files = {}  # start file name -> list of lines, once generated
        self.start_files = []
        self.generating = []  # start files whose lines are being generated
        self.saved = set()
        self.opens = 0
        self.fatal_rate = rng.choice([0.0, 0.002, 0.005, 0.01])
        self.big = rng.random() < 0.04

    # -- small choices

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    def relation_name(self, known=0.85):
        names = [n for n in self.model.names() if n != ";"]
        if names and self.chance(known):
            return self.pick(names)
        return self.pick(UNKNOWN_NAMES + REL_NAMES)

    def known_relation(self):
        """Mostly a relation whose columns the generator knows."""
        typed = [n for n in self.model.names()
                 if self.model.find(n)[1] and n not in NOT_LEFT_OPERANDS]
        if typed and self.chance(0.9):
            return self.pick(typed)
        return self.relation_name()

    def small_relation(self, most_rows):
        names = [n for n in self.model.names()
                 if self.model.find(n)[2] <= most_rows and n not in NOT_LEFT_OPERANDS]
        return self.pick(names) if names else None

    def operand_value(self, name):
        entry = self.model.find(name)
        if entry is None:
            return EMPTY
        return Value(list(entry[1]) if entry[1] is not None else None, entry[2], name)

    def value_for(self, kind):
        if kind == "I":
            return self.pick(INT_VALUES)
        return self.pick(STR_VALUES)

    # -- conditions

    def condition(self, cols):
        """One condition; a malformed one empties the whole expression."""
        names = [c for c in col_names(cols) if " " not in c] or ["zz"]
        col = self.pick(names)
        kinds = dict(cols or [])
        roll = self.rng.random()
        if roll < 0.64:
            op = self.pick(OPERATORS)
            r = self.rng.random()
            if r < 0.3:
                value = self.pick(names)
            elif r < 0.55:
                value = self.value_for(kinds.get(col, "V"))
            elif r < 0.62:
                value = self.pick(INT_VALUES)
            elif r < 0.66:
                value = '"' + self.pick(WORDS)
            else:
                value = self.pick(WORDS)
            if self.chance(0.25):
                return [col, value, op]
            return [col, op, value]
        if roll < 0.72:
            return [col, "!=", "="] if self.chance(0.3) else [col, "=", '")"']
        if roll < 0.8:
            # A column that the operand may lack: no rows, and the run goes on.
            return [self.pick(["zz", "colour", "Lunch", "a", "k"]), self.pick(OPERATORS),
                    self.pick(WORDS)]
        self.abandon = True
        return self.pick([
            [col, self.pick(WORDS)],
            [col, "=", '"Turkey', 'Sandwich"'],
            [col, "=", '"' + self.pick(WORDS), 'and"'],
            [self.pick(OPERATORS), col, self.pick(WORDS)],
            [col, self.pick(BAD_OPERATORS), self.pick(WORDS)],
            [col, "=", ")"],
            [col],
            [col, "=", self.pick(WORDS), self.pick(WORDS)],
            ["Midnight", "Snack", "=", "x"],
        ])

    def conditions(self, cols):
        out = ["("]
        n = self.pick([0, 1, 1, 1, 2, 2, 3])
        if self.chance(0.04):
            out.append(",")
            self.abandon = True
        for i in range(n):
            if i > 0:
                r = self.rng.random()
                if r < 0.6:
                    out.append(",")
                elif r < 0.64:
                    out += [",", ","]
                    self.abandon = True
            out += self.condition(cols)
        if self.chance(0.03):
            out.append(",")
            if n == 0:
                self.abandon = True
        if self.chance(0.02):
            # The list reads on into the operand: a malformed condition or a run-out.
            self.abandon = True
        else:
            out.append(")")
        return out

    def valid_conditions(self, cols):
        names = [c for c in col_names(cols) if " " not in c]
        if not names or self.chance(0.3):
            return ["(", ")"]
        col = self.pick(names)
        return ["(", col, self.pick(OPERATORS), self.pick(names + WORDS), ")"]

    # -- expressions
    #
    # Each returns its words and the Value expected. Two flags of the generator follow the
    # statement being built: abandon, once a part empties the whole expression (a malformed
    # condition, nesting past the evaluator's limit), and unsure, once the columns of what
    # follows cannot be told. A rename is written with as many names as its operand has
    # columns, so that the run goes on, except at the session's rate of ending the run.

    def name_list(self, cols, for_rename, wrong=False):
        names = col_names(cols)
        if for_rename:
            count = len(names)
            if wrong:
                count = self.pick([n for n in range(6) if n != count])
            out = [self.pick(COLUMNS + ["p", "q", "r"]) for _ in range(count)]
            if out and self.chance(0.4):
                spaced = []
                for i, n in enumerate(out):
                    if i > 0:
                        spaced.append(",")
                    spaced.append(n)
                out = spaced
            return ["("] + out + [")"]
        pool = [n for n in names if " " not in n]
        picked = []
        for _ in range(self.rng.randint(0, 3)):
            r = self.rng.random()
            if pool and r < 0.75:
                picked.append(self.pick(pool))
            elif r < 0.88:
                picked.append(self.pick(["zz", "Lunch", "a", "Midnight"]))
            else:
                picked.append(",")
        return ["("] + picked + [")"]

    def project_cols(self, names, cols):
        if cols is None:
            return None
        # Each name brings every column of that name.
        return [c for n in names for c in cols if c[0] == n]

    def right_operand(self, depth):
        """A right operand: a relation name (None as value when no relation bears it, which
        empties the whole form) or a grouped form."""
        if depth <= 0 or self.chance(0.6):
            name = self.relation_name()
            if self.model.find(name) is None:
                return [name], None
            return [name], self.operand_value(name)
        if self.chance(0.08):
            # A group that begins with a form: its first word is looked up as a relation.
            form = self.pick([self.select, self.project, self.rename])
            tokens, _ = form(depth - 1)
            self.unsure = True
            return ["("] + tokens + [")"], EMPTY
        return self.group(depth - 1)

    def combine(self, op, left, right):
        if op == "*":
            if left.cols is None or right.cols is None:
                return Value(None, left.rows * right.rows)
            return Value(left.cols + right.cols, left.rows * right.rows)
        if op in ("+", "-"):
            if left.cols is None or right.cols is None:
                return Value(left.cols, left.rows + right.rows, None)
            if col_names(left.cols) != col_names(right.cols):
                return Value(left.cols, left.rows, left.name)
            return Value(left.cols, left.rows + right.rows if op == "+" else left.rows)
        return EMPTY

    def operator(self, left, right):
        op = self.pick(["+", "-", "*", "+", "-", "*"] + (["^"] if self.chance(0.03) else []))
        if op == "*" and left.rows * right.rows > MAX_PRODUCT_ROWS:
            op = self.pick(["+", "-"])
        return op

    def stand_in(self):
        """What a group's left operand that no relation bears stands for: the first relation."""
        first = self.model.first()
        return Value(first[1], first[2], first[0]) if first else EMPTY

    def binary_tail(self, name, left, depth):
        """The operator and right operand after a left operand, and the value of the form."""
        right_tokens, right = self.right_operand(depth)
        op = self.operator(left, right or EMPTY)
        if self.chance(0.04):
            return [op], EMPTY
        if right is None:
            return [op] + right_tokens, EMPTY
        return [op] + right_tokens, self.combine(op, left, right)

    def binary(self, depth):
        """A relation name, an operator and a right operand."""
        name = self.relation_name(0.92)
        if name in NOT_LEFT_OPERANDS:
            name = "Food"  # a keyword begins its own form
        if self.model.find(name) is None:
            tail, _ = self.binary_tail(name, EMPTY, depth)
            return [name] + tail, EMPTY
        tail, value = self.binary_tail(name, self.operand_value(name), depth)
        return [name] + tail, value

    def group(self, depth):
        """A grouped form: "(", a relation name, an operator, a right operand, maybe ")"."""
        name = self.relation_name(0.92)
        left = self.operand_value(name) if self.model.find(name) else self.stand_in()
        tail, value = self.binary_tail(name, left, depth)
        out = ["(", name] + tail
        if not self.chance(0.06):
            out.append(")")
        return out, value

    def any_operand(self, depth):
        """A relation name, or a parenthesised expression of any form."""
        if depth <= 0 or self.chance(0.45):
            name = self.relation_name()
            return [name], self.operand_value(name)
        tokens, value = self.expression(depth - 1)
        if len(tokens) == 1 and self.model.find(tokens[0]):
            value = EMPTY  # ( A ) alone is a name without an operator
        return ["("] + tokens + ([")"] if not self.chance(0.05) else []), value

    def product_nest(self):
        """( A * ( B * C ) ) and the like, of small relations, for a selection to join."""
        count = self.pick([2, 2, 3, 3, 4])
        names, rows = [], 1
        for _ in range(count):
            name = self.small_relation(max(1, MAX_PRODUCT_ROWS // max(rows, 1)))
            if name is None:
                break
            names.append(name)
            rows *= max(self.model.find(name)[2], 1)
        if len(names) < 2:
            name = self.relation_name()
            return [name], self.operand_value(name)
        cols = []
        for n in names:
            found = self.model.find(n)[1]
            cols = None if cols is None or found is None else cols + found
        tokens = ["("]
        for n in names[:-2]:
            tokens += [n, "*", "("]
        tokens += [names[-2], "*", names[-1]] + [")"] * (len(names) - 1)
        if self.chance(0.1):
            tokens = tokens[:-1]
        return tokens, Value(cols, rows)

    def select(self, depth):
        if self.chance(0.35):
            operand_tokens, operand = self.product_nest()
        else:
            operand_tokens, operand = self.any_operand(depth)
        conds = self.conditions(operand.cols)
        return ["select"] + conds + operand_tokens, Value(operand.cols, operand.rows)

    def project(self, depth):
        if self.chance(0.6) or depth <= 0:
            name = self.relation_name()
            operand_tokens, operand = [name], self.operand_value(name)
        else:
            operand_tokens, operand = self.group(depth - 1)
        names = self.name_list(operand.cols, False)
        if self.chance(self.fatal_rate / 3):
            return ["project"] + names[1:] + operand_tokens, EMPTY
        cols = self.project_cols(names[1:-1], operand.cols)
        # Its result is named after its operand and " Projection", which no word can name.
        return ["project"] + names + operand_tokens, Value(cols, operand.rows, None)

    def rename(self, depth):
        operand_tokens, operand = self.any_operand(depth)
        if operand.cols is None or self.unsure:
            # Columns that cannot be told: a selection keeps the run going instead.
            return ["select", "(", ")"] + operand_tokens, Value(operand.cols, operand.rows)
        if self.chance(self.fatal_rate):
            return ["rename"] + self.name_list(operand.cols, True)[1:] + operand_tokens, EMPTY
        return self.rename_of(operand_tokens, operand, self.chance(self.fatal_rate))

    def rename_of(self, operand_tokens, operand, wrong=False):
        """A rename of the operand, with a name for each column unless wrong."""
        names = self.name_list(operand.cols, True, wrong)
        plain = [n for n in names[1:-1] if n != ","]
        cols = None
        if operand.cols is not None and len(plain) == len(operand.cols):
            cols = [(n, c[1]) for n, c in zip(plain, operand.cols)]
        return ["rename"] + names + operand_tokens, Value(cols, operand.rows, operand.name)

    def garbage(self):
        name = self.relation_name()
        self.unsure = True
        return self.pick([
            [], [name], ["select"], ["select", name], ["(", name, ")"], [name, "^", name],
            [name, "+"], ["(", name], [name, "+", "(", name, ")"], ["project", "(", "a"],
            ["rename", "(", "a", ","], ["(", "select", "(", ")", name, ")"], ["<-", name],
            [name, name], ["(", "(", name, "+", name, ")", ")"],
        ]), EMPTY

    def expression(self, depth):
        r = self.rng.random()
        if r < 0.25:
            return self.select(depth)
        if r < 0.40:
            return self.project(depth)
        if r < 0.55:
            return self.rename(depth)
        if r < 0.85:
            return self.binary(depth)
        if r < 0.95:
            return self.group(depth)
        return self.garbage()

    def deep(self):
        """An expression nested to a depth near or past the evaluator's limit, built from the
        inside out: groups of binary forms first, then projections, renames and selections."""
        r = self.rng.random()
        if r < 0.35:
            depth = self.rng.randint(2, 40)
        elif r < 0.55:
            depth = self.rng.randint(40, 600)
        elif r < 0.85:
            depth = self.rng.randint(996, 1004)
        else:
            depth = self.rng.randint(1005, 1500)
        binary_levels = self.rng.randint(0, depth)
        # The levels the evaluator enters: a form that stops at an operator that is none
        # leaves the levels inside it unread.
        entered = 1
        if binary_levels:
            tokens, value = self.binary(0)
            for _ in range(binary_levels - 1):
                name = self.known_relation()
                left = self.operand_value(name)
                op = self.operator(left, value)
                if self.chance(0.01):
                    op = self.pick(["^", "(", ")"])
                tokens = [name, op, "("] + tokens + ([")"] if not self.chance(0.01) else [])
                entered = entered + 1 if op in ("+", "-", "*") else 1
                if self.model.find(name) is None:
                    value = EMPTY
                else:
                    value = self.combine(op, left, value)
        elif self.chance(0.7):
            name = self.known_relation()
            tokens, value = [name], self.operand_value(name)
            entered = 0
        else:
            tokens, value = self.expression(1)
        rest = depth - binary_levels
        if binary_levels and rest and self.chance(0.5):
            names = self.name_list(value.cols, False)
            tokens = ["project"] + names + ["("] + tokens + [")"]
            value = Value(self.project_cols(names[1:-1], value.cols), value.rows)
            rest -= 1
            entered += 1
        # At most one level's conditions may be malformed: one of them empties it all.
        free_level = self.rng.randrange(rest) if rest and self.chance(0.3) else -1
        wrong_level = self.rng.randrange(rest) if rest and self.chance(self.fatal_rate) else -1
        for level in range(rest):
            # A unary form's operand is a relation name or a parenthesised expression.
            operand = tokens if len(tokens) == 1 else ["("] + tokens + [")"]
            entered += 1
            if value.cols is not None and not self.unsure and self.chance(0.5):
                tokens, value = self.rename_of(operand, value, level == wrong_level)
            else:
                conds = (self.conditions(value.cols) if level == free_level
                         else self.valid_conditions(value.cols))
                tokens = ["select"] + conds + operand
        # The evaluator goes 1000 levels deep; a SHOW's group adds one.
        if entered > 1003:
            self.abandon = True
        elif entered >= 997:
            self.unsure = True
        return tokens, value

    def top(self, make, *args):
        """An expression of a statement, with the flags that follow it."""
        self.abandon = self.unsure = False
        tokens, value = make(*args)
        if self.abandon:
            value = EMPTY
        elif self.unsure:
            value = Value(None, value.rows, value.name)
        self.abandon = self.unsure = False
        return tokens, value

    # -- statements

    def create(self, name=None):
        name = name or self.pick(REL_NAMES + ["Food", "Animals", "Owners"])
        count = self.rng.randint(1, 4)
        chosen = []
        for _ in range(count):
            col = self.pick(COLUMNS)
            if col in [c[0] for c in chosen] and not self.chance(0.1):
                continue
            chosen.append((col, "I" if self.chance(0.45) else "V"))
        words = []
        for i, (col, kind) in enumerate(chosen):
            if i > 0 and self.chance(0.7):
                words.append(",")
            words += [col, "INTEGER" if kind == "I" else "VARCHAR(%d)" % self.pick([1, 3, 8, 20])]
        line = ["CREATE", "TABLE", name, "("] + words + [")"]
        if self.chance(0.6):
            line += ["PRIMARY", "KEY", "(", chosen[0][0], ")"]
        line.append(";")
        if self.chance(0.06):
            line = self.pick([
                ["CREATE", name, "("] + words + [")", ";"],
                ["CREATE", "TABLE", name] + words + [";"],
                ["CREATE", "TABLE", name, "("] + words + [";"],
                ["CREATE", "TABLE", name, "(", ")", ";"],
            ])
            if line[3:5] == ["(", ")"]:
                self.model.add(name, [], 0)
            return line
        self.model.add(name, chosen, 0)
        return line

    def insert_values(self, name=None):
        if name is None:
            typed = [n for n in self.model.names() if self.model.find(n)[1]]
            name = self.pick(typed) if typed and self.chance(0.93) else self.relation_name()
        entry = self.model.find(name)
        cols = entry[1] if entry and entry[1] is not None else [("a", "I")]
        values = [self.value_for(kind) for _, kind in cols]
        ok = entry is not None
        r = self.rng.random()
        if r < self.fatal_rate / 2 and values:
            i = self.rng.randrange(len(values))
            values[i] = self.pick(WORDS) if cols[i][1] == "V" else self.pick(STR_VALUES)
            ok = False
        elif r < self.fatal_rate:
            values.append(self.pick(INT_VALUES))
            ok = False
        elif r < 0.04 and values:
            values.pop()
            ok = False
        words = []
        for i, v in enumerate(values):
            if i > 0 and self.chance(0.7):
                words.append(",")
            words.append(v)
        line = ["INSERT", "INTO", name, "VALUES", "FROM", "("] + words + [")", ";"]
        if self.chance(0.04):
            line = self.pick([
                ["INSERT", name, "VALUES", "FROM", "("] + words + [")", ";"],
                ["INSERT", "INTO", name, "VALUES", "("] + words + [")", ";"],
                ["INSERT", "INTO", name, "VALUES", "FROM", "("] + words + [";"],
                ["INSERT", "INTO", ";"],
            ])
            ok = False
        if ok:
            entry[2] += 1
        return line

    def insert_relation(self, tokens=None, value=None):
        name = self.relation_name(0.7)
        if tokens is None:
            tokens, value = self.top(self.expression, 3)
        if value.name is not None:
            self.model.add(value.name, value.cols, value.rows)
        return ["INSERT", "INTO", name, "VALUES", "FROM", "RELATION"] + tokens + [";"]

    def unread(self):
        """Words after an expression, which it leaves unread."""
        if not self.chance(0.04):
            return []
        return self.pick([[")"], [")", ")"], ["Food"], ["+", "Food"], ["a", "b", "c", "d", "e"]])

    def query(self, tokens=None, value=None):
        target = self.pick(REL_NAMES) if self.chance(0.8) else self.pick(
            ["Food", "select", "project", "TEMP", ";"])
        if tokens is None:
            tokens, value = self.top(self.expression, self.pick([1, 2, 2, 3, 4]))
        self.model.add(target, value.cols, value.rows)
        return [target, "<-"] + tokens + self.unread() + [";"]

    def show(self, tokens=None):
        if tokens is None:
            if self.chance(0.25):
                return ["SHOW", self.relation_name()] + (
                    [self.pick(["+", "*", "Food"])] if self.chance(0.1) else []) + [";"]
            tokens, _ = self.top(self.expression, self.pick([1, 2, 3]))
        if tokens and self.model.find(tokens[0]) is not None and self.chance(0.8):
            tokens = ["("] + tokens + [")"]
        return ["SHOW"] + tokens + self.unread() + [";"]

    def join(self):
        tokens, value = self.top(self.join_expression)
        if self.chance(0.5):
            return self.query(tokens, value)
        return self.show(tokens)

    def join_expression(self):
        tokens, value = self.product_nest()
        cols = [c for c in col_names(value.cols) if " " not in c]
        conds = ["("]
        for i in range(self.pick([1, 1, 2, 2, 3])):
            if i > 0 and self.chance(0.7):
                conds.append(",")
            if cols and self.chance(0.8):
                conds += [self.pick(cols), self.pick(["=", "=", "=", "!=", "<"]), self.pick(cols)]
            else:
                conds += self.condition(value.cols)
        conds.append(")")
        return ["select"] + conds + tokens, Value(value.cols, value.rows)

    def save(self):
        name = self.pick(SAVE_NAMES) if self.chance(0.93) else self.pick(
            ["nofolder/x", "./db", ";"])
        if name in SAVE_NAMES:
            self.saved.add(name)
        line = ["SAVE", name]
        if self.chance(0.05):
            line.append("extra")
        return line + [";"]

    def open_line(self):
        choices = sorted(self.saved) + self.start_files + ["nosuch"]
        name = self.pick(choices)
        return self.open_named(name)

    def open_named(self, name):
        if self.opens >= MAX_OPENS:
            return ["OPEN", "nosuch", ";"]
        self.opens += 1
        if name in self.start_files and name not in self.saved and name not in self.files:
            self.fill_start_file(name)
        elif name in self.saved or name in self.files:
            if name not in self.generating:
                self.model.replayed_again()
        line = ["OPEN", name]
        if self.chance(0.04):
            line.append("extra")
        return line + [";"]

    def fill_start_file(self, name):
        self.generating.append(name)
        self.files[name] = None
        lines = []
        opens = 0
        for _ in range(self.rng.randint(1, 8)):
            if opens < 2 and self.chance(0.25):
                opens += 1
                other = self.pick(self.start_files)
                lines.append(" ".join(self.open_named(other)))
            else:
                lines.append(self.statement(in_file=True))
        self.files[name] = lines
        self.generating.pop()

    def close(self):
        names = self.model.names()
        name = self.pick(names) if names and self.chance(0.8) else self.pick(UNKNOWN_NAMES)
        if self.big and name in ("Food", "MoarFood"):
            name = "Nope"
        self.model.close(name)
        line = ["CLOSE", name]
        if self.chance(0.08):
            line += self.pick([["extra"], ["a", "b"]])
        return line + [";"]

    def update_delete(self):
        name = self.relation_name()
        cond = self.conditions(self.operand_value(name).cols)
        if self.chance(0.5):
            return self.pick([
                ["DELETE", "FROM", name, ";"],
                ["DELETE", "FROM", name, "WHERE"] + cond + [";"],
                ["DELETE", name, ";"],
            ])
        return self.pick([
            ["UPDATE", name, "SET", "(", "a", "=", "1", ")", ";"],
            ["UPDATE", name, "SET", "(", "a", "=", "1", ")", "WHERE"] + cond + [";"],
            ["UPDATE", name, "SET", "a", "=", "1", ";"],
            ["UPDATE", name, ";"],
        ])

    def cut(self):
        """A statement that stops early: cut at a word, with or without its ";"."""
        saved_model = copy.deepcopy(self.model)
        kind = self.pick(["query", "show", "insert", "join", "create", "deep"])
        if kind == "query":
            line = self.query()
        elif kind == "show":
            line = self.show()
        elif kind == "insert":
            line = self.insert_values()
        elif kind == "join":
            line = self.join()
        elif kind == "create":
            line = self.create()
        else:
            line = self.query(*self.top(self.deep))
        made = self.model.catalogue[-1] if self.model.catalogue else None
        self.model = saved_model
        least = 2 if line[1:2] == ["<-"] else 1
        if len(line) - 2 >= least:
            keep = self.rng.randint(least, len(line) - 2)
            if not self.chance(self.fatal_rate * 10):
                if line[keep - 1] == "project":
                    keep += 1  # without its ( the form ends the run
                if "rename" in line[:keep]:
                    # A rename of what ran out renames the empty result, which ends the run.
                    keep = max(least, line.index("rename"))
            line = line[:keep]
        if not self.chance(0.75):
            return line  # without its ";" the line runs nothing
        if line[1:2] == ["<-"]:
            # What the shortened expression keeps is unsure, its rows no more than the whole's.
            self.model.add(line[0], None, made[2] if made and made[0] == line[0] else 0)
        elif kind == "create" and ")" in line and made:
            # A declaration cut after its column list is made all the same.
            self.model.add(made[0], made[1], 0)
        return line + [";"]

    def malformed_line(self):
        return self.pick([
            "", "   ", "SHOW Food;", "X <- Food + Food", "SHOW Food", "EXIT", "CLOSE Food",
            "\tSHOW  Food \t ;", "SHOW Food ;\r", "X <- Food + Food ;\r", ";;", "SHOW ( Food ) ;;",
        ])

    def fatal_line(self):
        return self.pick([
            ["nonsense", ";"], ["show", "Food", ";"], [";"],
            ["X", "<-", "project", "a", "Food", ";"],
            ["X", "<-", "rename", "a", "Food", ";"], ["SHOW", "rename", "(", "a", ")", "Food", ";"],
            ["INSERT", "INTO", "Food", "VALUES", "FROM", "(", "1", ",", "2", ",", "3", ")", ";"],
        ])

    def statement(self, in_file=False):
        r = self.rng.random()
        if r < self.fatal_rate:
            line = self.fatal_line()
        elif r < self.fatal_rate * 1.5:
            line = ["EXIT", ";"]
        elif r < 0.07:
            line = self.create()
        elif r < 0.20:
            line = self.insert_values()
        elif r < 0.23:
            line = self.insert_relation()
        elif r < 0.45:
            line = self.query()
        elif r < 0.60:
            line = self.show()
        elif r < 0.67:
            tokens, value = self.top(self.deep)
            if self.chance(0.55):
                line = self.query(tokens, value)
            elif self.chance(0.8):
                line = self.show(tokens)
            else:
                line = self.insert_relation(tokens, value)
        elif r < 0.75:
            line = self.join()
        elif r < 0.78:
            line = self.save()
        elif r < 0.81 and not in_file:
            line = self.open_line()
        elif r < 0.84:
            line = self.close()
        elif r < 0.87:
            line = self.update_delete()
        elif r < 0.91:
            return self.malformed_line()
        else:
            line = self.cut()
        return " ".join(line)

    def table_with_rows(self, name):
        lines = [" ".join(self.create(name))]
        for _ in range(self.rng.randint(0, 6)):
            lines.append(" ".join(self.insert_values(name)))
        return lines

    def big_block(self):
        """A relation of 10,000 rows and products of it far beyond the memory budget."""
        lines = ["CREATE TABLE Big ( a INTEGER , b VARCHAR(8) ) ;"]
        for i in range(10000):
            lines.append('INSERT INTO Big VALUES FROM ( %d , "v%d" ) ;' % (i % 7, i % 3))
        for _ in range(self.rng.randint(1, 4)):
            lines.append(self.pick([
                "SHOW ( Big * Big ) ;", "X <- Big * Big ;", "X <- Big * ( Big * Big ) ;",
                "SHOW ( Big * ( Food * Big ) ) ;", "INSERT INTO T VALUES FROM RELATION Big * Big ;",
                "X <- project ( a ) ( Big * Big ) ;", "SHOW rename ( p q r s ) ( Big * Big ) ;",
                "X <- Food + ( Big * Big ) ;", "SHOW X ;", "Y <- Big + Big ;",
            ]))
        return lines

    def session(self):
        if self.chance(0.25):
            self.start_files = self.rng.sample(START_FILES, self.rng.randint(1, 3))
        lines = []
        if self.chance(0.7):
            names = ["A", "B", "C", "Animals", "Owners"]
            for name in self.rng.sample(names, self.rng.randint(1, 3)):
                lines += self.table_with_rows(name)
        for _ in range(self.rng.randint(3, 40)):
            lines.append(self.statement())
        if self.start_files and self.chance(0.7):
            lines.append(" ".join(self.open_named(self.pick(self.start_files))))
            for _ in range(self.rng.randint(0, 4)):
                lines.append(self.statement())
        if self.big:
            lines += self.big_block()
        if self.chance(0.05):
            lines.append("EXIT ;")
        files = {}
        for name in self.start_files:
            content = self.files.get(name)
            if content is None:
                keep = self.model
                self.model = copy.deepcopy(keep)
                content = [self.statement(in_file=True) for _ in range(self.rng.randint(1, 4))]
                self.model = keep
            text = "\n".join(content) + ("\n" if self.chance(0.9) else "")
            files[name + ".txt"] = text.encode()
        return lines, files


def make_session(seed, index, arg_sets):
    rng = random.Random("%s:%d" % (seed, index))
    gen = Generator(rng)
    lines, files = gen.session()
    args = rng.choice([[]] + arg_sets) if arg_sets else []
    return Session(lines, files, args)


class Session:
    def __init__(self, lines, files, args):
        self.lines = list(lines)
        self.files = dict(files)
        self.args = list(args)

    def script(self):
        return ("\n".join(self.lines) + "\n").encode() if self.lines else b""


# ----------------------------------------------------------------------------------------------
# Running and comparing


class Outcome:
    def __init__(self, stdout, stderr, status, files):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status
        self.files = files

    def parts(self):
        return {"stdout": self.stdout, "stderr": self.stderr, "status": self.status,
                "files": self.files}


def limited(command, address_space_mib):
    """The command started through sh with its limits: address space, files of at most
    64 MiB, no core files. (A function run in the child before exec is not safe beside the
    threads that run sessions at once.)"""
    limits = "ulimit -f 131072 && ulimit -c 0"
    if address_space_mib:
        limits += " && ulimit -v %d" % (address_space_mib * 1024)
    return ["/bin/sh", "-c", limits + ' && exec "$0" "$@"'] + command


def snapshot(root):
    """Every entry under root: relative path -> bytes, link target or a folder mark."""
    found = {}
    for folder, dirs, names in os.walk(root):
        for name in sorted(dirs + names):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[rel] = ("dir", None)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[rel] = ("file", f.read())
            else:
                found[rel] = ("other", None)
    return found


def run_one(binary, session, timeout, address_space_mib):
    folder = tempfile.mkdtemp(prefix="dbms-differential-")
    try:
        for name, content in session.files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        env = {"PATH": "/usr/bin:/bin", "HOME": folder, "LANG": "C.UTF-8"}
        try:
            p = subprocess.run(limited([binary, "--hints"] + session.args, address_space_mib),
                               cwd=folder, env=env, input=session.script(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
            stdout, stderr, status = p.stdout, p.stderr, p.returncode
        except subprocess.TimeoutExpired as e:
            stdout, stderr, status = e.stdout or b"", e.stderr or b"", "timeout"
        return Outcome(stdout, stderr, status, snapshot(folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def differing_parts(a, b):
    pa, pb = a.parts(), b.parts()
    return [k for k in pa if pa[k] != pb[k]]


class Runner:
    def __init__(self, before, after, timeout, address_space_mib):
        self.before = before
        self.after = after
        self.timeout = timeout
        self.address_space_mib = address_space_mib

    def run(self, session):
        a = run_one(self.before, session, self.timeout, self.address_space_mib)
        b = run_one(self.after, session, self.timeout, self.address_space_mib)
        return a, b, differing_parts(a, b)


# ----------------------------------------------------------------------------------------------
# Shrinking


def reduce_items(items, still_fails, budget):
    """Drops chunks of items, halving the chunk size, while still_fails holds."""
    n = 2
    while items and budget.left():
        chunk = max(1, (len(items) + n - 1) // n)
        removed = False
        for start in range(0, len(items), chunk):
            if not budget.left():
                break
            candidate = items[:start] + items[start + chunk:]
            if still_fails(candidate):
                items = candidate
                n = max(n - 1, 2)
                removed = True
                break
        if not removed:
            if chunk == 1:
                break
            n = min(n * 2, len(items))
    return items


class Budget:
    def __init__(self, tries, seconds):
        self.tries = tries
        self.deadline = time.monotonic() + seconds

    def left(self):
        return self.tries > 0 and time.monotonic() < self.deadline

    def spend(self):
        self.tries -= 1


def nesting_levels(tokens):
    """The groups that wrap the rest of the line: for each, the words from the previous
    group's "(" up to its own, and the index of its ")"; and the words inside the last."""
    match, stack = {}, []
    for i, t in enumerate(tokens):
        if t == "(":
            stack.append(i)
        elif t == ")" and stack:
            match[stack.pop()] = i
    closers_only = [False] * (len(tokens) + 1)
    closers_only[len(tokens)] = True
    for i in range(len(tokens) - 1, -1, -1):
        closers_only[i] = closers_only[i + 1] and tokens[i] in (")", ";")
    openers = [p for p in sorted(match) if closers_only[match[p] + 1]]
    nested = []
    for p in openers:
        if not nested or match[p] < match[nested[-1]]:
            nested.append(p)
    return nested, match


def rebuild(tokens, nested, match, kept):
    """The line with only the kept levels of nesting."""
    drop = set()
    previous = 0
    for i, p in enumerate(nested):
        if i not in kept:
            drop.update(range(previous, p + 1))
            drop.add(match[p])
        previous = p + 1
    return [t for i, t in enumerate(tokens) if i not in drop]


def shrink(runner, session, parts, budget):
    def fails(candidate):
        budget.spend()
        _, _, now = runner.run(candidate)
        return now == parts

    def with_lines(lines):
        return Session(lines, session.files, session.args)

    session = Session(reduce_items(session.lines, lambda ls: fails(with_lines(ls)), budget),
                      session.files, session.args)
    for name in list(session.files):
        files = dict(session.files)
        del files[name]
        if budget.left() and fails(Session(session.lines, files, session.args)):
            session = Session(session.lines, files, session.args)
            continue
        lines = session.files[name].decode(errors="surrogateescape").split("\n")

        def file_fails(ls, name=name):
            files = dict(session.files)
            files[name] = "\n".join(ls).encode(errors="surrogateescape")
            return fails(Session(session.lines, files, session.args))

        lines = reduce_items(lines, file_fails, budget)
        files = dict(session.files)
        files[name] = "\n".join(lines).encode(errors="surrogateescape")
        session = Session(session.lines, files, session.args)
    if session.args and budget.left() and fails(Session(session.lines, session.files, [])):
        session = Session(session.lines, session.files, [])
    # Levels of nesting, then words, of each line.
    for i in range(len(session.lines)):
        tokens = session.lines[i].split()
        nested, match = nesting_levels(tokens)
        if len(nested) > 1:
            def level_fails(kept, i=i, tokens=tokens, nested=nested, match=match):
                lines = list(session.lines)
                lines[i] = " ".join(rebuild(tokens, nested, match, set(kept)))
                return fails(with_lines(lines))
            kept = reduce_items(list(range(len(nested))), level_fails, budget)
            tokens = rebuild(tokens, nested, match, set(kept))
            lines = list(session.lines)
            lines[i] = " ".join(tokens)
            session = with_lines(lines)
        if 2 < len(tokens) <= 300 and tokens[-1] == ";":
            def word_fails(words, i=i):
                lines = list(session.lines)
                lines[i] = " ".join(words + [";"])
                return fails(with_lines(lines))
            words = reduce_items(tokens[:-1], word_fails, budget)
            lines = list(session.lines)
            lines[i] = " ".join(words + [";"])
            session = with_lines(lines)
    return session


# ----------------------------------------------------------------------------------------------
# Keeping what differs


def write_outcome(folder, outcome):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "stdout"), "wb") as f:
        f.write(outcome.stdout)
    with open(os.path.join(folder, "stderr"), "wb") as f:
        f.write(outcome.stderr)
    with open(os.path.join(folder, "status"), "w") as f:
        f.write("%s\n" % outcome.status)
    files = os.path.join(folder, "files")
    os.makedirs(files, exist_ok=True)
    for rel, (kind, content) in sorted(outcome.files.items()):
        path = os.path.join(files, rel)
        if kind == "dir":
            os.makedirs(path, exist_ok=True)
        elif kind == "file":
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        elif kind == "link":
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(content, path)


def write_session(folder, session, before, after, parts):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "script.txt"), "wb") as f:
        f.write(session.script())
    with open(os.path.join(folder, "args"), "w") as f:
        f.write(" ".join(["--hints"] + session.args) + "\n")
    start = os.path.join(folder, "start")
    os.makedirs(start, exist_ok=True)
    for name, content in session.files.items():
        with open(os.path.join(start, name), "wb") as f:
            f.write(content)
    write_outcome(os.path.join(folder, "before"), before)
    write_outcome(os.path.join(folder, "after"), after)
    with open(os.path.join(folder, "differences.txt"), "w") as f:
        f.write(describe(before, after, parts))


def describe(before, after, parts):
    out = []
    for part in parts:
        if part == "status":
            out.append("status: before %s, after %s\n" % (before.status, after.status))
        elif part == "files":
            names = sorted(set(before.files) | set(after.files))
            for name in names:
                if before.files.get(name) != after.files.get(name):
                    out.append("file %s: before %s, after %s\n" % (
                        name, summary(before.files.get(name)), summary(after.files.get(name))))
        else:
            a = getattr(before, part).decode(errors="replace").splitlines(True)
            b = getattr(after, part).decode(errors="replace").splitlines(True)
            diff = list(difflib.unified_diff(a, b, "before/" + part, "after/" + part, n=2))
            out.append("".join(diff[:200]))
            if len(diff) > 200:
                out.append("... (%d more lines of difference)\n" % (len(diff) - 200))
    return "".join(x if x.endswith("\n") else x + "\n" for x in out)


def summary(entry):
    if entry is None:
        return "absent"
    kind, content = entry
    if kind == "file":
        return "%d bytes" % len(content)
    return kind


# ----------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(
        description="Runs random sessions on two dbms binaries and compares standard output, "
        "standard error, exit status and the files left.")
    parser.add_argument("--before", required=True,
                        help="the binary that gives the expected outcome")
    parser.add_argument("--after", required=True, help="the binary compared with it")
    parser.add_argument("--sessions", type=int, default=1000, help="sessions to run (1000)")
    parser.add_argument("--seed", default="1", help="seed of the generator (1)")
    parser.add_argument("--jobs", type=int, default=1, help="sessions run at once (1)")
    parser.add_argument("--keep", default="/tmp/differential-failures",
                        help="folder for sessions that differ (/tmp/differential-failures)")
    parser.add_argument("--args", action="append", default=[], metavar="OPTIONS",
                        help="extra options for some sessions, such as \"--quiet --grid\"; may "
                        "be repeated: each session takes none or one of them, both runs alike")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds a run may take (20)")
    parser.add_argument("--address-space", type=int, default=ADDRESS_SPACE_MIB, metavar="MIB",
                        help="address-space limit of each run in MiB (%d; 0: none, as a "
                        "build with AddressSanitizer needs)" % ADDRESS_SPACE_MIB)
    parser.add_argument("--only", type=int, metavar="I", help="run session I alone")
    parser.add_argument("--print", type=int, metavar="I", dest="print_session",
                        help="print the script and start files of session I and exit")
    parser.add_argument("--shrink", type=int, default=20, metavar="N",
                        help="shrink the first N sessions that differ (20); the rest are kept "
                        "whole")
    # The value of --args begins with "-" as a rule: join it to its option for the parser.
    argv, words = [], sys.argv[1:]
    while words:
        word = words.pop(0)
        if word == "--args" and words:
            word = "--args=" + words.pop(0)
        argv.append(word)
    opts = parser.parse_args(argv)

    arg_sets = [shlex.split(a) for a in opts.args]
    if opts.print_session is not None:
        session = make_session(opts.seed, opts.print_session, arg_sets)
        for name, content in sorted(session.files.items()):
            sys.stdout.write("=== start file %s\n" % name)
            sys.stdout.write(content.decode(errors="replace"))
        sys.stdout.write("=== options: %s\n" % " ".join(["--hints"] + session.args))
        sys.stdout.write("=== script\n")
        sys.stdout.write(session.script().decode(errors="replace"))
        return 0
    for binary in (opts.before, opts.after):
        if not os.access(binary, os.X_OK):
            print("random_sessions: %s is not an executable file" % binary, file=sys.stderr)
            return 2
    before = os.path.abspath(opts.before)
    after = os.path.abspath(opts.after)
    runner = Runner(before, after, opts.timeout, opts.address_space)
    indices = [opts.only] if opts.only is not None else list(range(opts.sessions))
    lock = threading.Lock()
    counts = {"run": 0, "identical": 0, "different": 0, "shrunk": 0}
    progress = sys.stderr.isatty()

    def one(index):
        session = make_session(opts.seed, index, arg_sets)
        a, b, parts = runner.run(session)
        report = None
        if parts:
            folder = os.path.join(opts.keep, "seed-%s-session-%d" % (opts.seed, index))
            shutil.rmtree(folder, ignore_errors=True)
            write_session(folder, session, a, b, parts)
            small = session
            with lock:
                shrinking = counts["shrunk"] < opts.shrink
                counts["shrunk"] += 1
            if shrinking:
                small = shrink(runner, session, parts, Budget(3000, 300))
                sa, sb, sparts = runner.run(small)
                if sparts == parts:
                    write_session(os.path.join(folder, "minimal"), small, sa, sb, parts)
                else:
                    small = session
            report = "session %d differs in %s: %s (%d lines, minimal %d)" % (
                index, ", ".join(parts), folder, len(session.lines), len(small.lines))
        with lock:
            counts["run"] += 1
            counts["different" if parts else "identical"] += 1
            if report:
                print(report, flush=True)
            if progress and counts["run"] % 500 == 0:
                print("... %d sessions" % counts["run"], file=sys.stderr, flush=True)

    with ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for future in [pool.submit(one, i) for i in indices]:
            future.result()
    print("sessions: %d run, %d identical, %d different" % (
        counts["run"], counts["identical"], counts["different"]), flush=True)
    return 1 if counts["different"] else 0


if __name__ == "__main__":
    sys.exit(main())

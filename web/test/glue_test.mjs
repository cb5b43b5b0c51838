// The page's glue, without a browser: the engine's module as the worker drives it (captured
// output, the end of a run, the statement under the cursor, plans, relations, files), the
// worker's messages and journal, and the page's own small computations.
//
//   node --test web/test/glue_test.mjs   (DBMS_WEB_ENGINE names the module when it is not
//   build/web-obj/dbms_engine.js)
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import path from 'node:path';
import test from 'node:test';
import {fileURLToPath} from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const modulePath = process.env.DBMS_WEB_ENGINE || path.join(here, '../../build/web-obj/dbms_engine.js');
const createDbmsEngine = require(modulePath);
const {dbmsWorker} = require('../page/worker.js');
const parts = require('../page/page.js');

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// A session of the module, its output gathered as [stream, text] pieces.
async function session({extended = true, hints = true, locale} = {}) {
    const pieces = [];
    const lines = [];
    const engine = await createDbmsEngine({
        onOutput: (stream, bytes) => pieces.push([stream, decoder.decode(bytes)]),
        onLines: (count) => lines.push(count),
        preRun: [(module) => {
            if (locale) module.ENV.LANG = locale;
        }],
    });
    engine.FS.mkdirTree('/home/web_user');
    engine.FS.chdir('/home/web_user');
    engine._dbms_start(extended ? 1 : 0, hints ? 1 : 0, 0);
    const withText = (text, call) => {
        const bytes = encoder.encode(text);
        const at = engine._malloc(bytes.length + 1);
        engine.HEAPU8.set(bytes, at);
        try {
            return call(at, bytes.length);
        } finally {
            engine._free(at);
        }
    };
    return {
        engine,
        pieces,
        lines,
        run: (text) => withText(text, (at, size) => engine._dbms_run(at, size)),
        output: () => pieces.filter(([stream]) => stream === 1).map(([, text]) => text).join(''),
        take() {
            const all = pieces.splice(0);
            lines.splice(0);
            return all;
        },
        plans: () => JSON.parse(engine.UTF8ToString(engine._dbms_plans())),
        relations: () => JSON.parse(engine.UTF8ToString(engine._dbms_relations())),
        statementAt(text, offset) {
            const begin = withText(text, (at, size) => engine._dbms_statement_at(at, size, offset));
            return text.slice(begin, engine._dbms_statement_end());
        },
        show: (name) => withText(name, (at, size) => engine.UTF8ToString(engine._dbms_show(at, size))),
        complete: (line) => JSON.parse(withText(line, (at, size) => engine.UTF8ToString(engine._dbms_complete(at, size)))),
    };
}

test('output and hints come in the order they were written, each stream apart', async () => {
    const s = await session({extended: false});
    assert.equal(s.run('Copy <- Food ;\nSHOW MoarFood ;\n'), -1);
    const streams = s.pieces.map(([stream]) => stream);
    assert.equal(streams[0], 2, 'the hint of the first line comes first');
    assert.match(s.pieces[0][1], /^hint: /);
    assert.ok(streams.slice(1).every((stream) => stream === 1));
    assert.match(s.output(), /^--------------------------\nMoarFood\n/);
    assert.deepEqual(s.lines, [1, 2], 'each line is reported done');
});

test('a statement that ends the run ends the session, which runs nothing more', async () => {
    const cases = [
        {text: 'EXIT;\nSHOW Food;\n', status: 0, extended: true},
        {text: '.quit\nSHOW Food ;\n', status: 0, extended: false},
        {text: 'INSERT INTO Food VALUES FROM ( 1 , 2 , 3 ) ;\nSHOW Food ;\n', status: 1, extended: false},
    ];
    for (const c of cases) {
        const s = await session({extended: c.extended, hints: false});
        assert.equal(s.run(c.text), c.status, c.text);
        const before = s.output();
        assert.ok(!before.includes('Pancakes'), `${c.text}: the line after the end ran`);
        assert.equal(s.run('SHOW Food;\n'), c.status, `${c.text}: a later run`);
        assert.equal(s.output(), before, `${c.text}: a later run printed`);
    }
});

test('a text that ends inside a statement is a syntax error at its end, and the next run starts afresh', async () => {
    const s = await session({hints: false});
    s.run('SHOW Food\n  join MoarFood\n');
    assert.match(s.output(), /^SHOW Food join MoarFood\n {23}\^\nSyntax error! The input ended inside this statement/);
    s.take();
    s.run('SHOW MoarFood;\n');
    assert.match(s.output(), /^--------------------------\nMoarFood\n/);
});

test('.import - takes its records from the lines after it in the same text', async () => {
    const s = await session({hints: false});
    s.run('.import - Pets\nname,years\nJoe,4\n"Spot, the dog",10\n\\.\nSHOW Pets;\n');
    assert.match(s.output(), /^Imported 2 rows into Pets\.\n/);
    assert.ok(s.output().includes('Spot, the dog\n'));
    assert.deepEqual(s.lines.at(-1), 6, 'the records count as lines done');
    assert.deepEqual(s.relations().map((r) => [r.name, r.rows]), [['Food', 3], ['MoarFood', 2], ['Pets', 2]]);
});

test('the relations are listed with their columns, types, keys and rows', async () => {
    const s = await session({hints: false});
    s.run('CREATE TABLE "Two words"(a INTEGER, "b c" VARCHAR(3)) PRIMARY KEY(a);\nINSERT INTO "Two words" VALUES FROM (1, x);\n');
    assert.deepEqual(s.relations().at(-1), {
        name: 'Two words', rows: 1,
        columns: [{name: 'a', type: 'INTEGER', key: true}, {name: 'b c', type: 'VARCHAR(3)', key: false}],
    });
});

test('the statement under the cursor', async () => {
    const extended = await session({hints: false});
    const text = 'SHOW Food;\n\nSHOW project(Lunch)\n  Food; SHOW MoarFood;\n.tables\nSHOW MoarFood\n';
    const at = (word, after = 0) => text.indexOf(word) + after;
    const rows = [
        [0, 'SHOW Food;'],
        [at('\n\n') + 1, 'SHOW Food;'],  // a blank line takes the statement before it
        [at('project'), 'SHOW project(Lunch)\n  Food; SHOW MoarFood;'],
        [at('  Food;') + 3, 'SHOW project(Lunch)\n  Food; SHOW MoarFood;'],
        [at('.tables') + 2, '.tables'],
        [text.length, 'SHOW MoarFood'],  // one that never ends runs to the end of the text
    ];
    for (const [offset, statement] of rows) assert.equal(extended.statementAt(text, offset), statement, `extended, offset ${offset}`);
    const plain = await session({extended: false, hints: false});
    const lines = 'SHOW Food ;\nSHOW MoarFood ;\n';
    assert.equal(plain.statementAt(lines, 3), 'SHOW Food ;');
    assert.equal(plain.statementAt(lines, lines.length - 2), 'SHOW MoarFood ;');
    assert.equal(plain.statementAt('', 0), '');
});

test('an .explain gives its plan as a tree, in both drawings', async () => {
    for (const locale of ['C.UTF-8', 'C']) {
        const s = await session({hints: false, locale});
        s.run('.import - A\nk,a\n1,x\n2,y\n\\.\n.import - B\nk,b\n2,z\n\\.\n');
        s.run('.explain project(a) (A join select(b = z) B)\n');
        const [plan] = s.plans();
        assert.equal(plan.notes.length, 0, locale);
        const shape = (node) => [node.label, node.rows, node.hashed, node.operands.map(shape)];
        assert.deepEqual(shape(plan.top), ['project (a), built by the join', 1, false, [
            ['join on (k), hashed, building only (a)', 1, true, [['A', 2, false, []], ['select (b = z)', 1, false, [['B', 1, false, []]]]]],
        ]], locale);
        assert.match(plan.top.time, /^\d+\.\d{3} ms$/);
        // A failing .explain draws nothing; a statement that is no .explain neither.
        s.run('.explain A join Nothing\nSHOW A;\n');
        assert.deepEqual(s.plans(), []);
    }
});

test('SAVE writes a file the page can read, and the statement that shows a relation quotes its name', async () => {
    const s = await session({hints: false});
    s.run('CREATE TABLE "Two words"(a INTEGER) PRIMARY KEY(a);\nSAVE db;\n');
    assert.equal(decoder.decode(s.engine.FS.readFile('/home/web_user/db.txt')),
        '.extended on\nCREATE TABLE "Two words"(a INTEGER) PRIMARY KEY(a);\n');
    assert.equal(s.show('Two words'), 'SHOW "Two words";');
    assert.equal(s.show('Food'), 'SHOW Food;');
    const plain = await session({extended: false, hints: false});
    assert.equal(plain.show('Food'), 'SHOW Food ;');
});

// The worker, driven through its messages as the page drives it.
async function worker() {
    const sent = [];
    const waiting = [];
    const scope = {
        postMessage(message) {
            sent.push(message);
            for (const wait of waiting.splice(0)) wait();
        },
    };
    dbmsWorker(scope, createDbmsEngine);
    const next = async (type) => {
        for (;;) {
            const found = sent.findIndex((message) => message.type === type);
            if (found >= 0) return sent.splice(found, 1)[0];
            await new Promise((resolve) => waiting.push(resolve));
        }
    };
    return {send: (message) => scope.onmessage({data: message}), next, sent};
}

test('the worker rebuilds a session from its journal without printing it again', async () => {
    const w = await worker();
    const csv = encoder.encode('k,v\n1,a\n2,b\n');
    w.send({type: 'start', options: {extended: true, hints: true, layout: 1}, files: [{name: 'kept.txt', bytes: encoder.encode('x')}],
        journal: [{put: 'p.csv', bytes: csv}, {run: '.import p.csv P\n'}, {run: 'X <- select(k = 2) P;\n'}]});
    const ready = await w.next('ready');
    assert.equal(ready.status, -1);
    assert.deepEqual(ready.state.relations.map((r) => [r.name, r.rows]), [['Food', 3], ['MoarFood', 2], ['P', 2], ['X', 1]]);
    assert.deepEqual(ready.state.files.map((f) => f.name), ['kept.txt', 'p.csv']);
    assert.equal(ready.state.layout, 1);
    assert.ok(!w.sent.some((message) => message.type === 'output'), 'the replay printed');
    w.send({type: 'run', id: 7, text: 'SHOW X;\n'});
    const done = await w.next('done');
    const output = w.sent.filter((m) => m.type === 'output' && m.id === 7).map((m) => decoder.decode(m.bytes)).join('');
    assert.equal(output, 'X\nk       | v\nINTEGER | VARCHAR(1)\n--------+-----------\n2       | b\n(1 row)\n');
    assert.equal(done.status, -1);
    w.send({type: 'statementAt', id: 8, text: 'é;\nSHOW X;', offset: 5});
    const answer = await w.next('answer');
    assert.deepEqual([answer.begin, answer.end], [3, 10], 'offsets count UTF-16 units, not bytes');
});

test('Tab offers what the console offers, and completes the word as the console does', async () => {
    const s = await session();
    s.run('CREATE TABLE Boats (bid INTEGER, bname VARCHAR(20));\n');
    for (const [line, word, candidates] of [
        ['SHOW Mo', 'Mo', ['MoarFood']],
        ['X <- project ( b', 'b', ['bid', 'bname']],
        ['SHOW Boats j', 'j', ['join']],
        ['.sch', '.sch', ['.schema']],
        ['SHOW Nothing', 'Nothing', []],
    ]) {
        assert.deepEqual(s.complete(line), {word, candidates}, line);
    }
    for (const [word, candidates, replacement, list] of [
        ['Mo', ['MoarFood'], 'MoarFood ', []],
        ['da', ['data/'], 'data/', []],
        ['project(b', ['project(bid', 'project(bname'], 'project(b', ['project(bid', 'project(bname']],
        ['F', ['Food', 'Fool'], 'Foo', []],
        ['x', [], null, []],
    ]) {
        assert.deepEqual(parts.completion(word, candidates), {replacement: replacement === word ? null : replacement, list}, word);
    }
});

test('links, file names and the lines of a stopped run', () => {
    const text = 'SHOW select(a = "x y") R; # 100% é\n';
    const link = parts.linkFor('file:///p/index.html?run#old', text);
    assert.equal(link.split('#')[0], 'file:///p/index.html?run');
    assert.equal(parts.codeFromFragment('#' + link.split('#')[1]), text);
    for (const [fragment, code] of [['', null], ['#other', null], ['#code=', ''], ['#code=%E0', null], ['#code=a%0Ab', 'a\nb']]) {
        assert.equal(parts.codeFromFragment(fragment), code, fragment);
    }
    for (const [query, runs] of [['?run', true], ['?a=1&run', true], ['?run=1', true], ['?running', false], ['', false], ['?x=run', false]]) {
        assert.equal(parts.runsAtOnce(query), runs, query);
    }
    for (const [name, folder, relation] of [['pets.csv', 'pets.csv', 'pets'], ['my data (2).csv', 'my_data__2_.csv', 'my_data__2_'],
        ['../x/2020.csv', '2020.csv', 'R2020'], ['.hidden', '_hidden', 'R_hidden']]) {
        assert.equal(parts.folderName(name), folder, name);
        assert.equal(parts.relationNameFor(name), relation, name);
    }
    assert.equal(parts.firstLines('a\nb\nc', 0), '');
    assert.equal(parts.firstLines('a\nb\nc', 2), 'a\nb\n');
    assert.equal(parts.firstLines('a\nb\nc', 5), 'a\nb\nc');
});

test('the plan\'s picture puts each operator over its operands, boxes apart', () => {
    const leaf = (label) => ({label, rows: 3, time: '0.001 ms', hashed: false, operands: []});
    const top = {label: 'join on (k), hashed', rows: 2, time: '0.010 ms', hashed: true, operands: [
        {label: 'select (a = 1)', rows: 1, time: '0.002 ms', hashed: false, operands: [leaf('A')]}, leaf('B with a long name indeed')]};
    const layout = parts.layoutPlan(top);
    assert.equal(layout.boxes.length, 4);
    const box = (label) => layout.boxes.find((b) => b.node.label === label);
    const centre = (b) => b.x + b.width / 2;
    const join = box('join on (k), hashed');
    const [left, right] = [box('select (a = 1)'), box('B with a long name indeed')];
    assert.ok(Math.abs(centre(join) - (centre(left) + centre(right)) / 2) < 40, 'the join is over its operands');
    assert.ok(left.x + left.width <= right.x, 'operands overlap');
    assert.ok(left.y > join.y && box('A').y > left.y);
    assert.ok(Math.abs(centre(box('A')) - centre(left)) < 1, 'a single operand is under its operator');
    for (const b of layout.boxes) assert.ok(b.x >= 0 && b.x + b.width <= layout.width + 0.001);
});

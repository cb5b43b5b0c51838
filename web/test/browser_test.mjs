// Drives the playground's page in headless Chromium and checks it against the console: the
// README's tours and the ten textbook exercises typed into the editor give the console's
// standard output byte for byte (and its hints on standard error); a CSV file imported through
// the file input, the side panel, the picture of an `.explain`, a database file downloaded and
// opened again, links, Stop, the time of a join of two 100,000-row relations; and that the
// page made no network request. Saves a screenshot and the figures beside its log.
//
//   node web/test/browser_test.mjs --page build/web/index.html --dbms build/release/dbms \
//        --logs DIR [--chromium /usr/bin/chromium]
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, '..', '..');

function argumentsOf(list) {
    const found = {chromium: '/usr/bin/chromium'};
    for (let i = 0; i < list.length; i += 2) found[list[i].replace(/^--/, '')] = list[i + 1];
    for (const name of ['page', 'dbms', 'logs']) {
        if (!found[name]) throw new Error(`--${name} is missing`);
    }
    return found;
}
const options = argumentsOf(process.argv.slice(2));
fs.mkdirSync(options.logs, {recursive: true});
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dbms-web-'));
const consoleFolder = path.join(work, 'console');
const downloads = path.join(work, 'downloads');
fs.mkdirSync(consoleFolder);
fs.mkdirSync(downloads);
const figures = [];

// ---- The console, for the answers the page must give ----

function consoleRun(text, {extended = false, folder = consoleFolder} = {}) {
    const args = ['-q', '--no-init', '--hints', ...(extended ? ['-E'] : [])];
    const ran = spawnSync(path.resolve(options.dbms), args, {
        input: text,
        cwd: folder,
        env: Object.assign({}, process.env, {LC_ALL: 'C.UTF-8'}),
        maxBuffer: 1 << 28,
    });
    if (ran.error) throw ran.error;
    return {out: ran.stdout.toString('utf8'), err: ran.stderr.toString('utf8'), status: ran.status};
}

// What the console prints for `statement` after `setup`, in one run.
function consoleAfter(setup, statement, settings = {}) {
    const before = consoleRun(setup, settings).out;
    const after = consoleRun(setup + statement, settings).out;
    if (!after.startsWith(before)) throw new Error('the console printed the setup differently twice');
    return after.slice(before.length);
}

// The console's hints for a run that the page goes on after: the hint that the end of the
// input gives (the statements since the last SAVE are lost) is the console's end of the run.
function hintsGoingOn(err) {
    return err.replace(/hint: the statements since the last SAVE are lost\n$/, '');
}

// The statements of the README's tour: its sessions, each the lines typed at the prompt.
function readmeTours() {
    const readme = fs.readFileSync(path.join(repository, 'README.md'), 'utf8');
    const start = readme.indexOf('\n## A tour of the language');
    const end = readme.indexOf('\n## ', start + 1);
    const section = readme.slice(start, end);
    const extendedAt = section.indexOf('\n### The tour in the extended grammar');
    const tours = [];
    const block = /```\n([\s\S]*?)```/g;
    let match;
    while ((match = block.exec(section)) !== null) {
        const lines = [];
        for (const line of match[1].split('\n')) {
            if (line.startsWith('Enter DBMS Commands: ')) lines.push(line.slice('Enter DBMS Commands: '.length));
            else if (line.startsWith('   ...> ')) lines.push(line.slice('   ...> '.length));
        }
        if (lines.length > 0) {
            tours.push({text: lines.join('\n') + '\n', extended: extendedAt >= 0 && match.index > extendedAt});
        }
    }
    return tours;
}

// The input of the transcript of the ten exercises.
function exercises() {
    const transcript = fs.readFileSync(path.join(repository, 'tests/transcripts/extended_exercises.txt'), 'utf8');
    const input = transcript.split('\n@@ input\n')[1].split('\n@@ output\n')[0];
    return input + '\n';
}

// ---- Checks ----

let passed = 0;
let failed = 0;
const log = fs.createWriteStream(path.join(options.logs, 'browser_test.log'));
function say(line) {
    console.log(line);
    log.write(line + '\n');
}
let pageShown = null;  // the page whose state a failure reports
async function check(name, body) {
    if (options.only && !name.includes(options.only)) return;
    try {
        await body();
        passed += 1;
        say(`ok - ${name}`);
    } catch (error) {
        failed += 1;
        say(`not ok - ${name}`);
        for (const line of String((error && error.stack) || error).split('\n')) say(`    ${line}`);
        if (pageShown) {
            const state = await pageShown.evaluate(() => ({
                state: document.body.dataset.state,
                notes: Array.from(document.querySelectorAll('#output .note'), (note) => note.textContent).slice(-3),
                last: Array.from(document.querySelectorAll('#output section.run'), (run) => run.innerText.slice(0, 400)).slice(-1),
            })).catch((problem) => ({unknown: String(problem)}));
            say(`    the page: ${JSON.stringify(state)}`);
        }
    }
}
function expect(condition, message) {
    if (!condition) throw new Error(message);
}
// Equal texts, or the first line where they differ.
function sameText(actual, expected, what) {
    if (actual === expected) return;
    const a = actual.split('\n');
    const b = expected.split('\n');
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i]) ++i;
    throw new Error(`${what} differs at line ${i + 1}:\n  page:    ${JSON.stringify(a[i])}\n  console: ${JSON.stringify(b[i])}`);
}

// ---- The page ----

const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-extensions'],
});
const requests = [];
const browserSession = await browser.target().createCDPSession();
await browserSession.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});

async function openPage(address) {
    const page = await browser.newPage();
    await page.setViewport({width: 1360, height: 860});
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => say(`# page error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') say(`# console error: ${message.text()}`);
    });
    await page.goto(address);
    await waitReady(page);
    return page;
}

function waitReady(page, timeout = 60000) {
    return page.waitForFunction(() => document.body.dataset.state === 'ready' && window.dbmsPage && !window.dbmsPage.session.run, {timeout, polling: 20});
}

async function sessionNumber(page) {
    return page.evaluate(() => window.dbmsPage.session.number);
}

// Waits for a session after `number` to be ready.
async function waitSession(page, number) {
    await page.waitForFunction((n) => window.dbmsPage.session.number > n && document.body.dataset.state === 'ready', {timeout: 60000, polling: 20}, number);
}

async function newSession(page) {
    const number = await sessionNumber(page);
    await page.click('#new-session');
    await waitSession(page, number);
}

async function setGrammar(page, extended) {
    const now = await page.$eval('#grammar-extended', (box) => box.checked);
    if (now === extended) return;
    const runs = await runCount(page);
    await page.click(extended ? '#grammar-extended' : '#grammar-default');
    await finishedRun(page, runs);
}

function runCount(page) {
    return page.$$eval('#output section.run', (runs) => runs.length);
}

// The run after the first `before` runs, once it is done: its standard output, its standard
// error, its status, its echo and its time. A run that ended the session waits for the next.
async function finishedRun(page, before) {
    await page.waitForFunction((n) => {
        const runs = document.querySelectorAll('#output section.run');
        return runs.length > n && runs[n].dataset.status !== undefined;
    }, {timeout: 120000, polling: 20}, before);
    const run = await page.evaluate((n) => {
        const block = document.querySelectorAll('#output section.run')[n];
        const text = (kind) => Array.from(block.querySelectorAll('pre.text .' + kind), (piece) => piece.textContent).join('');
        return {out: text('out'), err: text('err'), status: block.dataset.status, elapsed: Number(block.dataset.elapsed),
            echo: block.querySelector('.echo').firstChild.textContent};
    }, before);
    // A number, or NaN for a run that was stopped.
    run.status = run.status === 'stopped' ? NaN : Number(run.status);
    if (run.status >= 0) await page.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 60000, polling: 20});
    else await waitReady(page);
    return run;
}

async function typeText(page, text) {
    await page.$eval('#editor', (editor) => {
        editor.value = '';
        editor.focus();
    });
    await page.keyboard.type(text);
}

// Types the text into the editor and runs all of it.
async function typeAndRun(page, text) {
    await typeText(page, text);
    const before = await runCount(page);
    await page.click('#run-all');
    return finishedRun(page, before);
}

// Puts a file into a file input, as a person picking it does, and waits for its run.
async function pickFile(page, input, file) {
    const before = await runCount(page);
    const handle = await page.$(input);
    await handle.uploadFile(file);
    return finishedRun(page, before);
}

async function downloaded(name, timeout = 20000) {
    const file = path.join(downloads, name);
    const until = Date.now() + timeout;
    while (Date.now() < until) {
        if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return fs.readFileSync(file);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${name} was not downloaded`);
}

// The side panel as `.tables` prints it.
function panelTables(page) {
    return page.$$eval('#relations .relation', (items) => items.map((item) =>
        `${item.querySelector('.relation-name').textContent}  ${item.querySelector('.relation-size').textContent.replace(' · ', '  ')}\n`).join(''));
}

const pageAddress = pathToFileURL(path.resolve(options.page)).href;
const page = await openPage(pageAddress);
pageShown = page;
for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => browser.close().finally(() => process.exit(1)));
}

await check('the README tours give the console\'s output', async () => {
    for (const [i, tour] of readmeTours().entries()) {
        await newSession(page);
        await setGrammar(page, tour.extended);
        const run = await typeAndRun(page, tour.text);
        const expected = consoleRun(tour.text, {extended: tour.extended});
        sameText(run.out, expected.out, `standard output of tour ${i + 1}`);
        sameText(run.err, run.status >= 0 ? expected.err : hintsGoingOn(expected.err), `hints of tour ${i + 1}`);
        // A run the page goes on after is one the console ends at the end of its input.
        expect(run.status === expected.status || (run.status === -1 && expected.status === 0),
            `tour ${i + 1}: status ${run.status}, the console's ${expected.status}`);
    }
    expect(readmeTours().length >= 4, 'the README has fewer tours than expected');
});

await check('the ten exercises give the console\'s output', async () => {
    await newSession(page);
    await setGrammar(page, true);
    const text = exercises();
    const run = await typeAndRun(page, text);
    const expected = consoleRun(text, {extended: true});
    sameText(run.out, expected.out, 'standard output of the exercises');
    sameText(run.err, hintsGoingOn(expected.err), 'hints of the exercises');
    expect(run.out.includes('Farid'), 'the exercises printed no answer');
});

await check('the side panel lists the relations as .tables does', async () => {
    const expected = consoleRun(exercises() + '.tables\n', {extended: true}).out;
    const tables = expected.slice(expected.lastIndexOf('\nFood  ') + 1);
    sameText(await panelTables(page), tables, 'the side panel');
    const before = await runCount(page);
    await page.evaluate(() => Array.from(document.querySelectorAll('#relations .relation-name')).find((b) => b.textContent === 'Boats').click());
    const run = await finishedRun(page, before);
    expect(run.echo === 'SHOW Boats;', `a click on Boats ran ${JSON.stringify(run.echo)}`);
    sameText(run.out, consoleAfter(exercises(), 'SHOW Boats;\n', {extended: true}), 'SHOW Boats');
});

await check('Ctrl-Enter runs the statement under the cursor', async () => {
    const text = 'SHOW Sailors;\nSHOW project(sname)\n  select(age < 20)\n  Sailors;\nSHOW Boats;\n';
    await typeText(page, text);
    const inside = text.indexOf('select(age');
    await page.$eval('#editor', (editor, at) => editor.setSelectionRange(at, at), inside);
    const before = await runCount(page);
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
    const run = await finishedRun(page, before);
    const statement = 'SHOW project(sname)\n  select(age < 20)\n  Sailors;';
    expect(run.echo === statement, `ran ${JSON.stringify(run.echo)}`);
    const selected = await page.$eval('#editor', (editor) => editor.value.slice(editor.selectionStart, editor.selectionEnd));
    expect(selected === statement, `selected ${JSON.stringify(selected)}`);
    sameText(run.out, consoleAfter(exercises(), statement + '\n', {extended: true}), 'the statement\'s output');
});

await check('Tab completes the word before the cursor, or lists what may stand there', async () => {
    await typeText(page, 'SHOW Sail');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.getElementById('editor').value !== 'SHOW Sail', {timeout: 10000, polling: 20});
    const value = await page.$eval('#editor', (editor) => editor.value);
    expect(value === 'SHOW Sailors ', `Tab gave ${JSON.stringify(value)}`);
    await page.keyboard.type('join ');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => !document.getElementById('completions').hidden, {timeout: 10000, polling: 20});
    const listed = (await page.$eval('#completions', (hint) => hint.textContent)).split('  ');
    expect(['Boats', 'Reserves', 'Sailors', 'select', 'project'].every((word) => listed.includes(word)), `listed ${listed.join(' ')}`);
    await page.keyboard.type('B');
    expect(await page.$eval('#completions', (hint) => hint.hidden), 'the list stayed after a key');
});

await check('.explain is drawn as a tree of boxes, hashed joins marked', async () => {
    const statement = '.explain project(sname) (Sailors join Reserves join select(color = red) Boats)';
    const run = await typeAndRun(page, statement + '\n');
    const lines = run.out.trimEnd().split('\n');
    const labels = lines.map((line) => line.replace(/^[\s│├└─|`-]*/u, '').replace(/  (\d+ rows?|not evaluated).*$/, ''));
    const boxes = await page.evaluate(() => {
        const runs = document.querySelectorAll('#output section.run');
        return Array.from(runs[runs.length - 1].querySelectorAll('svg.plan g.plan-node'), (node) => ({
            label: node.querySelector('.plan-label').textContent,
            figures: node.querySelector('.plan-figures').textContent,
            hashed: node.classList.contains('hashed'),
        }));
    });
    expect(boxes.length === lines.length && boxes.length === 7, `${boxes.length} boxes for ${lines.length} lines`);
    for (const [i, box] of boxes.entries()) {
        expect(box.label === labels[i], `box ${i + 1} is ${JSON.stringify(box.label)}, its line ${JSON.stringify(labels[i])}`);
        const rows = /  (\d+) rows?  /.exec(lines[i]);
        expect(rows && box.figures.startsWith(`${rows[1]} row`), `box ${i + 1} shows ${box.figures}`);
        expect(box.hashed === labels[i].includes('hashed'), `box ${i + 1} hashed: ${box.hashed}`);
    }
    expect(boxes.some((box) => box.hashed && box.label.startsWith('join on')), 'no hashed join is marked');
    // The same plan as the console draws, but for the times.
    const untimed = (text) => text.replace(/\d+\.\d{3} ms/g, 'T ms');
    sameText(untimed(run.out), untimed(consoleAfter(exercises(), statement + '\n', {extended: true})), 'the plan');
});

await check('a database file downloads as SAVE writes it and opens again', async () => {
    await page.$eval('#database', (field) => {
        field.value = 'sailing';
    });
    const before = await runCount(page);
    await page.click('#save');
    const run = await finishedRun(page, before);
    expect(run.echo === 'SAVE sailing ;', `the button ran ${JSON.stringify(run.echo)}`);
    const bytes = await downloaded('sailing.txt');
    const folder = fs.mkdtempSync(path.join(work, 'save-'));
    consoleRun(exercises() + 'SAVE sailing ;\n', {extended: true, folder});
    const saved = fs.readFileSync(path.join(folder, 'sailing.txt'));
    expect(Buffer.compare(bytes, saved) === 0, 'the downloaded file differs from the one the console saves');
    // Opened in a new session of the default grammar, as a file from the disk.
    await newSession(page);
    await setGrammar(page, false);
    const opened = await pickFile(page, '#open-file', path.join(downloads, 'sailing.txt'));
    expect(opened.echo === 'OPEN sailing ;', `opening ran ${JSON.stringify(opened.echo)}`);
    const other = fs.mkdtempSync(path.join(work, 'open-'));
    fs.copyFileSync(path.join(downloads, 'sailing.txt'), path.join(other, 'sailing.txt'));
    const expected = consoleRun('OPEN sailing ;\n.tables\n', {folder: other});
    const tablesAt = expected.out.startsWith('Food  ') ? 0 : expected.out.indexOf('\nFood  ') + 1;
    sameText(opened.out, expected.out.slice(0, tablesAt), 'the output of OPEN');
    sameText(await panelTables(page), expected.out.slice(tablesAt), 'the side panel after OPEN');
});

await check('a CSV file imports through the file input and downloads again', async () => {
    const csv = 'name,kind,years,note\nJoe,cat,4,"likes ""fish"", naps"\nSpot,dog,10,\nTom,cat,3,"two\nlines"\n';
    fs.writeFileSync(path.join(work, 'pets.csv'), csv);
    const run = await pickFile(page, '#import-file', path.join(work, 'pets.csv'));
    expect(run.echo === '.import pets.csv pets', `the import ran ${JSON.stringify(run.echo)}`);
    const folder = fs.mkdtempSync(path.join(work, 'csv-'));
    fs.writeFileSync(path.join(folder, 'pets.csv'), csv);
    const expected = consoleRun('.import pets.csv pets\n.export pets out.csv\n', {folder});
    sameText(run.out, expected.out.split('\n')[0] + '\n', 'the output of .import');
    const columns = await page.evaluate(() => {
        const item = Array.from(document.querySelectorAll('#relations .relation')).find((i) => i.querySelector('.relation-name').textContent === 'pets');
        return item && [item.querySelector('.relation-size').textContent, ...Array.from(item.querySelectorAll('.columns li'), (li) => li.textContent)];
    });
    expect(JSON.stringify(columns) === JSON.stringify(['4 columns · 3 rows', 'name VARCHAR(4)', 'kind VARCHAR(3)', 'years INTEGER', 'note VARCHAR(18)']),
        `the side panel shows ${JSON.stringify(columns)}`);
    const before = await runCount(page);
    await page.evaluate(() => Array.from(document.querySelectorAll('#relations .relation')).find((i) => i.querySelector('.relation-name').textContent === 'pets').querySelector('.relation-csv').click());
    await finishedRun(page, before);
    const bytes = await downloaded('pets.csv');
    expect(Buffer.compare(bytes, fs.readFileSync(path.join(folder, 'out.csv'))) === 0, 'the downloaded CSV differs from .export\'s');
});

await check('a link carries the text, and ?run runs it at once', async () => {
    const text = 'SHOW select(Lunch = Pizza) Food;\n';
    await typeText(page, text);
    await page.evaluate(() => {
        // The clipboard of a headless browser may refuse; the link is shown either way.
        navigator.clipboard.writeText = () => Promise.reject(new Error('no clipboard'));
    });
    await page.click('#copy-link');
    const link = await page.$eval('#link', (field) => field.value);
    expect(link === `${pageAddress}#code=${encodeURIComponent(text)}`, `the link is ${link}`);
    expect(await page.evaluate(() => location.hash) === '#code=' + encodeURIComponent(text), 'the address holds no #code=');
    const opened = await openPage(pageAddress + '?run#code=' + encodeURIComponent(text));
    const run = await finishedRun(opened, 0);
    expect(await opened.$eval('#editor', (editor) => editor.value) === text, 'the link did not load its text');
    sameText(run.out, consoleRun(text, {extended: true}).out, 'the output of the linked text');
    const quiet = await openPage(pageAddress + '#code=' + encodeURIComponent('SHOW Food;'));
    expect(await runCount(quiet) === 0, 'a link without ?run ran its text');
    await quiet.close();
    // The text is kept between visits.
    await typeText(opened, 'SHOW MoarFood;\n');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await opened.goto(pageAddress);
    await waitReady(opened);
    expect(await opened.$eval('#editor', (editor) => editor.value) === 'SHOW MoarFood;\n', 'the editor\'s text was not kept');
    await opened.close();
});

// Two relations of 100,000 rows, each key in B once, in another order.
const bigA = path.join(work, 'A.csv');
const bigB = path.join(work, 'B.csv');
fs.writeFileSync(bigA, 'k,a\n' + Array.from({length: 100000}, (_, i) => `${i},x${i}\n`).join(''));
fs.writeFileSync(bigB, 'k,b\n' + Array.from({length: 100000}, (_, i) => `${(i * 7919) % 100000},y${i}\n`).join(''));

await check('a join of two 100,000-row relations takes under 2 s', async () => {
    await newSession(page);
    await setGrammar(page, true);
    const imports = [];
    for (const file of [bigA, bigB]) imports.push(await pickFile(page, '#import-file', file));
    const run = await typeAndRun(page, 'X <- A join B;\n');
    const tables = await panelTables(page);
    expect(tables.includes('X  3 columns  100000 rows\n'), `the join gave ${tables}`);
    figures.push(`import of 100,000 rows: ${imports.map((i) => i.elapsed.toFixed(0) + ' ms').join(', ')}`);
    figures.push(`X <- A join B; of two 100,000-row relations: ${run.elapsed.toFixed(0)} ms (from the click to the answer)`);
    expect(run.elapsed < 2000, `the join took ${run.elapsed} ms`);
});

await check('the page stays responsive during a long statement, and Stop rebuilds the session without it', async () => {
    await typeAndRun(page, 'S <- select(k < 8000) A;\nT <- rename(k2, a2) S;\n');
    const number = await sessionNumber(page);
    await typeText(page, 'Q <- select(k < k2, k2 < k) (S * T);\n');
    const before = await runCount(page);
    await page.click('#run-all');
    await page.waitForFunction(() => document.body.dataset.state === 'running', {polling: 10});
    await new Promise((resolve) => setTimeout(resolve, 300));
    // Frames keep coming and typing goes on while the engine works.
    const frames = await page.evaluate(() => new Promise((resolve) => {
        const times = [];
        const frame = (time) => {
            times.push(time);
            if (times.length < 20) requestAnimationFrame(frame);
            else resolve(times);
        };
        requestAnimationFrame(frame);
    }));
    const gaps = frames.slice(1).map((time, i) => time - frames[i]);
    const worst = Math.max(...gaps);
    await page.type('#editor', 'typed meanwhile');
    const value = await page.$eval('#editor', (editor) => editor.value);
    expect(value.endsWith('typed meanwhile'), 'typing did not reach the editor');
    expect(await page.evaluate(() => document.body.dataset.state) === 'running', 'the statement ended too soon to test');
    figures.push(`longest gap between frames while a statement ran: ${worst.toFixed(1)} ms`);
    expect(worst < 250, `a frame waited ${worst} ms`);
    const stopped = Date.now();
    await page.click('#stop');
    await waitSession(page, number);
    figures.push(`Stop to a rebuilt session: ${Date.now() - stopped} ms`);
    const marked = await page.evaluate((n) => document.querySelectorAll('#output section.run')[n].dataset.status, before);
    expect(marked === 'stopped', `the stopped run is marked ${marked}`);
    const tables = await panelTables(page);
    expect(tables.includes('S  2 columns  8000 rows\n') && tables.includes('T  2 columns  8000 rows\n'), `after Stop: ${tables}`);
    expect(!tables.includes('Q  '), 'the stopped statement was kept');
    const run = await typeAndRun(page, 'SHOW project(k) select(k < 3) S;\n');
    const folder = fs.mkdtempSync(path.join(work, 'stop-'));
    fs.copyFileSync(bigA, path.join(folder, 'A.csv'));
    const setup = '.import A.csv A\nS <- select(k < 8000) A;\nT <- rename(k2, a2) S;\n';
    sameText(run.out, consoleAfter(setup, 'SHOW project(k) select(k < 3) S;\n', {extended: true, folder}), 'the rebuilt session');
});

await check('expressions nested as deep as the language allows are answered, and one level more is refused, as in the console', async () => {
    const deep = [
        'Deep <- ' + '('.repeat(1000) + 'Food' + ')'.repeat(1000) + ';\n',
        'SHOW ' + 'Food join ('.repeat(999) + 'Food' + ')'.repeat(999) + ';\n',
        'SHOW ' + 'select(Breakfast != "x") '.repeat(999) + 'Food;\n',
        'SHOW ' + '('.repeat(1001) + 'Food' + ')'.repeat(1001) + ';\n',
    ];
    let setup = '';
    for (const text of deep) {
        const before = await runCount(page);
        await page.evaluate((t) => window.dbmsPage.runText(t, t.slice(0, 30)), text);
        const run = await finishedRun(page, before);
        expect(!Number.isNaN(run.status), `the run of ${text.slice(0, 30)} was stopped`);
        sameText(run.out, consoleAfter(setup, text, {extended: true}), `the output of ${text.slice(0, 30)}`);
        setup += text;
    }
    const tables = await panelTables(page);
    expect(tables.includes('Deep  3 columns  3 rows\n'), `the deep statement gave ${tables}`);
    expect((await panelTables(page)).includes('S  2 columns  8000 rows\n'), 'the session went on');
    figures.push('expressions 1000 levels deep (parentheses, joins, selections): answered as in the console');
});

await check('the page made no network request', async () => {
    const outside = requests.filter((address) => !/^(file|blob|data):/.test(address));
    expect(requests.length > 0, 'no request was seen at all');
    expect(outside.length === 0, `requests: ${outside.join(', ')}`);
});

// The picture for the README: the exercises' session with a plan.
await check('a screenshot is saved', async () => {
    const shot = await openPage(pageAddress + '#code=' + encodeURIComponent(exercises().split('\n').slice(0, 30).join('\n') +
        '\n.explain project(sname) (Sailors join select(bid = 103) Reserves)\n'));
    await shot.click('#run-all');
    await finishedRun(shot, 0);
    await shot.$eval('#output', (pane) => {
        pane.scrollTop = pane.scrollHeight;
    });
    await shot.screenshot({path: path.join(options.logs, 'web_playground.png')});
    await shot.close();
});

await browser.close();
for (const line of figures) say(`# ${line}`);
fs.writeFileSync(path.join(options.logs, 'figures.txt'), figures.join('\n') + '\n');
fs.rmSync(work, {recursive: true, force: true});
say(`${passed} passed, ${failed} failed`);
log.end();
process.exitCode = failed === 0 ? 0 : 1;

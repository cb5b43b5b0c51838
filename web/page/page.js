// The playground's page: the editor, the output pane, the side panel and the buttons, around
// one engine session that runs in a worker (worker.js). Every statement, and every action of
// a button, goes to the engine as the line the console would be typed; the page only shows
// what the engine printed and keeps the session's log to rebuild it after a Stop.
(function (root) {
    'use strict';

    // ---- What the page computes by itself: links, file names, the plan's picture ----

    // The address that opens the editor with `text`: the page's address and `#code=`.
    function linkFor(address, text) {
        return address.split('#')[0] + '#code=' + encodeURIComponent(text);
    }

    // The text of a `#code=` fragment, or null.
    function codeFromFragment(fragment) {
        const match = /^#code=(.*)$/s.exec(fragment || '');
        if (!match) return null;
        try {
            return decodeURIComponent(match[1]);
        } catch (error) {
            return null;
        }
    }

    // Whether the address's query asks to run the text at once (`?run`).
    function runsAtOnce(query) {
        return /^\?(.*&)?run(=[^&]*)?(&|$)/.test(query || '');
    }

    // A name for a file in the session's folder: letters, digits, '.', '_' and '-' only.
    function folderName(name) {
        const base = String(name).split(/[\\/]/).pop();
        const kept = base.replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '_');
        return kept === '' ? 'file' : kept;
    }

    // The file name without its last extension.
    function stem(name) {
        const dot = name.lastIndexOf('.');
        return dot > 0 ? name.slice(0, dot) : name;
    }

    // A relation's name from a file's: its stem, as one word of letters, digits and '_' that
    // begins with a letter.
    function relationNameFor(fileName) {
        let name = stem(folderName(fileName)).replace(/[^A-Za-z0-9_]/g, '_');
        if (!/^[A-Za-z]/.test(name)) name = 'R' + name;
        return name;
    }

    // The first `count` lines of a text, as the engine counts them: each ends at a line end.
    function firstLines(text, count) {
        let at = 0;
        for (let i = 0; i < count && at < text.length; ++i) {
            const end = text.indexOf('\n', at);
            at = end < 0 ? text.length : end + 1;
        }
        return text.slice(0, at);
    }

    // The boxes of a plan's picture: each node's place, a tree drawn downwards with each
    // operator centred over its operands. Sizes are in pixels for a monospace font.
    const kPlan = {charWidth: 7.2, lineHeight: 16, padding: 8, gap: 16, level: 34};

    function boxSize(node) {
        const figures = node.rows === null ? 'not evaluated' : `${node.rows} ${node.rows === 1 ? 'row' : 'rows'} · ${node.time}`;
        const chars = Math.max(node.label.length, figures.length);
        return {width: Math.ceil(chars * kPlan.charWidth) + 2 * kPlan.padding, height: 2 * kPlan.lineHeight + kPlan.padding, figures};
    }

    function layoutPlan(top) {
        const boxes = [];
        const edges = [];
        // The width a subtree needs, laid out from `left`; returns its node's box.
        function place(node, depth, left) {
            const size = boxSize(node);
            const box = {node, figures: size.figures, width: size.width, height: size.height, y: depth * (size.height + kPlan.level)};
            boxes.push(box);
            let operandsWidth = 0;
            const operands = [];
            for (const operand of node.operands) {
                if (operands.length > 0) operandsWidth += kPlan.gap;
                const placed = place(operand, depth + 1, left + operandsWidth);
                operands.push(placed);
                operandsWidth += placed.span;
            }
            box.span = Math.max(box.width, operandsWidth);
            // Operands narrower than their operator are centred under it.
            const shift = (box.span - operandsWidth) / 2;
            if (shift > 0) for (const operand of operands) moveSubtree(operand, shift);
            box.x = left + (box.span - box.width) / 2;
            for (const operand of operands) edges.push({from: box, to: operand});
            box.operands = operands;
            return box;
        }
        function moveSubtree(box, by) {
            box.x += by;
            for (const operand of box.operands) moveSubtree(operand, by);
        }
        const topBox = place(top, 0, 0);
        const height = Math.max(...boxes.map((box) => box.y + box.height));
        return {boxes, edges, width: topBox.span, height};
    }

    // The plan as an SVG element: a box for each operator with its label, rows and time;
    // hashed operators marked.
    function planSvg(document, plan) {
        const svgNs = 'http://www.w3.org/2000/svg';
        const layout = layoutPlan(plan.top);
        const margin = 4;
        const svg = document.createElementNS(svgNs, 'svg');
        svg.setAttribute('class', 'plan');
        svg.setAttribute('width', String(layout.width + 2 * margin));
        svg.setAttribute('height', String(layout.height + 2 * margin));
        svg.setAttribute('viewBox', `${-margin} ${-margin} ${layout.width + 2 * margin} ${layout.height + 2 * margin}`);
        svg.setAttribute('role', 'img');
        const make = (name, attributes, parent) => {
            const element = document.createElementNS(svgNs, name);
            for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
            parent.appendChild(element);
            return element;
        };
        for (const edge of layout.edges) {
            make('line', {
                class: 'plan-edge',
                x1: edge.from.x + edge.from.width / 2, y1: edge.from.y + edge.from.height,
                x2: edge.to.x + edge.to.width / 2, y2: edge.to.y,
            }, svg);
        }
        for (const box of layout.boxes) {
            const group = make('g', {class: 'plan-node' + (box.node.hashed ? ' hashed' : '')}, svg);
            make('rect', {x: box.x, y: box.y, width: box.width, height: box.height, rx: 4}, group);
            const label = make('text', {x: box.x + kPlan.padding, y: box.y + kPlan.lineHeight, class: 'plan-label'}, group);
            label.textContent = box.node.label;
            const figures = make('text', {x: box.x + kPlan.padding, y: box.y + 2 * kPlan.lineHeight, class: 'plan-figures'}, group);
            figures.textContent = box.figures;
            const title = make('title', {}, group);
            title.textContent = `${box.node.label}\n${box.figures}`;
        }
        return svg;
    }

    // What Tab does with the candidates for the word before the cursor, as the console's
    // prompt does: one candidate replaces the word, followed by a blank unless it is a folder;
    // several replace it by the text they all begin with when that is longer, and are listed
    // when it is not. {replacement: text or null, list: the candidates to show, or []}.
    function completion(word, candidates) {
        if (candidates.length === 0) return {replacement: null, list: []};
        if (candidates.length === 1) {
            const only = candidates[0];
            return {replacement: only.endsWith('/') ? only : only + ' ', list: []};
        }
        let shared = candidates[0].length;
        for (const candidate of candidates) {
            let same = 0;
            while (same < shared && same < candidate.length && candidate[same] === candidates[0][same]) ++same;
            shared = same;
        }
        const common = candidates[0].slice(0, shared);
        if (common.length >= word.length && common !== word) return {replacement: common, list: []};
        return {replacement: null, list: candidates};
    }

    const api = {linkFor, codeFromFragment, runsAtOnce, folderName, stem, relationNameFor, firstLines, layoutPlan, planSvg,
        completion};
    if (typeof module !== 'undefined' && module.exports) module.exports = api;
    root.dbmsPageParts = api;
    if (typeof document === 'undefined' || typeof root.dbmsWorker !== 'function') return;

    // ---- The page ----

    const $ = (id) => document.getElementById(id);
    const editor = $('editor');
    const output = $('output');
    const kStoredText = 'dbms.editor';
    const kStoredHints = 'dbms.hints';
    const kShownMost = 4 << 20;  // characters of one run's output kept in the pane
    const kLayouts = ['blocks', 'grid', 'csv'];

    const session = {
        worker: null,
        ready: false,
        options: {extended: true, hints: true, layout: 0},
        files: [],    // the session's files as it began
        journal: [],  // what it was fed since: {run: text} and {put: name, bytes}
        run: null,    // the run in progress
        number: 0,
        asked: new Map(),
        nextId: 1,
        state: null,
    };

    function stored(key, fallback) {
        try {
            const value = root.localStorage.getItem(key);
            return value === null ? fallback : value;
        } catch (error) {
            return fallback;
        }
    }
    function store(key, value) {
        try {
            root.localStorage.setItem(key, value);
        } catch (error) {
            // A browser that keeps nothing keeps nothing.
        }
    }

    function setBusy(state) {
        document.body.dataset.state = state;
        const busy = state !== 'ready';
        for (const id of ['run', 'run-all', 'new-session', 'import', 'open', 'save']) $(id).disabled = busy;
        $('stop').disabled = state !== 'running';
        const words = {ready: 'Ready', running: 'Running…', starting: 'Starting the engine…', rebuilding: 'Rebuilding the session…'};
        $('status').textContent = words[state] || state;
    }

    // The worker, built from the engine's text and the worker's: a page opened from a file
    // may start a worker only from such a text.
    function newWorker() {
        const source = `var createDbmsEngine = (${root.dbmsEngine.toString()})();\n(${root.dbmsWorker.toString()})(self, createDbmsEngine);\n`;
        const address = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
        const worker = new Worker(address);
        URL.revokeObjectURL(address);
        return worker;
    }

    function startSession(files, journal, state) {
        if (session.worker) session.worker.terminate();
        session.ready = false;
        session.files = files;
        session.journal = journal;
        session.number += 1;
        setBusy(state);
        const worker = newWorker();
        session.worker = worker;
        worker.onmessage = (event) => {
            if (worker === session.worker) received(event.data);
        };
        worker.onerror = (event) => {
            note(`The engine failed: ${event.message || 'an error in its worker'}.`, 'failure');
        };
        const options = Object.assign({}, session.options);
        worker.postMessage({type: 'start', options, files, journal});
    }

    function ask(type, message) {
        const id = session.nextId++;
        return new Promise((resolve) => {
            session.asked.set(id, resolve);
            session.worker.postMessage(Object.assign({type, id}, message));
        });
    }

    function received(message) {
        switch (message.type) {
            case 'ready':
                session.ready = true;
                showState(message.state);
                setBusy('ready');
                if (session.onReady) {
                    const then = session.onReady;
                    session.onReady = null;
                    then();
                }
                break;
            case 'output':
                if (session.run && session.run.id === message.id) shownOutput(session.run, message.stream, message.bytes);
                break;
            case 'lines':
                if (session.run && session.run.id === message.id) session.run.lines = message.count;
                break;
            case 'done':
                finished(message);
                break;
            case 'answer': {
                const resolve = session.asked.get(message.id);
                session.asked.delete(message.id);
                if (resolve) resolve(message);
                break;
            }
            case 'broken':
                if (session.run && session.run.id === message.id) {
                    rebuildWithout(`The engine could not finish this statement (${message.message}): the session is rebuilt from its log without it.`);
                }
                break;
            case 'failed':
                note(`The engine failed: ${message.message}`, 'failure');
                break;
        }
    }

    // ---- Runs and the output pane ----

    function scrolledToEnd(action) {
        const atEnd = output.scrollHeight - output.scrollTop - output.clientHeight < 40;
        action();
        if (atEnd) output.scrollTop = output.scrollHeight;
    }

    function note(text, kind) {
        scrolledToEnd(() => {
            const line = document.createElement('div');
            line.className = 'note' + (kind ? ' ' + kind : '');
            line.textContent = text;
            output.appendChild(line);
        });
    }

    // Runs text as typed lines. `echo` is what the pane shows of it.
    function runText(text, echo) {
        if (!session.ready || session.run) return false;
        const block = document.createElement('section');
        block.className = 'run';
        const head = document.createElement('div');
        head.className = 'echo';
        const shown = (echo === undefined ? text : echo).replace(/\s+$/, '');
        head.textContent = shown.length > 300 ? shown.slice(0, 300) + ' …' : shown;
        const text_ = document.createElement('pre');
        text_.className = 'text';
        block.append(head, text_);
        scrolledToEnd(() => output.appendChild(block));
        session.run = {
            id: session.nextId++, text, block, pre: text_, lines: 0, shown: 0, cut: 0,
            decoders: {1: new TextDecoder(), 2: new TextDecoder()}, began: performance.now(),
        };
        setBusy('running');
        session.worker.postMessage({type: 'run', id: session.run.id, text});
        return true;
    }

    function shownOutput(run, stream, bytes) {
        const text = run.decoders[stream].decode(bytes, {stream: true});
        if (text === '') return;
        if (run.shown >= kShownMost) {
            run.cut += text.length;
            return;
        }
        run.shown += text.length;
        scrolledToEnd(() => {
            const last = run.pre.lastChild;
            const kind = stream === 1 ? 'out' : 'err';
            if (last && last.className === kind) {
                last.textContent += text;
            } else {
                const piece = document.createElement('span');
                piece.className = kind;
                piece.textContent = text;
                run.pre.appendChild(piece);
            }
        });
    }

    function finished(message) {
        const run = session.run;
        if (!run || run.id !== message.id) return;
        for (const stream of [1, 2]) {
            const rest = run.decoders[stream].decode();
            if (rest !== '') shownOutput(run, stream, new TextEncoder().encode(rest));
        }
        session.run = null;
        const elapsed = performance.now() - run.began;
        run.block.dataset.elapsed = elapsed.toFixed(1);
        run.block.dataset.status = String(message.status);
        const time = document.createElement('span');
        time.className = 'time';
        time.textContent = elapsed < 1000 ? `${elapsed.toFixed(0)} ms` : `${(elapsed / 1000).toFixed(2)} s`;
        run.block.querySelector('.echo').appendChild(time);
        if (run.cut > 0) {
            const cut = document.createElement('div');
            cut.className = 'note';
            cut.textContent = `… ${run.cut} more characters of output are not shown.`;
            run.block.appendChild(cut);
        }
        for (const plan of message.plans || []) {
            if (!plan.top) continue;
            const figure = document.createElement('figure');
            figure.className = 'plan';
            figure.appendChild(planSvg(document, plan));
            const caption = document.createElement('figcaption');
            caption.textContent = 'The plan: each operator with its rows and time; orange ones are computed through a hash table.';
            figure.appendChild(caption);
            scrolledToEnd(() => run.block.appendChild(figure));
        }
        session.journal.push({run: run.text});
        showState(message.state);
        setBusy('ready');
        if (message.status >= 0) runEnded(message.status);
        else if (run.after) run.after();
    }

    // A statement ended the run, as EXIT does at the console: a new session begins with the
    // files of this one, as a new run of the console finds them on the disk.
    async function runEnded(status) {
        note(`The run ended with exit status ${status}. A new session begins; the files are kept.`, 'ended');
        setBusy('starting');
        const answer = await ask('files', {});
        startSession(answer.files, [], 'starting');
    }

    // A fresh session, as a new run of the console in the same folder.
    async function newSession() {
        if (!session.ready || session.run) return;
        setBusy('starting');
        const answer = await ask('files', {});
        note('A new session begins; the files are kept.', 'ended');
        startSession(answer.files, [], 'starting');
    }

    // Ends the worker of the run in progress and rebuilds the session in a new one from what
    // it was fed before, with the lines of the run that were done and without the statement
    // that was running.
    function rebuildWithout(text) {
        const run = session.run;
        session.run = null;
        const done = firstLines(run.text, run.lines);
        const journal = session.journal.slice();
        if (done !== '') journal.push({run: done});
        run.block.dataset.status = 'stopped';
        note(text, 'ended');
        startSession(session.files, journal, 'rebuilding');
    }

    function stop() {
        if (session.run) rebuildWithout('Stopped. The session is rebuilt from its log, without the statement that was running.');
    }

    // ---- The side panel ----

    function showState(state) {
        session.state = state;
        session.options.extended = state.extended;
        session.options.layout = state.layout;
        $('grammar-extended').checked = state.extended;
        $('grammar-default').checked = !state.extended;
        $('layout').value = kLayouts[state.layout] || 'blocks';
        const relations = $('relations');
        relations.textContent = '';
        for (const relation of state.relations) {
            const item = document.createElement('li');
            item.className = 'relation';
            const name = document.createElement('button');
            name.className = 'relation-name';
            name.type = 'button';
            name.textContent = relation.name;
            name.title = 'Show this relation';
            name.addEventListener('click', () => showRelation(relation.name));
            const size = document.createElement('span');
            size.className = 'relation-size';
            const columns = relation.columns.length;
            size.textContent = `${columns} ${columns === 1 ? 'column' : 'columns'} · ${relation.rows} ${relation.rows === 1 ? 'row' : 'rows'}`;
            const download = document.createElement('button');
            download.className = 'relation-csv';
            download.type = 'button';
            download.textContent = 'CSV';
            download.title = 'Download this relation as CSV (.export)';
            download.addEventListener('click', () => downloadRelation(relation.name));
            const list = document.createElement('ul');
            list.className = 'columns';
            for (const column of relation.columns) {
                const entry = document.createElement('li');
                entry.className = column.key ? 'key' : '';
                entry.textContent = `${column.name} ${column.type}`;
                list.appendChild(entry);
            }
            item.append(name, size, download, list);
            relations.appendChild(item);
        }
        const files = $('files');
        files.textContent = '';
        for (const file of state.files) {
            const item = document.createElement('li');
            const link = document.createElement('button');
            link.type = 'button';
            link.className = 'file-name';
            link.textContent = file.name;
            link.title = 'Download this file';
            link.addEventListener('click', () => downloadFile(file.name, file.name));
            const size = document.createElement('span');
            size.className = 'file-size';
            size.textContent = `${file.size} bytes`;
            item.append(link, size);
            files.appendChild(item);
        }
    }

    async function showRelation(name) {
        if (!session.ready || session.run) return;
        const answer = await ask('show', {name});
        runText(answer.text);
    }

    function saveBytes(bytes, name, type) {
        const address = URL.createObjectURL(new Blob([bytes], {type}));
        const link = document.createElement('a');
        link.href = address;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(address), 10000);
    }

    async function downloadFile(name, saveAs) {
        if (!session.ready || session.run) return;
        const answer = await ask('get', {name});
        saveBytes(answer.bytes, saveAs, name.endsWith('.csv') ? 'text/csv' : 'text/plain');
    }

    // A relation as CSV: `.export` writes it into the session's folder, and the file downloads.
    function downloadRelation(name) {
        const file = folderName(name) + '.csv';
        const ran = runText(`.export ${name} ${file}`);
        if (ran) session.run.after = () => downloadFile(file, file);
    }

    // The session as a database file: SAVE writes it, and it downloads.
    function saveDatabase() {
        const name = relationNameFor($('database').value || 'session');
        const ran = runText(`SAVE ${name} ;`);
        if (ran) session.run.after = () => downloadFile(name + '.txt', name + '.txt');
    }

    function putFile(name, bytes) {
        session.worker.postMessage({type: 'put', name, bytes});
        session.journal.push({put: name, bytes});
    }

    // A database file opened: into the session's folder, and OPEN replays it.
    async function openDatabase(file) {
        if (!session.ready || session.run) return;
        const name = stem(folderName(file.name)) + '.txt';
        putFile(name, new Uint8Array(await file.arrayBuffer()));
        runText(`OPEN ${stem(name)} ;`);
    }

    // A CSV file imported: into the session's folder, and `.import` reads it.
    async function importCsv(file) {
        if (!session.ready || session.run) return;
        const name = folderName(file.name);
        putFile(name, new Uint8Array(await file.arrayBuffer()));
        runText(`.import ${name} ${relationNameFor(name)}`);
    }

    // ---- The editor ----

    async function runUnderCursor() {
        if (!session.ready || session.run) return;
        const text = editor.value;
        let begin = editor.selectionStart;
        let end = editor.selectionEnd;
        if (begin === end) {
            const answer = await ask('statementAt', {text, offset: begin});
            begin = answer.begin;
            end = answer.end;
            if (begin === end) return;
            editor.setSelectionRange(begin, end);
        }
        runText(text.slice(begin, end));
    }

    // Tab: completes the word before the cursor from what the engine offers there.
    async function completeAtCursor() {
        const hint = $('completions');
        hint.hidden = true;
        if (!session.ready || session.run || editor.selectionStart !== editor.selectionEnd) return;
        const text = editor.value;
        const cursor = editor.selectionStart;
        const lineStart = text.lastIndexOf('\n', cursor - 1) + 1;
        const answer = await ask('complete', {line: text.slice(lineStart, cursor)});
        // The text may have changed while the engine was asked.
        if (editor.value !== text || editor.selectionStart !== cursor) return;
        const done = completion(answer.word, answer.candidates);
        if (done.replacement !== null) {
            editor.setRangeText(done.replacement, cursor - answer.word.length, cursor, 'end');
            editor.dispatchEvent(new Event('input'));
        } else if (done.list.length > 0) {
            hint.textContent = done.list.join('  ');
            hint.hidden = false;
        }
    }

    function copyLink() {
        const link = linkFor(root.location.href, editor.value);
        root.history.replaceState(null, '', link);
        const shown = $('link');
        shown.value = link;
        shown.hidden = false;
        const copied = () => note('The link to this text is copied.');
        if (navigator.clipboard && navigator.clipboard.writeText) {
            navigator.clipboard.writeText(link).then(copied, () => {
                shown.select();
                note('The link is in the field above the editor: copy it from there.');
            });
        } else {
            shown.select();
        }
    }

    function wire() {
        $('run').addEventListener('click', runUnderCursor);
        $('run-all').addEventListener('click', () => runText(editor.value));
        $('stop').addEventListener('click', stop);
        $('new-session').addEventListener('click', newSession);
        $('clear').addEventListener('click', () => {
            output.textContent = '';
        });
        $('copy-link').addEventListener('click', copyLink);
        $('save').addEventListener('click', saveDatabase);
        $('import-file').addEventListener('change', (event) => {
            for (const file of event.target.files) importCsv(file);
            event.target.value = '';
        });
        $('import').addEventListener('click', () => $('import-file').click());
        $('open-file').addEventListener('change', (event) => {
            if (event.target.files[0]) openDatabase(event.target.files[0]);
            event.target.value = '';
        });
        $('open').addEventListener('click', () => $('open-file').click());
        for (const id of ['grammar-extended', 'grammar-default']) {
            $(id).addEventListener('change', () => {
                const on = $('grammar-extended').checked;
                if (!runText(`.extended ${on ? 'on' : 'off'}`)) {
                    $('grammar-extended').checked = session.options.extended;
                    $('grammar-default').checked = !session.options.extended;
                }
            });
        }
        $('layout').addEventListener('change', () => {
            if (!runText(`.mode ${$('layout').value}`)) $('layout').value = kLayouts[session.options.layout];
        });
        $('hints').addEventListener('change', () => {
            session.options.hints = $('hints').checked;
            store(kStoredHints, session.options.hints ? 'on' : 'off');
            if (session.worker) session.worker.postMessage({type: 'hints', on: session.options.hints});
        });
        editor.addEventListener('keydown', (event) => {
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                runUnderCursor();
            } else if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
                // Shift+Tab still leaves the editor.
                event.preventDefault();
                completeAtCursor();
            } else {
                $('completions').hidden = true;
            }
        });
        let saving = null;
        editor.addEventListener('input', () => {
            clearTimeout(saving);
            saving = setTimeout(() => store(kStoredText, editor.value), 300);
        });
        document.addEventListener('dragover', (event) => {
            event.preventDefault();
            document.body.classList.add('dropping');
        });
        document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
        document.addEventListener('drop', async (event) => {
            event.preventDefault();
            document.body.classList.remove('dropping');
            for (const file of event.dataTransfer.files) {
                if (/\.txt$/i.test(file.name)) await openDatabase(file);
                else await importCsv(file);
                await whenIdle();
            }
        });
    }

    function whenIdle() {
        return new Promise((resolve) => {
            const check = () => (session.ready && !session.run ? resolve() : setTimeout(check, 50));
            check();
        });
    }

    const kFirstText = [
        'CREATE TABLE Sailors(sid INTEGER, sname VARCHAR(20), rating INTEGER) PRIMARY KEY(sid);',
        'INSERT INTO Sailors VALUES FROM (22, "Dustin", 7); INSERT INTO Sailors VALUES FROM (31, "Lubber", 8);',
        'CREATE TABLE Reserves(sid INTEGER, bid INTEGER) PRIMARY KEY(sid, bid);',
        'INSERT INTO Reserves VALUES FROM (22, 101); INSERT INTO Reserves VALUES FROM (31, 102);',
        'SHOW Sailors join Reserves;',
        '.explain project(sname) (Sailors join select(bid = 101) Reserves)',
        '',
    ].join('\n');

    function begin() {
        const linked = codeFromFragment(root.location.hash);
        editor.value = linked !== null ? linked : stored(kStoredText, kFirstText);
        session.options.hints = stored(kStoredHints, 'on') === 'on';
        $('hints').checked = session.options.hints;
        $('version').textContent = 'dbms ' + root.dbmsVersion;
        wire();
        if (linked !== null && runsAtOnce(root.location.search)) session.onReady = () => runText(editor.value);
        startSession([], [], 'starting');
    }

    root.dbmsPage = {
        session,
        runText,
        whenIdle,
    };
    begin();
})(typeof window !== 'undefined' ? window : globalThis);

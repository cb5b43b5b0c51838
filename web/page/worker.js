// The engine's worker: one session of the engine (WebSession in the module), driven by the
// page's messages. The page builds the worker from this function's text and the engine's, so
// that it starts from a file as well as from a server; nothing here reads the language.
//
// Messages in:  {type: 'start', options, files, journal}   a session; the journal replayed
//               {type: 'run', id, text}                     the lines of text, as typed
//               {type: 'put', name, bytes}                  a file into the session's folder
//               {type: 'get', id, name}                     a file's bytes
//               {type: 'files', id}                         every file, with its bytes
//               {type: 'statementAt', id, text, offset}     the statement under an offset
//               {type: 'show', id, name}                    the statement that shows a relation
//               {type: 'hints', on}
// Messages out: {type: 'ready', state} once started, {type: 'output', id, stream, bytes},
//               {type: 'lines', id, count}, {type: 'done', id, status, state, plans}, and
//               {type: 'answer', id, ...} for the questions; {type: 'broken', id, message} when
//               the engine failed in a run, and {type: 'failed', message} for anything else.
// A state is {relations, files: [{name, size}], extended, layout}.
function dbmsWorker(scope, createDbmsEngine) {
    'use strict';
    const folder = '/home/web_user';
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();
    let engine = null;
    let running = null;  // the id of the run whose output is being sent; null while replaying

    function withText(text, call) {
        const bytes = encoder.encode(text);
        const at = engine._malloc(bytes.length + 1);
        engine.HEAPU8.set(bytes, at);
        try {
            return call(at, bytes.length);
        } finally {
            engine._free(at);
        }
    }

    function run(text) {
        return withText(text, (at, size) => engine._dbms_run(at, size));
    }

    function fileNames() {
        return engine.FS.readdir(folder)
            .filter((name) => name !== '.' && name !== '..')
            .filter((name) => engine.FS.isFile(engine.FS.stat(folder + '/' + name).mode))
            .sort();
    }

    function state() {
        return {
            relations: JSON.parse(engine.UTF8ToString(engine._dbms_relations())),
            files: fileNames().map((name) => ({name, size: engine.FS.stat(folder + '/' + name).size})),
            extended: engine._dbms_extended() === 1,
            layout: engine._dbms_layout(),
        };
    }

    function put(name, bytes) {
        engine.FS.writeFile(folder + '/' + name, new Uint8Array(bytes));
    }

    async function start(message) {
        engine = await createDbmsEngine({
            onOutput(stream, bytes) {
                if (running !== null) scope.postMessage({type: 'output', id: running, stream, bytes}, [bytes.buffer]);
            },
            onLines(count) {
                if (running !== null) scope.postMessage({type: 'lines', id: running, count});
            },
        });
        engine.FS.mkdirTree(folder);
        engine.FS.chdir(folder);
        for (const file of message.files || []) put(file.name, file.bytes);
        const options = message.options || {};
        engine._dbms_start(options.extended ? 1 : 0, options.hints ? 1 : 0, options.layout || 0);
        // The journal rebuilds a session as it was: what it printed was shown already.
        let status = -1;
        for (const entry of message.journal || []) {
            if (entry.put !== undefined) put(entry.put, entry.bytes);
            else if (status < 0) status = run(entry.run);
        }
        scope.postMessage({type: 'ready', state: state(), status});
    }

    const handlers = {
        start,
        run(message) {
            running = message.id;
            let status;
            try {
                status = run(message.text);
            } catch (error) {
                // The engine itself failed (a statement nested deeper than the browser's stack
                // holds): its state is unknown, and the page rebuilds the session without it.
                scope.postMessage({type: 'broken', id: message.id, message: String((error && error.message) || error)});
                return;
            } finally {
                running = null;
            }
            const plans = JSON.parse(engine.UTF8ToString(engine._dbms_plans()));
            scope.postMessage({type: 'done', id: message.id, status, state: state(), plans});
        },
        put(message) {
            put(message.name, message.bytes);
        },
        get(message) {
            const bytes = engine.FS.readFile(folder + '/' + message.name);
            scope.postMessage({type: 'answer', id: message.id, bytes}, [bytes.buffer]);
        },
        files(message) {
            const files = fileNames().map((name) => ({name, bytes: engine.FS.readFile(folder + '/' + name)}));
            scope.postMessage({type: 'answer', id: message.id, files}, files.map((file) => file.bytes.buffer));
        },
        statementAt(message) {
            // The module counts bytes of UTF-8, the editor UTF-16 code units.
            const bytes = encoder.encode(message.text);
            const offset = encoder.encode(message.text.slice(0, message.offset)).length;
            const at = engine._malloc(bytes.length + 1);
            engine.HEAPU8.set(bytes, at);
            const begin = engine._dbms_statement_at(at, bytes.length, offset);
            const end = engine._dbms_statement_end();
            engine._free(at);
            const units = (count) => decoder.decode(bytes.subarray(0, count)).length;
            scope.postMessage({type: 'answer', id: message.id, begin: units(begin), end: units(end)});
        },
        show(message) {
            const text = withText(message.name, (at, size) => engine.UTF8ToString(engine._dbms_show(at, size)));
            scope.postMessage({type: 'answer', id: message.id, text});
        },
        complete(message) {
            const answer = withText(message.line, (at, size) => engine.UTF8ToString(engine._dbms_complete(at, size)));
            scope.postMessage(Object.assign({type: 'answer', id: message.id}, JSON.parse(answer)));
        },
        hints(message) {
            engine._dbms_hints(message.on ? 1 : 0);
        },
    };

    // Messages are handled one at a time, in order, also while the engine is being built.
    let queue = Promise.resolve();
    scope.onmessage = (event) => {
        queue = queue
            .then(() => handlers[event.data.type](event.data))
            .catch((error) => scope.postMessage({type: 'failed', message: String((error && error.stack) || error)}));
    };
}

if (typeof module !== 'undefined') module.exports = {dbmsWorker};

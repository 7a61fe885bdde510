'use strict';
// The page: hands the chosen files to the worker, which runs the set's pass
// in WebAssembly, and shows what comes back. Every decision about the
// images is the module's; the page's scripts only word and offer it:
// text.js (text and names), archive.js (the archive reader), report.js
// (the report's view), map.js (a disk's map), downloads.js, and this one
// (the worker, choosing and dropping).

const input = document.getElementById('images');
const chosenLine = document.getElementById('chosen');
const statusLine = document.getElementById('status');

let sources = null; // the worker's and the module's code, fetched once
let worker = null;
let nextId = 1;
let pendingId = 0;
let pendingFiles = null; // the files of the request under way, to send again
let pendingProbe = null; // for each, whether it is an archive's entry, which may be no image
let pendingDumps = null; // for each chosen alone, the KryoFlux dump its name says, or null
let pendingShown = null; // how the page names them, and its lines on the archives
let workerReady = false; // the current worker has started its module
let shownLine = ''; // the chosen line for the result on show

function setStatus(text, problem) {
  statusLine.textContent = text;
  statusLine.classList.toggle('problem', Boolean(problem));
}

// --- The worker --------------------------------------------------------------

function startWorker() {
  workerReady = false;
  const url = URL.createObjectURL(new Blob([sources.worker], {type: 'text/javascript'}));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => onWorkerMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    workerFailed(event.message || 'the worker stopped');
  };
  worker.postMessage({type: 'start', moduleScript: sources.module, wasm: sources.wasm.slice(0)});
}

// A worker that failed is replaced from the code already fetched, so the
// page keeps working for the next file. One that fails before its module
// has started would fail again: the page says so and stops there.
function workerFailed(message, failedId) {
  worker.terminate();
  failAskedMaps(message);
  input.disabled = true;
  if (!workerReady) {
    worker = null;
    setStatus(`The page cannot start its WebAssembly module: ${message}. Reload the page to ` +
        'try again, in a browser that runs WebAssembly.', true);
    return;
  }
  // A request that was given up on failed: the one under way is sent again.
  const stale = failedId !== undefined && failedId !== pendingId;
  if (pendingId !== 0 && !stale) {
    pendingId = 0;
    pendingFiles = null;
    setStatus(`These files could not be read to the end: ${message}. Choose a file to try again.`,
        true);
    chosenLine.textContent = shownLine || 'No image chosen yet.';
  }
  startWorker();
}

function onWorkerMessage(message) {
  if (message.type === 'ready') {
    workerReady = true;
    input.disabled = false;
    if (pendingFiles !== null) {
      worker.postMessage({type: 'examine', id: pendingId, files: pendingFiles,
        probe: pendingProbe, dumps: pendingDumps});
    } else if (statusLine.textContent === 'Loading…') {
      setStatus('Ready: choose or drop an image.');
    }
  } else if (message.type === 'failed') {
    workerFailed(message.message, message.id);
  } else if (message.type === 'joined') {
    joinDone(message);
  } else if (message.type === 'result' && message.id === pendingId) {
    pendingId = 0;
    // put.js: the images examined, an archive's entries that are no image
    // left out, and the track files of a dump as one.
    putImagesShown(message.images.flatMap((image, index) => {
      if (image.skipped || image.merged) {
        return [];
      }
      return [image.grouped ? {name: image.name, pattern: image.name,
        files: image.members.map((member) => pendingFiles[member])} : pendingFiles[index]];
    }));
    pendingFiles = null;
    showResult(message, pendingShown);
  } else if (message.type === 'put') {
    putResult(message); // put.js
  } else if (message.type === 'map') {
    const take = mapsAsked.get(message.id);
    mapsAsked.delete(message.id);
    if (take !== undefined) {
      take(message.result);
    }
  }
}

// Asks the worker for the map of disk `disk` (0-based) of image `image`
// (0-based among the images of the pass `passId`): a promise of {map} or
// {error}. A worker that fails meanwhile answers no more: its maps fail.
const mapsAsked = new Map(); // id: the function that takes the map
function askMap(passId, image, disk) {
  const id = nextId;
  nextId += 1;
  const asked = new Promise((take) => mapsAsked.set(id, take));
  worker.postMessage({type: 'map', id, passId, image, disk});
  return asked;
}

function failAskedMaps(message) {
  for (const take of mapsAsked.values()) {
    take({error: message});
  }
  mapsAsked.clear();
}

// The parts that the single-file form of the page carries inside it, as
// base64 data blocks; null in the served form.
function embeddedParts() {
  const block = (id) => document.getElementById(id);
  if (block('d88web-wasm') === null) {
    return null;
  }
  const bytes = (id) => Uint8Array.from(atob(block(id).textContent), (c) => c.charCodeAt(0));
  const text = (id) => new TextDecoder().decode(bytes(id));
  return {worker: text('d88web-worker'), module: text('d88web-module'),
    wasm: bytes('d88web-wasm').buffer};
}

async function load() {
  // A missing part comes back as an error page, which must not be run.
  const fetchPart = async (name) => {
    const response = await fetch(name);
    if (!response.ok) {
      throw new Error(`${name}: HTTP status ${response.status}`);
    }
    return response;
  };
  const [workerCode, moduleCode, wasm] = await Promise.all([
    fetchPart('worker.js').then((response) => response.text()),
    fetchPart('d88web.js').then((response) => response.text()),
    fetchPart('d88web.wasm').then((response) => response.arrayBuffer()),
  ]);
  sources = {worker: workerCode, module: moduleCode, wasm};
  startWorker();
}

// The chosen files, each ZIP among them replaced by the files inside, in
// place; then the pass over them. A request chosen while an earlier one
// is still being unpacked takes its place.
async function examine(fileList) {
  const chosen = Array.from(fileList);
  if (chosen.length === 0 || worker === null) {
    return;
  }
  const id = nextId;
  nextId += 1;
  pendingId = id;
  pendingFiles = null;
  setStatus(`Reading ${plural(chosen.length, 'file')}…`);
  chosenLine.textContent = `Reading: ${chosen.map((file) => shownPath(file.name)).join(', ')}.`;
  // The benchmark (bench/page_bench.mjs) times the page from here to the
  // report shown.
  performance.mark('d88web-examine');
  const choices = [];
  for (const file of chosen) {
    choices.push(await choiceOf(file));
  }
  if (pendingId !== id) {
    return;
  }
  const items = choices.flatMap((choice) => choice.items);
  pendingShown = {items, choices};
  pendingFiles = items.map((item) => item.file);
  pendingProbe = items.map((item) => item.probe === true);
  // The worker takes the track files of one dump chosen together as one
  // image once it has seen that each is a stream, as the commands do.
  pendingDumps = items.map((item) => (item.entry === undefined ? kryoFluxDump(item.file.name) :
    null));
  // A worker started again meanwhile sends them once it is ready.
  if (workerReady) {
    worker.postMessage({type: 'examine', id, files: pendingFiles, probe: pendingProbe,
      dumps: pendingDumps});
  }
}

// --- Choosing and dropping ------------------------------------------------------

input.addEventListener('change', () => {
  examine(input.files);
  // Choosing the same file again is a new request.
  input.value = '';
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (input.disabled) {
    setStatus('Still loading: drop the file again in a moment.', true);
    return;
  }
  examine(event.dataTransfer.files);
});

// A page opened from a file has an origin of its own that may fetch
// nothing, not even the files beside it: the served form says how to serve
// it, the single file needs nothing fetched.
sources = embeddedParts();
if (sources !== null) {
  startWorker();
} else if (location.protocol === 'file:') {
  setStatus('This page must be served over HTTP: opened as a file, the browser does not let it ' +
      'read the WebAssembly module and the worker beside it. In the page\'s folder run ' +
      '"python3 -m http.server" (or any web server) and open http://localhost:8000/ in the ' +
      'browser. Or open the page as one file, which works opened from disk: d88cut.html of a ' +
      'release, or single/d88cut.html beside this page\'s folder in a build.', true);
} else {
  load().catch((error) => setStatus(`The page could not load its parts: ${error}`, true));
}

'use strict';
// Runs the set's pass, compiled to WebAssembly, over the files the page
// hands over. The report walks every track, which reads nearly the whole
// image, and the browser reads fastest in a few large slices at once: a
// file up to kHeldLimit bytes is read whole that way first and handed to
// the module in memory. A larger one is mounted with WORKERFS, and the
// module reads it in large slices of the File (FileReaderSync), at 64-bit
// positions, whatever its size. The page sends the module's script and
// binary with the first message, so that starting a worker again after a
// failure needs no request.

const kErrnoIo = 29; // EIO as the module's file system numbers it
const kMountPoint = '/image'; // WORKERFS: the File itself
const kHeldDir = '/held'; // the module's memory file system: the file's bytes
const kHeldLimit = 512 * 1024 * 1024;
const kSliceSize = 16 * 1024 * 1024; // of a whole read, slices read at once

let module = null;
let readRanges = []; // the parts of the file read, [start, end), apart and in order
let readFailures = 0;
let passes = Promise.resolve(); // the passes asked for, one after the other

// Counts each failed read (a file changed or taken away since it was
// chosen); the module's read then fails with an I/O error, which the
// report tells as a read error, as d88cut does.
const readWhole = FileReaderSync.prototype.readAsArrayBuffer;
FileReaderSync.prototype.readAsArrayBuffer = function readChecked(blob) {
  try {
    return readWhole.call(this, blob);
  } catch (error) {
    readFailures += 1;
    throw new module.FS.ErrnoError(kErrnoIo);
  }
};

// Adds [start, end) to the parts read, merging it with those it touches.
function noteRead(start, end) {
  if (end <= start) {
    return;
  }
  const kept = [];
  let merged = [start, end];
  for (const range of readRanges) {
    if (range[1] < merged[0] || range[0] > merged[1]) {
      kept.push(range);
    } else {
      merged = [Math.min(range[0], merged[0]), Math.max(range[1], merged[1])];
    }
  }
  kept.push(merged);
  readRanges = kept.sort((a, b) => a[0] - b[0]);
}

// How much of the file was read: the reader reads some blocks more than
// once, so a sum of its reads could pass the file's size.
function bytesRead() {
  return readRanges.reduce((sum, [start, end]) => sum + end - start, 0);
}

// The whole file, read in slices at once; null when a read fails, and
// then the module reads the file itself and meets the failure.
async function readHeld(file) {
  const bytes = new Uint8Array(file.size);
  const slices = [];
  for (let start = 0; start < file.size; start += kSliceSize) {
    slices.push(file.slice(start, start + kSliceSize).arrayBuffer().then((part) => {
      if (part.byteLength !== Math.min(kSliceSize, file.size - start)) {
        throw new Error('short read');
      }
      bytes.set(new Uint8Array(part), start);
    }));
  }
  try {
    await Promise.all(slices);
  } catch {
    return null;
  }
  return bytes;
}

async function start(message) {
  const url = URL.createObjectURL(new Blob([message.moduleScript], {type: 'text/javascript'}));
  importScripts(url);
  URL.revokeObjectURL(url);
  // createD88Module comes from the module's script.
  // eslint-disable-next-line no-undef
  module = await createD88Module({wasmBinary: message.wasm, onImageRead: noteRead});
  module.FS.mkdir(kMountPoint);
  module.FS.mkdir(kHeldDir);
  postMessage({type: 'ready'});
}

// The module's report of `file`, read from `bytes` when they are held.
// Images are opened by their bare names, as the user knows them, and the
// report shows them so.
function examineOne(file, bytes) {
  readRanges = [];
  readFailures = 0;
  if (bytes !== null) {
    module.FS.chdir(kHeldDir);
    module.FS.writeFile(file.name, bytes, {canOwn: true});
    noteRead(0, file.size);
  } else {
    module.FS.mount(module.WORKERFS, {files: [file]}, kMountPoint);
    module.FS.chdir(kMountPoint);
  }
  try {
    const text = module.ccall('d88webExamine', 'number', ['string'], [file.name]);
    return {
      name: file.name,
      size: file.size,
      bytesRead: bytesRead(),
      readFailures,
      report: JSON.parse(module.UTF8ToString(text)),
    };
  } finally {
    module.FS.chdir('/');
    if (bytes !== null) {
      module.FS.unlink(`${kHeldDir}/${file.name}`);
    } else {
      module.FS.unmount(kMountPoint);
    }
  }
}

function fileBytes(count) {
  const files = [];
  for (let file = 0; file < count; file += 1) {
    const length = module.ccall('d88webFileLength', 'number', ['number'], [file]);
    if (length === 0) {
      files.push(null);
      continue;
    }
    const data = module.ccall('d88webFileData', 'number', ['number'], [file]);
    files.push(module.HEAPU8.slice(data, data + length).buffer);
  }
  return files;
}

async function examine(message) {
  // Each file is read while the one before it is examined: two are held
  // at the most.
  const chosen = message.files;
  const read = (file) => (file.size <= kHeldLimit ? readHeld(file) : Promise.resolve(null));
  module.ccall('d88webBeginPass', null, [], []);
  const images = [];
  let reading = chosen.length > 0 ? read(chosen[0]) : null;
  for (const [index, file] of chosen.entries()) {
    const bytes = await reading;
    reading = index + 1 < chosen.length ? read(chosen[index + 1]) : null;
    images.push(examineOne(file, bytes));
  }
  const pass = JSON.parse(module.UTF8ToString(module.ccall('d88webFinishPass', 'number', [], [])));
  const files = fileBytes(pass.files.length);
  postMessage({type: 'result', id: message.id, images, pass, files},
      files.filter((bytes) => bytes !== null));
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message).catch((error) => postMessage({type: 'failed', message: String(error)}));
    return;
  }
  // A pass waits for the one before it: they share the module's state.
  passes = passes.then(() => examine(message)).catch((error) =>
    postMessage({type: 'failed', id: message.id, message: String(error)}));
};

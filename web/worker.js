'use strict';
// Runs the set's pass, compiled to WebAssembly, over the files the page
// hands over. Each file is mounted with WORKERFS: a read of the module
// becomes a slice of the File, so only the bytes the reader asks for are
// read, whatever the file's size. The page sends the module's script and
// binary with the first message, so that starting a worker again after a
// failure needs no request.

const kErrnoIo = 29; // EIO as the module's file system numbers it
const kMountPoint = '/image';

let module = null;
let readRanges = []; // the parts of the file read, [start, end), apart and in order
let readFailures = 0;

// Turns a failed read (a file changed or taken away since it was chosen)
// into an I/O error that the reader sees as a short read, in place of an
// exception through the module.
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

// Every read of a mounted file goes through here, with its position.
function countReads(workerfs) {
  const readAt = workerfs.stream_ops.read;
  workerfs.stream_ops.read = function readCounted(stream, buffer, offset, length, position) {
    const count = readAt.call(this, stream, buffer, offset, length, position);
    noteRead(position, position + count);
    return count;
  };
}

async function start(message) {
  const url = URL.createObjectURL(new Blob([message.moduleScript], {type: 'text/javascript'}));
  importScripts(url);
  URL.revokeObjectURL(url);
  // createD88Module comes from the module's script.
  // eslint-disable-next-line no-undef
  module = await createD88Module({wasmBinary: message.wasm});
  countReads(module.WORKERFS);
  module.FS.mkdir(kMountPoint);
  // Images are opened by their bare names, as the user knows them, and the
  // report shows them so.
  module.FS.chdir(kMountPoint);
  postMessage({type: 'ready'});
}

function examineOne(file) {
  readRanges = [];
  readFailures = 0;
  module.FS.mount(module.WORKERFS, {files: [file]}, kMountPoint);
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
    module.FS.unmount(kMountPoint);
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

function examine(message) {
  module.ccall('d88webBeginPass', null, [], []);
  const images = message.files.map(examineOne);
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
  try {
    examine(message);
  } catch (error) {
    postMessage({type: 'failed', id: message.id, message: String(error)});
  }
};

'use strict';
// Runs the set's pass, compiled to WebAssembly, over the files the page
// hands over. The report walks every track, which reads nearly the whole
// image, and the browser reads fastest in a few large slices at once, over
// several threads: a file of up to kHeldLimit bytes is read whole that way
// first and handed to the module in memory. A larger one is mounted with
// WORKERFS, and the module reads it in large slices of the File
// (FileReaderSync). Either way the module reads at 64-bit positions (see
// d88/image_file.cpp). The page sends the module's script and binary with
// the first message, so that starting a worker again after a failure
// needs no request.

const kErrnoIo = 29; // EIO as the module's file system numbers it
const kMountPoint = '/image'; // WORKERFS: the File, or its bytes once read
const kHeldLimit = 512 * 1024 * 1024;
const kSliceSize = 16 * 1024 * 1024; // the slices of a whole read

let module = null;
let readRanges = []; // the parts of the file read, [start, end), apart and in order
let readFailures = 0;
let passes = Promise.resolve(); // the passes asked for, one after the other
let passImages = []; // the files the last pass examined, for a join of them and their maps
let passId = 0; // the request of the last pass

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

// Reads slices of files at once, in workers of their own: the browser
// reads a file fastest in a few large slices over several threads. Each
// slice comes back transferred, not copied.
const kReaderCount = 8;
const kReaderScript = `onmessage = async (event) => {
  const {id, file, start, end} = event.data;
  try {
    const part = await file.slice(start, end).arrayBuffer();
    postMessage({id, part}, [part]);
  } catch {
    postMessage({id, part: null});
  }
};`;
let readers = null; // null until first used; [] where a worker cannot start one
let nextSlice = 1;
const slicesAsked = new Map(); // id: the function that takes the slice

function startReaders() {
  readers = [];
  if (typeof Worker === 'undefined') {
    return;
  }
  const url = URL.createObjectURL(new Blob([kReaderScript], {type: 'text/javascript'}));
  try {
    for (let count = 0; count < kReaderCount; count += 1) {
      const reader = new Worker(url);
      reader.onmessage = (event) => {
        const take = slicesAsked.get(event.data.id);
        slicesAsked.delete(event.data.id);
        take(event.data.part);
      };
      // A reader that fails fails every slice still asked for, and reads
      // go on without readers.
      reader.onerror = (event) => {
        event.preventDefault();
        readers.forEach((each) => each.terminate());
        readers = [];
        for (const take of slicesAsked.values()) {
          take(null);
        }
        slicesAsked.clear();
      };
      readers.push(reader);
    }
  } catch {
    readers.forEach((reader) => reader.terminate());
    readers = [];
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Bytes [start, end) of `file`, or null when the read fails.
function readSlice(file, start, end, index) {
  if (readers === null) {
    startReaders();
  }
  if (readers.length === 0) {
    return file.slice(start, end).arrayBuffer().catch(() => null);
  }
  return new Promise((take) => {
    const id = nextSlice;
    nextSlice += 1;
    slicesAsked.set(id, take);
    readers[index % readers.length].postMessage({id, file, start, end});
  });
}

// The whole file, as the module reads it from memory: its bytes in parts
// of kSliceSize, read at once and never copied. Null when a read fails,
// and then the module reads the file itself and meets the failure.
async function readHeld(file) {
  const parts = [];
  for (let start = 0; start < file.size; start += kSliceSize) {
    const end = Math.min(file.size, start + kSliceSize);
    parts.push(readSlice(file, start, end, parts.length).then((part) =>
      (part !== null && part.byteLength === end - start ? new Uint8Array(part) : null)));
  }
  const read = await Promise.all(parts);
  if (read.some((part) => part === null)) {
    return null;
  }
  return {name: file.name, size: file.size, lastModifiedDate: new Date(file.lastModified),
    parts: read, partSize: kSliceSize};
}

async function start(message) {
  const url = URL.createObjectURL(new Blob([message.moduleScript], {type: 'text/javascript'}));
  importScripts(url);
  URL.revokeObjectURL(url);
  // createD88Module comes from the module's script.
  // eslint-disable-next-line no-undef
  module = await createD88Module({wasmBinary: message.wasm, onImageRead: noteRead});
  module.FS.mkdir(kMountPoint);
  // The readers start now, not with the first file chosen: starting eight
  // workers would otherwise be part of the wait for the first report.
  startReaders();
  postMessage({type: 'ready'});
}

// The module's report of `file`, read from `held` when it was read whole.
// Images are opened by their bare names, as the user knows them, and the
// report shows them so. An archive's entry (`probe`) that is no image is
// not examined: it comes back as {skipped}, and the pass never sees it.
function examineOne(file, held, probe) {
  readRanges = [];
  readFailures = 0;
  if (held !== null) {
    noteRead(0, file.size);
  }
  module.FS.mount(module.WORKERFS, {files: [held === null ? file : held]}, kMountPoint);
  module.FS.chdir(kMountPoint);
  try {
    if (probe && module.ccall('d88webIsImage', 'number', ['string'], [file.name]) === 0) {
      return {name: file.name, size: file.size, skipped: true};
    }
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
    module.FS.unmount(kMountPoint);
  }
}

// The files of a KryoFlux dump (`dump`: {name, pattern, files, size}),
// examined as one image: mounted together, and opened by the pattern that
// names them (NAME*.raw), as the commands name a dump's files given
// together. The module reads each file whole, up to a track's most: what
// it read is the figure its report gives.
function examineDump(dump) {
  readFailures = 0;
  module.FS.mount(module.WORKERFS, {files: dump.files}, kMountPoint);
  module.FS.chdir(kMountPoint);
  try {
    const text = module.ccall('d88webExamine', 'number', ['string'], [dump.pattern]);
    const report = JSON.parse(module.UTF8ToString(text));
    const read = report.info.fileSize;
    return {
      name: dump.name,
      size: dump.size,
      bytesRead: typeof read === 'number' ? Math.min(read, dump.size) : 0,
      readFailures,
      report,
      tracks: dump.files.length,
    };
  } finally {
    module.FS.chdir('/');
    module.FS.unmount(kMountPoint);
  }
}

// Mounts `source` (a File, or a dump's files) at `folder`, and gives the
// name the module opens it by there.
function mountSource(source, folder) {
  const dump = source.files !== undefined;
  module.FS.mount(module.WORKERFS, {files: dump ? source.files : [source]}, folder);
  return dump ? source.pattern : source.name;
}

// A dump of its name's files: the pattern the commands name it by.
function dumpOf(files, name, suffix) {
  return {name: `${name}*${suffix}`, pattern: `${name}*${suffix}`, files,
    size: files.reduce((sum, file) => sum + file.size, 0)};
}

// The chosen files, with the KryoFlux track files among those chosen
// alone (`dumps[i]`, the dump's name by the file's name, or null) taken
// together by their dump, as the commands take the files of a command
// line: a file whose name is a track file's and that is a stream joins
// the first such of its dump, which stands where that one stood. Gives
// the sources to examine, each with the chosen indexes it holds.
function groupChosen(chosen, dumps) {
  const sources = [];
  const byDump = new Map(); // dump's name: its source
  for (const [index, file] of chosen.entries()) {
    const dump = dumps === undefined ? null : dumps[index];
    if (dump !== null && dump !== undefined && file.files === undefined && isStream(file)) {
      const first = byDump.get(dump.name);
      if (first !== undefined) {
        first.members.push(index);
        first.files.push(file);
        first.suffix = dump.suffix;
        continue;
      }
      const source = {members: [index], files: [file], dump: dump.name, suffix: dump.suffix};
      byDump.set(dump.name, source);
      sources.push(source);
      continue;
    }
    sources.push({members: [index], files: [file]});
  }
  return sources.map((source) => (source.files.length > 1 ?
    {members: source.members, item: {...dumpOf(source.files, source.dump, source.suffix),
      grouped: true}} :
    {members: source.members, item: source.files[0]}));
}

function isStream(file) {
  module.FS.mount(module.WORKERFS, {files: [file]}, kMountPoint);
  module.FS.chdir(kMountPoint);
  try {
    return module.ccall('d88webIsKryoFluxStream', 'number', ['string'], [file.name]) !== 0;
  } finally {
    module.FS.chdir('/');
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

async function examine(message) {
  // Each file is read while the one before it is examined: two are held
  // at the most.
  // A dump's files are small, and read by the module from the Files.
  const units = groupChosen(message.files, message.dumps);
  const read = ({item}) => (item.files === undefined && item.size <= kHeldLimit ?
    readHeld(item) : Promise.resolve(null));
  module.ccall('d88webBeginPass', null, [], []);
  const images = new Array(message.files.length);
  passImages = [];
  passId = message.id;
  let reading = units.length > 0 ? read(units[0]) : null;
  for (const [index, {members, item}] of units.entries()) {
    const held = await reading;
    reading = index + 1 < units.length ? read(units[index + 1]) : null;
    const first = members[0];
    const image = item.files !== undefined ? examineDump(item) :
      examineOne(item, held, message.probe !== undefined && message.probe[first]);
    if (!image.skipped) {
      passImages.push(item);
    }
    if (item.grouped) {
      image.grouped = true;
      image.members = members;
    }
    images[first] = image;
    // The track files taken into the dump where the first of them stood.
    for (const member of members.slice(1)) {
      images[member] = {name: message.files[member].name, merged: true};
    }
  }
  const pass = JSON.parse(module.UTF8ToString(module.ccall('d88webFinishPass', 'number', [], [])));
  const files = fileBytes(pass.files.length);
  postMessage({type: 'result', id: message.id, images, pass, files},
      files.filter((bytes) => bytes !== null));
}

// The map of one disk of the last pass's image `image` (0-based among the
// images it examined), read again from the File: only the bytes that the
// module names (a D88's disk, read at once), or the whole file for an
// image of another format. A file changed since it was chosen fails the
// read, as it fails the report's. A map asked for a pass no longer the
// last is none.
async function map(message) {
  const file = passImages[message.image];
  const answer = (result) => postMessage({type: 'map', id: message.id, result});
  if (message.passId !== passId || file === undefined) {
    answer({error: 'the report has changed'});
    return;
  }
  const part = JSON.parse(module.UTF8ToString(module.ccall('d88webMapBytes', 'number',
      ['number', 'number'], [message.image, message.disk])));
  let held = null;
  if (part.start !== undefined) {
    const bytes = await file.slice(part.start, part.end).arrayBuffer().catch(() => null);
    if (bytes === null || bytes.byteLength !== part.end - part.start) {
      answer({error: 'read error: the file could not be read', readFailures: 1});
      return;
    }
    held = {name: file.name, size: bytes.byteLength, lastModifiedDate: new Date(file.lastModified),
      parts: [new Uint8Array(bytes)], partSize: Math.max(bytes.byteLength, 1)};
  } else if (part.whole && file.files === undefined && file.size <= kHeldLimit) {
    held = await readHeld(file);
    if (held === null) {
      answer({error: 'read error: the file could not be read', readFailures: 1});
      return;
    }
  }
  if (message.passId !== passId) {
    answer({error: 'the report has changed'});
    return;
  }
  readFailures = 0;
  const name = mountSource(held === null ? file : held, kMountPoint);
  module.FS.chdir(kMountPoint);
  let result;
  try {
    result = JSON.parse(module.UTF8ToString(module.ccall('d88webMap', 'number',
        ['number', 'number', 'string', 'number'],
        [message.image, message.disk, name, part.start !== undefined ? 1 : 0])));
  } finally {
    module.FS.chdir('/');
    module.FS.unmount(kMountPoint);
  }
  result.readFailures = readFailures;
  answer(result);
}

// The last pass's images joined into one D88 by the module, as d88join
// joins them: each image's step, and the bytes once every image is in.
function join(message) {
  if (message.merge) {
    merge(message);
    return;
  }
  module.ccall('d88webJoinBegin', null, [], []);
  const steps = [];
  for (const file of passImages) {
    const name = mountSource(file, kMountPoint);
    module.FS.chdir(kMountPoint);
    let step;
    try {
      step = JSON.parse(module.UTF8ToString(
          module.ccall('d88webJoinAdd', 'number', ['string'], [name])));
    } finally {
      module.FS.chdir('/');
      module.FS.unmount(kMountPoint);
    }
    steps.push(step);
    if (!step.joined) {
      module.ccall('d88webJoinBegin', null, [], []);
      postMessage({type: 'joined', id: message.id, steps, bytes: null});
      return;
    }
  }
  postJoined(message, steps);
}

// The joined bytes to the page, and the module's copy of them freed.
function postJoined(message, steps) {
  const data = module.ccall('d88webJoinData', 'number', [], []);
  const length = module.ccall('d88webJoinLength', 'number', [], []);
  const bytes = module.HEAPU8.slice(data, data + length).buffer;
  module.ccall('d88webJoinBegin', null, [], []);
  postMessage({type: 'joined', id: message.id, steps, bytes}, [bytes]);
}

// The last pass's images, reads of the same disks, merged by the module as
// d88join --merge merges them: all mounted at once, each in a folder of its
// own, so that two of one name stay apart.
function merge(message) {
  const folders = [];
  let step;
  try {
    const paths = passImages.map((source, index) => {
      const folder = `/merge-${index}`;
      module.FS.mkdir(folder);
      const name = mountSource(source, folder);
      folders.push(folder);
      return `${folder}/${name}`;
    });
    step = JSON.parse(module.UTF8ToString(module.ccall('d88webMergeImages', 'number',
        ['number', 'string', 'string'], [paths.length, message.names.join('\n'),
          paths.join('\n')])));
  } finally {
    for (const folder of folders) {
      module.FS.unmount(folder);
      module.FS.rmdir(folder);
    }
  }
  step.merged = true;
  if (!step.joined) {
    module.ccall('d88webJoinBegin', null, [], []);
    postMessage({type: 'joined', id: message.id, steps: [step], bytes: null});
    return;
  }
  postJoined(message, [step]);
}

// Puts the edited files of `message` back into its image (put.js asks):
// each file mounted in a folder of its own, so that two of one name stay
// apart and the module can say so.
function put(message) {
  const folders = [];
  const mount = (file, folder) => {
    module.FS.mkdir(folder);
    const name = mountSource(file, folder);
    folders.push(folder);
    return `${folder}/${name}`;
  };
  try {
    const image = mount(message.image, '/put-image');
    const edits = message.edits.map((file, index) => mount(file, `/put-edit-${index}`));
    const text = module.ccall('d88webPut', 'number', ['string', 'string'], [image, edits.join('\n')]);
    const result = JSON.parse(module.UTF8ToString(text));
    let bytes = null;
    if (result.ok) {
      const data = module.ccall('d88webPutData', 'number', [], []);
      const length = module.ccall('d88webPutLength', 'number', [], []);
      bytes = module.HEAPU8.slice(data, data + length).buffer;
    }
    postMessage({type: 'put', id: message.id, result, bytes}, bytes === null ? [] : [bytes]);
  } finally {
    for (const folder of folders) {
      module.FS.unmount(folder);
      module.FS.rmdir(folder);
    }
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    start(message).catch((error) => postMessage({type: 'failed', message: String(error)}));
    return;
  }
  if (message.type === 'put') {
    passes = passes.then(() => put(message)).catch((error) =>
      postMessage({type: 'put', id: message.id, result: {ok: false, lines: [],
        errors: [String(error)]}, bytes: null}));
    return;
  }
  // A pass, or a join, waits for the one before it: they share the
  // module's state.
  if (message.type === 'map') {
    passes = passes.then(() => map(message)).catch((error) =>
      postMessage({type: 'map', id: message.id, result: {error: String(error)}}));
    return;
  }
  passes = passes.then(() => (message.type === 'join' ? join(message) : examine(message)))
      .catch((error) =>
    postMessage({type: 'failed', id: message.id, message: String(error)}));
};

'use strict';
// The page: hands the chosen files to the worker, which runs the set's pass
// in WebAssembly, and shows what comes back. Every decision about the
// images is the module's; this script only words and offers it.

const kKindNames = {
  program: 'program disk',
  campaign: 'campaign disk',
  mapCollection: 'map collection campaign disk',
};
const sjis = new TextDecoder('shift_jis');
const sjisCharacter = new TextDecoder('shift_jis', {fatal: true});

const input = document.getElementById('images');
const chosenLine = document.getElementById('chosen');
const statusLine = document.getElementById('status');
const reportSection = document.getElementById('report');
const joinedLine = document.getElementById('joined');
const archivesList = document.getElementById('archives');
const imagesReport = document.getElementById('images-report');
const filesBody = document.querySelector('#files tbody');
const marksSummary = document.getElementById('marks-summary');
const consoleBox = document.getElementById('console');
const downloadAll = document.getElementById('download-all');
const reportLink = document.getElementById('report-json');

let sources = null; // the worker's and the module's code, fetched once
let worker = null;
let nextId = 1;
let pendingId = 0;
let pendingFiles = null; // the files of the request under way, to send again
let pendingShown = null; // how the page names them, and its lines on the archives
let workerReady = false; // the current worker has started its module
let urls = [];
let shownLine = ''; // the chosen line for the result on show
let zipFiles = [];
let makeReportUrl = null; // gives the report link its URL (see offerLazily)

function element(name, text, className) {
  const node = document.createElement(name);
  if (text !== undefined) {
    node.textContent = text;
  }
  if (className) {
    node.className = className;
  }
  return node;
}

function decode(bytes) {
  return sjis.decode(new Uint8Array(bytes));
}

function hexByte(byte) {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

// What shiftJisCharacter gives for a character of the user-defined rows.
const kPrivateUse = Symbol('private use');

// One Shift_JIS character (one byte or two) as code page 932 decodes it,
// kPrivateUse, or null. The browser's decoder is the Encoding Standard's,
// which is code page 932 but for bytes that never get here (0x80, 0xA0,
// 0xFD to 0xFF: no character starts with them). The user-defined rows,
// lead bytes F0 to F9, both give as private-use code points: those carry
// no character that anyone else could read, so their bytes are shown.
function shiftJisCharacter(bytes) {
  let text;
  try {
    text = sjisCharacter.decode(bytes);
  } catch {
    return null;
  }
  if (text.length !== 1) {
    return null;
  }
  const code = text.codePointAt(0);
  return code >= 0xE000 && code <= 0xF8FF ? kPrivateUse : text;
}

const isLeadByte = (byte) => (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
const isHalfWidthKatakana = (byte) => byte >= 0xA1 && byte <= 0xDF;

// A disk's name as d88info shows it, from the name's bytes (hex): ASCII as
// it is, a backslash doubled, Shift_JIS characters decoded, and every
// other byte, control bytes too, as \xNN, so that the text tells the
// bytes. The module's C library knows no code page 932, so the name the
// module gives would show every byte from 0x80 up as \xNN.
function diskName(hex) {
  const bytes = Uint8Array.from(hex.match(/../g) || [], (pair) => parseInt(pair, 16));
  let text = '';
  let at = 0;
  while (at < bytes.length) {
    const byte = bytes[at];
    if (byte === 0x5C) {
      text += '\\\\';
      at += 1;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      text += String.fromCharCode(byte);
      at += 1;
      continue;
    }
    // A lead byte with no byte that may follow it fails to decode.
    let length = 0;
    if (isHalfWidthKatakana(byte)) {
      length = 1;
    } else if (isLeadByte(byte)) {
      length = 2;
    }
    const character = length === 0 ? null : shiftJisCharacter(bytes.subarray(at, at + length));
    if (character === kPrivateUse) {
      for (const part of bytes.subarray(at, at + length)) {
        text += hexByte(part);
      }
      at += length;
    } else if (character !== null) {
      text += character;
      at += length;
    } else {
      text += hexByte(byte);
      at += 1;
    }
  }
  return text;
}

// A file name as the page shows it: control characters (C0, DEL, C1), the
// bidirectional controls, which could hide or reorder the text around
// them, and the other characters that show no mark of their own (format
// characters, separators, default-ignorable code points, as the commands
// escape them: cmdline/shown_text.cpp), as visible escapes.
const kHiddenCharacters = new RegExp('[\\u0000-\\u001F\\u007F-\\u009F\\u00AD\\u034F' +
    '\\u0600-\\u0605\\u061C\\u06DD\\u070F\\u0890\\u0891\\u08E2\\u115F\\u1160\\u17B4\\u17B5' +
    '\\u180B-\\u180F\\u200B-\\u200F\\u2028-\\u202E\\u2060-\\u206F\\u3164\\uFE00-\\uFE0F\\uFEFF' +
    '\\uFFA0\\uFFF0-\\uFFFB\\u{110BD}\\u{110CD}\\u{13430}-\\u{1343F}\\u{1BCA0}-\\u{1BCA3}' +
    '\\u{1D173}-\\u{1D17A}\\u{E0000}-\\u{E0FFF}]', 'gu');

function shownPath(name) {
  return name.replace(kHiddenCharacters, (character) => {
    const code = character.codePointAt(0);
    const hex = code.toString(16).toUpperCase();
    return code < 0x80 ? hexByte(code) :
      code > 0xFFFF ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`;
  });
}

function setStatus(text, problem) {
  statusLine.textContent = text;
  statusLine.classList.toggle('problem', Boolean(problem));
}

function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
}

// --- ZIP archives -------------------------------------------------------------

// Dumps are often shared zipped: a ZIP the browser can unpack honestly is
// replaced by the files inside, in the archive's order, as if the user had
// chosen them. One it cannot is handed over as it is, and the module gives
// its archive verdict; the report then says why it was not unpacked.
const kZipLocalSignature = 0x04034B50;
const kZipCentralSignature = 0x02014B50;
const kZipEndSignature = 0x06054B50;
const kZipLocalSize = 30;
const kZipCentralSize = 46;
const kZipEndSize = 22;
const kZipCommentLimit = 0xFFFF;
const kZipFlagEncrypted = 0x0001;
const kZipFlagUtf8 = 0x0800;
const kZipStored = 0;
const kZipDeflated = 8;
const kZipWide16 = 0xFFFF;
const kZipWide32 = 0xFFFFFFFF;
// The worker holds a file of up to this size whole; an archive, and what
// it unpacks to, are held the same way.
const kZipHeldLimit = 512 * 1024 * 1024;
const utf8Name = new TextDecoder('utf-8', {fatal: true});

// The archive's end record: the last one whose comment ends the file, so
// that a comment holding the record's signature cannot pass for it.
function zipEndRecord(view) {
  const size = view.byteLength;
  const first = Math.max(0, size - kZipEndSize - kZipCommentLimit);
  for (let at = size - kZipEndSize; at >= first; at -= 1) {
    if (view.getUint32(at, true) === kZipEndSignature &&
        at + kZipEndSize + view.getUint16(at + 20, true) === size) {
      return at;
    }
  }
  return -1;
}

// An entry's name: UTF-8 when the archive says so or the bytes are valid
// UTF-8 (as zip writes them on Linux), else Shift_JIS, as archives made on
// Japanese systems have them.
function zipName(bytes, flags) {
  if ((flags & kZipFlagUtf8) !== 0) {
    return new TextDecoder().decode(bytes);
  }
  try {
    return utf8Name.decode(bytes);
  } catch {
    return sjis.decode(bytes);
  }
}

// The archive's entries as its central directory lists them, or {why}
// when something there does not hold. Every offset and length is checked
// against the file's size before it is used.
function zipEntries(view) {
  const end = zipEndRecord(view);
  if (end < 0) {
    return {why: 'no end of central directory record in its last 65,557 bytes'};
  }
  const count = view.getUint16(end + 10, true);
  const directorySize = view.getUint32(end + 12, true);
  const directoryStart = view.getUint32(end + 16, true);
  // ZIP64 keeps in a record of its own what these fields cannot hold; a
  // value that fits is the value itself.
  if (count === kZipWide16 || directorySize === kZipWide32 || directoryStart === kZipWide32) {
    return {why: 'it is a ZIP64 archive, which the page does not read'};
  }
  if (view.getUint16(end + 4, true) !== 0 || view.getUint16(end + 6, true) !== 0 ||
      view.getUint16(end + 8, true) !== count) {
    return {why: 'it is one part of an archive split over several files'};
  }
  if (directoryStart + directorySize > end) {
    return {why: 'its central directory reaches past its end record'};
  }
  const entries = [];
  let at = directoryStart;
  const directoryEnd = directoryStart + directorySize;
  for (let index = 0; index < count; index += 1) {
    if (at + kZipCentralSize > directoryEnd || view.getUint32(at, true) !== kZipCentralSignature) {
      return {why: `its central directory breaks off at entry ${index + 1}`};
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const next = at + kZipCentralSize + nameLength + extraLength + view.getUint16(at + 32, true);
    if (next > directoryEnd) {
      return {why: `its central directory breaks off at entry ${index + 1}`};
    }
    const flags = view.getUint16(at + 8, true);
    const nameStart = at + kZipCentralSize;
    entries.push({
      flags,
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      packedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localStart: view.getUint32(at + 42, true),
      name: zipName(new Uint8Array(view.buffer, nameStart, nameLength), flags),
    });
    at = next;
  }
  if (at !== directoryEnd) {
    return {why: 'its central directory holds more than its entries'};
  }
  return {entries, directoryStart};
}

// Why the page cannot unpack `entry` (numbered `number`), or null.
function zipEntryFault(entry, number) {
  const which = `entry ${number} (${shownPath(entry.name)})`;
  if ((entry.flags & kZipFlagEncrypted) !== 0) {
    return `${which} is encrypted`;
  }
  if (entry.size === kZipWide32 || entry.packedSize === kZipWide32 ||
      entry.localStart === kZipWide32) {
    return `${which} is stored as ZIP64, which the page does not read`;
  }
  if (entry.method !== kZipStored && entry.method !== kZipDeflated) {
    return `${which} is packed by method ${entry.method}; the page unpacks stored and ` +
        'deflated entries only';
  }
  if (entry.method === kZipStored && entry.packedSize !== entry.size) {
    return `${which} is stored, but its two sizes differ`;
  }
  return null;
}

// The entry's bytes as the archive holds them (packed), or null when its
// local header is not where the directory says, or its data passes the
// directory.
function zipPackedData(view, entry, directoryStart) {
  const at = entry.localStart;
  if (at + kZipLocalSize > directoryStart || view.getUint32(at, true) !== kZipLocalSignature) {
    return null;
  }
  const start = at + kZipLocalSize + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  if (start + entry.packedSize > directoryStart) {
    return null;
  }
  return new Uint8Array(view.buffer, start, entry.packedSize);
}

// Inflates `packed` to exactly `size` bytes, or null: data that gives more
// is cut off there, not held whole.
async function inflate(packed, size) {
  const reader = new Blob([packed]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const bytes = new Uint8Array(size);
  let length = 0;
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) {
        break;
      }
      if (length + value.length > size) {
        reader.cancel().catch(() => {});
        return null;
      }
      bytes.set(value, length);
      length += value.length;
    }
  } catch {
    return null;
  }
  return length === size ? bytes : null;
}

// The archive's file entries unpacked, as {files, note}; or {why} when it
// cannot be unpacked whole. A single entry that fails leaves the whole
// archive as it is: part of a set would give part of its files.
async function unpackZip(view) {
  const listed = zipEntries(view);
  if (listed.why !== undefined) {
    return listed;
  }
  const files = listed.entries.filter((entry) => !entry.name.endsWith('/'));
  if (files.length === 0) {
    return {why: 'it holds no file, only folders'};
  }
  for (const [index, entry] of listed.entries.entries()) {
    const fault = zipEntryFault(entry, index + 1);
    if (fault !== null && !entry.name.endsWith('/')) {
      return {why: fault};
    }
  }
  if (files.reduce((sum, entry) => sum + entry.size, 0) > kZipHeldLimit) {
    return {why: 'its files come to more than 512 MiB unpacked'};
  }
  if (files.some((entry) => entry.method === kZipDeflated) &&
      typeof DecompressionStream === 'undefined') {
    return {why: 'this browser cannot decompress deflated data'};
  }
  const unpacked = [];
  for (const entry of files) {
    const which = `entry ${listed.entries.indexOf(entry) + 1} (${shownPath(entry.name)})`;
    const packed = zipPackedData(view, entry, listed.directoryStart);
    if (packed === null) {
      return {why: `${which} is not where the central directory says`};
    }
    const bytes = entry.method === kZipStored ? packed : await inflate(packed, entry.size);
    if (bytes === null) {
      return {why: `${which} does not unpack to the ${plural(entry.size, 'byte')} it claims`};
    }
    if (crc32(bytes) !== entry.crc) {
      return {why: `${which} is damaged: its CRC-32 does not match`};
    }
    // The module opens the file by its bare name, as one unpacked into a
    // folder of its own; the page shows where it came from.
    const bare = entry.name.slice(entry.name.lastIndexOf('/') + 1);
    unpacked.push({file: new File([bytes], bare), name: entry.name});
  }
  const skipped = listed.entries.length - files.length;
  return {files: unpacked, count: listed.entries.length, skipped};
}

// Whether `file` starts as a ZIP does; one whose start cannot be read is
// left to the module, which reports the failed read.
async function startsAsZip(file) {
  try {
    const head = new DataView(await file.slice(0, 4).arrayBuffer());
    return head.byteLength === 4 && head.getUint32(0, true) === kZipLocalSignature;
  } catch {
    return false;
  }
}

// What the pass is given for `file`: its own self, or the files of the
// ZIP it is; each with the name shown for it and, for an archive, the
// report's line about it.
async function choiceOf(file) {
  if (!await startsAsZip(file)) {
    return {items: [{file, shown: file.name}]};
  }
  const leftAsIs = (why) => ({items: [{file, shown: file.name,
    note: `The page did not unpack this ZIP archive: ${why}.`}]});
  if (file.size > kZipHeldLimit) {
    return leftAsIs('it is larger than 512 MiB');
  }
  let view;
  try {
    view = new DataView(await file.arrayBuffer());
  } catch {
    return leftAsIs('it could not be read');
  }
  const result = await unpackZip(view);
  if (result.why !== undefined) {
    return leftAsIs(result.why);
  }
  const names = result.files.map((entry) => shownPath(entry.name));
  const entries = `${result.count.toLocaleString('en')} ${result.count === 1 ? 'entry' : 'entries'}`;
  let line = `${shownPath(file.name)}: a ZIP archive of ${entries}, ` +
      `unpacked here; taken as images: ${names.join(', ')}`;
  if (result.skipped > 0) {
    line += ` (${plural(result.skipped, 'folder')} skipped)`;
  }
  return {items: result.files.map((entry) => ({file: entry.file,
    shown: `${file.name}: ${entry.name}`})), line: `${line}.`};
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
      worker.postMessage({type: 'examine', id: pendingId, files: pendingFiles});
    } else if (statusLine.textContent === 'Loading…') {
      setStatus('Ready: choose or drop an image.');
    }
  } else if (message.type === 'failed') {
    workerFailed(message.message, message.id);
  } else if (message.type === 'result' && message.id === pendingId) {
    pendingId = 0;
    putImagesShown(pendingFiles); // put.js
    pendingFiles = null;
    showResult(message, pendingShown);
  } else if (message.type === 'put') {
    putResult(message); // put.js
  }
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
  pendingShown = {
    names: items.map((item) => item.shown),
    notes: items.map((item) => item.note),
    lines: choices.filter((choice) => choice.line !== undefined).map((choice) => choice.line),
  };
  pendingFiles = items.map((item) => item.file);
  // A worker started again meanwhile sends them once it is ready.
  if (workerReady) {
    worker.postMessage({type: 'examine', id, files: pendingFiles});
  }
}

// --- The report -------------------------------------------------------------

// The image's report is d88info's JSON report of it.
function reportProblems(image) {
  const info = image.report.info;
  const problems = [];
  if (image.readFailures > 0) {
    problems.push(`Reading this file failed ${plural(image.readFailures, 'time')}: it may have ` +
        'changed or been moved since it was chosen. What could be read is shown.');
  }
  if (info.error !== undefined) {
    // The report words a failed read "read error: " and the reason, and a
    // format only named "FORMAT image: " and what to do.
    const reason = info.error.replace(/^read error: /, '');
    const named = info.error.indexOf(' image: not a format these tools read');
    problems.push(reason !== info.error ? `This file could not be read: ${reason}.` :
      named >= 0 ? `This file's format is ${info.error.slice(0, named)}: ` +
          `${info.error.slice(named + ' image: '.length)}.` :
        `This file cannot be opened: ${info.error}.`);
    return problems;
  }
  if (info.archive !== undefined) {
    problems.push(`This is ${info.archive === 'LZH' ? 'an' : 'a'} ${info.archive} archive: ` +
        'unpack it and give the images inside.');
    return problems;
  }
  // As d88info's text report: the verdict first, in plain words, then why
  // indexing stopped.
  const verdict = verdictText(info);
  if (verdict !== null) {
    problems.push(verdict);
  }
  const stop = info.fileSize === 0 ? null : indexStopText(info);
  if (stop !== null) {
    problems.push(stop);
  }
  const losses = lossTexts(info);
  if (verdict === null && losses.length > 0) {
    const cutShort = (info.missingTracks ?? []).some((track) => track.reason === 'cutShort') ||
        info.unreadFrom?.reason === 'cutShort';
    problems.push(`The ${info.format} image is ${cutShort ? 'cut short' : 'partly broken'}: ` +
        'd88cut reads its whole tracks alone.');
  }
  problems.push(...losses);
  return problems;
}

// The tracks a damaged file of another format lacks, in d88info's words: a
// line a run of tracks lost one way at one place, then where an
// ImageDisk's records stop being read.
function lossTexts(info) {
  const tracks = info.missingTracks ?? [];
  const lines = [];
  for (let first = 0; first < tracks.length;) {
    let last = first;
    while (last + 1 < tracks.length && tracks[last + 1].track === tracks[last].track + 1 &&
        tracks[last + 1].reason === tracks[first].reason &&
        tracks[last + 1].offset === tracks[first].offset) {
      ++last;
    }
    const {reason, offset} = tracks[first];
    const which = first === last ? `Track ${tracks[first].track}` :
      `Tracks ${tracks[first].track}\u2013${tracks[last].track}`;
    lines.push(`${which} missing: ` + (reason === 'cutShort' ?
      `the file ends at byte ${offset}.` : `its data does not hold (byte ${offset}).`));
    first = last + 1;
  }
  const unread = info.unreadFrom;
  if (unread !== undefined && unread !== null) {
    lines.push(unread.reason === 'cutShort' ?
      `The record at byte ${unread.offset} is cut short by the end of the file.` :
      `The records from byte ${unread.offset} on are not read: the one there does not hold.`);
  }
  return lines;
}

const offsetText = (offset) => `offset ${offset.toLocaleString('en')}`;

// The image's problems; for a ZIP the page did not unpack, the module's
// verdict on it, then why.
function problemsOf(image) {
  const problems = reportProblems(image);
  if (image.archiveNote !== undefined) {
    problems.push(image.archiveNote);
  }
  return problems;
}

// What matters most about the file: that it holds no disk, or that d88cut
// does not see all of it; null when neither is so. In d88info's words, as
// its report's first line gives them.
function verdictText(info) {
  const {reason, offset} = info.indexStop;
  const size = info.fileSize;
  if (size === 0) {
    return 'The file is empty.';
  }
  if (!info.disks.some((disk) => disk.tracks > 0)) {
    return 'This does not look like a D88 image: no disk in it has a track.';
  }
  switch (reason) {
    case 'endOfFile':
      return offset > size ?
        `The image is cut short: its last disk lacks ${plural(offset - size, 'byte')}.` : null;
    case 'headerCutShort':
      return `The image may be cut short: ${plural(size - offset, 'byte')} follow its last ` +
          'disk, too few for a disk.';
    case 'sizeNotPositive':
      return `d88cut looks at no disk from ${offsetText(offset)} on: the disk there has no ` +
          'usable size.';
    case 'diskLimit':
      return offset < size ? `d88cut looks at the first ${plural(info.disks.length, 'disk')} ` +
          `only: ${plural(size - offset, 'byte')} follow.` : null;
    case 'pastOffsetLimit':
      return 'd88cut looks at no disk past 2 GiB.';
    default:
      return null;
  }
}

// Why the file's disks were no longer looked for, when that leaves some of
// it unread or claims more than it holds; null when the disks end where
// the file does.
function indexStopText(info) {
  const {reason, offset} = info.indexStop;
  const size = info.fileSize;
  switch (reason) {
    case 'endOfFile':
      return offset > size ? 'The last disk\'s size field reaches ' +
          `${plural(offset - size, 'byte')} past the end of the file.` : null;
    case 'headerCutShort':
      return `Indexing stopped at ${offsetText(offset)}: only ${plural(size - offset, 'byte')} ` +
          'follow, too few for a disk header.';
    case 'sizeNotPositive':
      return `Indexing stopped at the disk at ${offsetText(offset)}: its size field is 0 or ` +
          '2^31 and above, which d88cut takes as 0 or less, so no further disk is looked for.';
    case 'diskLimit':
      return offset < size ? `Indexing stopped after ${plural(info.disks.length, 'disk')}, the ` +
          `most d88cut examines; ${plural(size - offset, 'byte')} follow from ` +
          `${offsetText(offset)}.` : null;
    case 'pastOffsetLimit':
      return `Indexing stopped: the next disk would start at ${offsetText(offset)}, past 2 GiB.`;
    default:
      return `Indexing stopped at ${offsetText(offset)} (${reason}).`;
  }
}

// The sectors of a file's run, or of a disk's identification sector, that
// the dump marks (JSON `marks` and `idMarks`).
function marksOf(item, key) {
  return Array.isArray(item[key]) ? item[key] : [];
}

// A mark as d88info's report words it: where the sector lies, then its
// meaning, which tells each of the mark's details once.
function markText(mark) {
  return `track ${mark.track} (C ${mark.c}, H ${mark.h}), R ${mark.r}, N ${mark.n}: ` +
      mark.meaning;
}

function marksList(marks) {
  const list = element('ul', undefined, 'marks');
  for (const mark of marks) {
    list.append(element('li', markText(mark)));
  }
  return list;
}

function takenAsText(disk) {
  if (disk.takenAs !== null) {
    return `the ${kKindNames[disk.takenAs]}`;
  }
  if (disk.passedOverFor !== null) {
    // Every kind whose test it passes was taken before; the first of them
    // is the one named.
    return `passed over: the ${kKindNames[disk.signature]} was taken from disk ` +
        `${disk.passedOverFor}`;
  }
  if (disk.idLength === 0) {
    return 'not of the set (no identification sector)';
  }
  return 'not of the set';
}

// A disk's warnings and the marks of its identification sector, or null.
function diskNotes(disk) {
  const warnings = Array.isArray(disk.warnings) ? disk.warnings : [];
  const idMarks = marksOf(disk, 'idMarks');
  const recovered = disk.recoveredLater > 0;
  if (warnings.length === 0 && idMarks.length === 0 && !recovered) {
    return null;
  }
  const list = element('ul', undefined, 'marks');
  if (recovered) {
    list.append(element('li', `Disk ${disk.position}: ` +
        `${plural(disk.recoveredLater, 'sector')} recovered from a later revolution.`, 'recovered'));
  }
  for (const warning of warnings) {
    list.append(element('li', `Disk ${disk.position}: ${warning.text}`, 'warning'));
  }
  for (const mark of idMarks) {
    list.append(element('li', `Disk ${disk.position}, its identification sector: ` +
        markText(mark), 'id-mark'));
  }
  return list;
}

function disksTable(image) {
  const table = element('table');
  table.innerHTML = '<thead><tr><th scope="col">Disk</th><th scope="col">Name</th>' +
      '<th scope="col">Media</th><th scope="col">Taken as</th></tr></thead>';
  const body = element('tbody');
  for (const disk of image.report.info.disks) {
    const row = element('tr', undefined, disk.takenAs !== null ? 'taken' : '');
    row.append(element('td', String(disk.position)), element('td', disk.name),
        element('td', disk.media),
        element('td', takenAsText(disk)));
    body.append(row);
    const notes = diskNotes(disk);
    if (notes !== null) {
      const notesRow = element('tr', undefined, 'notes');
      const cell = element('td');
      cell.colSpan = 4;
      cell.append(notes);
      notesRow.append(cell);
      body.append(notesRow);
    }
  }
  table.append(body);
  const box = element('div', undefined, 'scroll');
  box.append(table);
  return box;
}

function imageSection(image, number) {
  const section = element('section', undefined, 'image');
  section.append(element('h3', `Image ${number}: ${shownPath(image.name)}`));
  const facts = [`${plural(image.size, 'byte')}`];
  const info = image.report.info;
  if (info.format !== undefined && info.format !== 'D88' && info.archive === undefined) {
    facts.push(`${info.format} image`);
  }
  if (info.revolutions !== undefined) {
    // null where the file gives no time.
    const time = info.rotationMs === null ? 'a time not known' : `${info.rotationMs.toFixed(2)} ms`;
    const rate = info.kbitPerSecond === null ? 'data rate not known' :
        `${info.kbitPerSecond.toFixed(1)} kbit/s`;
    facts.push(`${plural(info.revolutions, 'revolution')} of ${time}, ${rate}`);
  }
  if (info.error === undefined && info.archive === undefined) {
    facts.push(plural(info.disks.length, 'disk'));
    const share = image.size > 0 ? ` (${(100 * image.bytesRead / image.size).toFixed(2)} %)` : '';
    facts.push(`${plural(image.bytesRead, 'byte')} read${share}`);
  }
  section.append(element('p', facts.join(' · '), 'facts'));
  for (const problem of problemsOf(image)) {
    section.append(element('p', problem, 'problem'));
  }
  if (info.error === undefined && info.disks.length > 0) {
    section.append(disksTable(image));
  }
  return section;
}

function stateText(file) {
  const kind = kKindNames[file.kind];
  switch (file.state) {
    case 'complete':
      return `complete, ${plural(file.length, 'byte')}`;
    case 'short':
      return `short: its sectors end after ${plural(Math.min(file.bytesRead, file.length), 'byte')}` +
          ` of ${file.length.toLocaleString('en')}; written with what could be read, zeros after`;
    case 'notWritten':
      return `not written: the first sector of its run (track ${file.failedSector.track}, ` +
          `R ${file.failedSector.r}) is ${file.failedSectorLength === 0 ? 'missing' : 'short'}`;
    default:
      return `not written: no ${kind} was found`;
  }
}

function fromText(file, imageCount) {
  if (file.disk === null) {
    return '—';
  }
  return imageCount > 1 ? `disk ${file.disk} (image ${file.image})` : `disk ${file.disk}`;
}

function forgetDownloads() {
  for (const url of urls) {
    URL.revokeObjectURL(url);
  }
  urls = [];
  zipFiles = [];
}

function blobUrl(parts, type) {
  const url = URL.createObjectURL(new Blob(parts, {type}));
  urls.push(url);
  return url;
}

// Gives `link` the URL of a Blob of `parts()` once the user reaches for it:
// each Blob costs the browser a round trip to make, and most downloads are
// never asked for. The URL is in place before the link's default action
// (a click, Enter, a middle click, the context menu's save), and before
// the link is pointed at or focused, so that it shows as a link should.
const kLinkEvents = ['pointerover', 'focus', 'click', 'auxclick', 'contextmenu'];

function offerLazily(link, parts, type) {
  link.href = '#';
  let made = false;
  const make = () => {
    if (!made) {
      made = true;
      link.href = blobUrl(parts(), type);
    }
  };
  for (const name of kLinkEvents) {
    link.addEventListener(name, make);
  }
  return make;
}

function showFiles(pass, files, imageCount) {
  filesBody.replaceChildren();
  pass.files.forEach((file, index) => {
    const row = element('tr', undefined, file.state);
    const marks = marksOf(file, 'marks');
    const state = element('td', stateText(file));
    if (marks.length > 0) {
      state.append(element('p', `${plural(marks.length, 'marked sector')}: ` +
          `${marks.length === 1 ? 'its bytes are' : 'their bytes are'} what the dumping drive ` +
          'read, and may be wrong.', 'problem'), marksList(marks));
    }
    row.append(element('th', file.name), element('td', fromText(file, imageCount)), state);
    const cell = element('td');
    if (files[index] !== null) {
      const link = element('a', marks.length > 0 ?
        `Download ${file.name}, with ${plural(marks.length, 'marked sector')}` :
        `Download ${file.name}`, marks.length > 0 ? 'download marked' : 'download');
      offerLazily(link, () => [files[index]], 'application/octet-stream');
      link.download = file.name;
      cell.append(link);
      zipFiles.push({name: file.name, bytes: new Uint8Array(files[index])});
    } else {
      cell.textContent = 'none: d88cut writes no such file';
    }
    row.append(cell);
    filesBody.append(row);
  });
  downloadAll.disabled = zipFiles.length === 0;
  const marked = pass.files.filter((file) => marksOf(file, 'marks').length > 0).length;
  downloadAll.textContent = 'Download all files (.zip)' +
      (marked === 0 ? '' : `, ${marked} of them with marked sectors`);
  marksSummary.hidden = marked === 0;
  marksSummary.textContent = marked === 0 ? '' : `${plural(marked, 'file')} ` +
      `${marked === 1 ? 'carries' : 'carry'} marked sectors: the bytes of those sectors are what ` +
      'the dumping drive read, and may be wrong.';
}

function showConsole(images) {
  consoleBox.replaceChildren();
  for (const image of images) {
    for (const line of image.report.console) {
      consoleBox.append(element('span', decode(line.bytes), line.stream === 'err' ? 'err' : ''));
    }
  }
  if (consoleBox.childElementCount === 0) {
    consoleBox.textContent = '(nothing)';
  }
}

function joinedText(images, pass) {
  let text = `These ${images.length} images are read as if they were joined into one, ` +
      'in the order shown: their disks are numbered on from one image to the next, and each ' +
      'kind of disk is taken from the first image that has it.';
  // joinOrder names the images that give the whole set only when joined.
  const order = pass.joinOrder;
  if (pass.complete && order.length > 0) {
    text += ' The set is complete only across them.';
  } else if (!pass.complete && order.length > 0) {
    text += ` Joined in the order ${order.map((image) => shownPath(images[image - 1].name))
        .join(', ')}, ` +
        'they would give the whole set: choose them in that order.';
  }
  if (pass.notEndingWithADisk.length > 0) {
    const names = pass.notEndingWithADisk.map((image) => shownPath(images[image - 1].name))
        .join(', ');
    text += ` But ${names} ${pass.notEndingWithADisk.length === 1 ? 'has' : 'have'} bytes ` +
        'after the last disk: joined into one file with cat, those bytes would be read as the ' +
        'start of a further disk, and d88cut could find less than this page.';
  }
  if (pass.pastDiskLimit) {
    text += ` Together they hold ${pass.disksSeen} disks: in one file d88cut would look at ` +
        `the first ${pass.maxDisks} only.`;
  }
  return text;
}

// What the status line names: each image with a problem, and each of the
// set's files that is not complete or carries marked sectors.
function problemSummary(images, pass) {
  const parts = images.filter((image) => problemsOf(image).length > 0)
      .map((image) => `the image ${shownPath(image.name)}`);
  for (const file of pass.files) {
    const what = [];
    if (file.state === 'short') {
      what.push('short');
    } else if (file.state === 'notWritten') {
      what.push('not written');
    } else if (file.state === 'noDisk') {
      what.push(`not written, no ${kKindNames[file.kind]}`);
    }
    if (marksOf(file, 'marks').length > 0) {
      what.push('marked sectors');
    }
    if (what.length > 0) {
      parts.push(`${file.name} (${what.join(', ')})`);
    }
  }
  return parts;
}

function showResult(message, shown) {
  const {images, pass, files} = message;
  // The worker names each image as the module opened it: an archive's
  // files by their bare names. The page names them with their archive.
  images.forEach((image, index) => {
    image.name = shown.names[index];
    if (shown.notes[index] !== undefined) {
      image.archiveNote = shown.notes[index];
    }
  });
  archivesList.replaceChildren(...shown.lines.map((line) => element('li', line)));
  archivesList.hidden = shown.lines.length === 0;
  for (const image of images) {
    for (const disk of image.report.info.disks) {
      disk.name = diskName(disk.nameBytes);
    }
  }
  forgetDownloads();
  imagesReport.replaceChildren(...images.map((image, index) => imageSection(image, index + 1)));
  joinedLine.hidden = images.length < 2;
  joinedLine.textContent = images.length < 2 ? '' : joinedText(images, pass);
  showFiles(pass, files, images.length);
  showConsole(images);
  const report = {images, pass};
  // The link stays from one report to the next: the earlier report's maker
  // goes.
  for (const name of kLinkEvents) {
    reportLink.removeEventListener(name, makeReportUrl);
  }
  makeReportUrl = offerLazily(reportLink, () => [JSON.stringify(report, null, 2)],
      'application/json');
  reportSection.hidden = false;
  const written = files.filter((bytes) => bytes !== null).length;
  const problems = problemSummary(images, pass);
  setStatus(`Done: ${plural(written, 'file')} of 5 to download` +
      (problems.length > 0 ? `. A problem with ${problems.join('; ')}: see below.` : '.'),
  problems.length > 0);
  shownLine = `Shown: ${images.map((image) => shownPath(image.name)).join(', ')}.`;
  chosenLine.textContent = shownLine;
  reportSection.focus();
  performance.mark('d88web-shown');
}

// --- Download all -------------------------------------------------------------

// A zip archive of stored (uncompressed) entries: the files' bytes go in
// unchanged.
const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) {
      c = (c & 1) !== 0 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    }
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const byte of bytes) {
    crc = crcTable[(crc ^ byte) & 0xFF] ^ (crc >>> 8);
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

function zipArchive(entries) {
  const kDosDate = (1 << 5) | 1; // 1980-01-01, so that one set gives one archive
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = new TextEncoder().encode(entry.name);
    const crc = crc32(entry.bytes);
    const local = new DataView(new ArrayBuffer(kZipLocalSize));
    local.setUint32(0, kZipLocalSignature, true);
    local.setUint16(4, 10, true);
    local.setUint16(12, kDosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, entry.bytes.length, true);
    local.setUint32(22, entry.bytes.length, true);
    local.setUint16(26, name.length, true);
    const header = new DataView(new ArrayBuffer(kZipCentralSize));
    header.setUint32(0, kZipCentralSignature, true);
    header.setUint16(4, 10, true);
    header.setUint16(6, 10, true);
    header.setUint16(14, kDosDate, true);
    header.setUint32(16, crc, true);
    header.setUint32(20, entry.bytes.length, true);
    header.setUint32(24, entry.bytes.length, true);
    header.setUint16(28, name.length, true);
    header.setUint32(42, offset, true);
    parts.push(local, name, entry.bytes);
    central.push(header, name);
    offset += 30 + name.length + entry.bytes.length;
  }
  const centralSize = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(kZipEndSize));
  end.setUint32(0, kZipEndSignature, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], {type: 'application/zip'});
}

downloadAll.addEventListener('click', () => {
  if (zipFiles.length === 0) {
    return;
  }
  const link = element('a');
  link.href = URL.createObjectURL(zipArchive(zipFiles));
  urls.push(link.href);
  link.download = 'd88cut-files.zip';
  document.body.append(link);
  link.click();
  link.remove();
});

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

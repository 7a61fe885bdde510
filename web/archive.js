'use strict';
// The archive reader: the files the page is given, each archive the
// browser can unpack replaced by the files inside.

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

// The CRC-32 of ZIP and gzip, which the reader checks and the writer of
// the download gives.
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

'use strict';
// The archive reader: the files the page is given, each archive the
// browser can unpack (ZIP, stored or deflated, and gzip, through the
// browser's DecompressionStream) replaced by the files inside; the kinds
// it cannot unpack (xz, bzip2, Zstandard, tar) named. The module names
// ZIP, gzip, LZH, 7z and RAR itself, and reads no archive as a disk.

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
const kZipExtraHeaderSize = 4; // an extra field's ID and size
const kZipUnicodePathId = 0x7075; // the name as UTF-8, with the CRC-32 of the name it stands for
const kZipUnicodePathVersion = 1;
const kZipUnicodePathHeader = 5; // version, CRC-32
// The worker holds a file of up to this size whole; an archive, and what
// it unpacks to, are held the same way.
const kZipHeldLimit = 512 * 1024 * 1024;
const kMiB = 1024 * 1024;
// What unpacking may hold at once: the archive, and each file about three
// times (unpacked here, as the File handed over, and read whole by the
// worker). A larger archive is refused before anything is unpacked.
const kUnpackBudget = 1024 * kMiB;
const kHeldCopies = 3;
// The most files of one archive taken as images; the rest are summed up.
// A set is three disks: 64 is more than any dump of one holds.
const kArchiveEntryLimit = 64;
// The files of one KryoFlux dump, in a row, count as one image there, up
// to every track that a name can say: two heads of 100 cylinders.
const kDumpTrackLimit = 200;
// A KryoFlux track file's name, NAMEcc.h.raw (the suffix in any case), as
// the module parses it (parseKryoFluxTrackName): the archive's entries of
// one dump, in a row, are handed over as one image, which the module
// decodes as the commands decode a dump in an archive.
const kTrackName = /^([\s\S]*)[0-9]{2}\.[01](\.raw)$/i;
// Deflate gives at most 1,032 bytes for each byte of its data (a run of
// one byte): a size claimed past that, headers aside, is a lie or a bomb.
const kDeflateMostRatio = 1032;
const kDeflateSlack = 1024;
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

// The name that the Unicode path extra field gives for the name `bytes`,
// or null: the field must be of its version 1, and the CRC-32 it holds
// that of the name it stands for (a tool that renamed the entry leaves the
// field stale).
function unicodePath(view, extraStart, extraLength, bytes) {
  const end = extraStart + extraLength;
  let at = extraStart;
  while (at + kZipExtraHeaderSize <= end) {
    const id = view.getUint16(at, true);
    const size = view.getUint16(at + 2, true);
    const data = at + kZipExtraHeaderSize;
    if (data + size > end) {
      return null;
    }
    if (id === kZipUnicodePathId && size >= kZipUnicodePathHeader &&
        view.getUint8(data) === kZipUnicodePathVersion &&
        view.getUint32(data + 1, true) === crc32(bytes)) {
      try {
        return utf8Name.decode(new Uint8Array(view.buffer, view.byteOffset + data +
            kZipUnicodePathHeader, size - kZipUnicodePathHeader));
      } catch {
        return null;
      }
    }
    at = data + size;
  }
  return null;
}

// An entry's name: UTF-8 when the archive says so; else the Unicode path
// extra field's, where it stands; else UTF-8 when the bytes are valid
// UTF-8 (as zip writes them on Linux), and Shift_JIS otherwise, as
// archives made on Japanese systems have them.
function zipName(bytes, flags, unicode) {
  if ((flags & kZipFlagUtf8) !== 0) {
    return new TextDecoder().decode(bytes);
  }
  if (unicode !== null) {
    return unicode;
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
    const nameBytes = new Uint8Array(view.buffer, nameStart, nameLength);
    const unicode = unicodePath(view, nameStart + nameLength, extraLength, nameBytes);
    entries.push({
      flags,
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      packedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localStart: view.getUint32(at + 42, true),
      name: zipName(nameBytes, flags, unicode),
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

// Unpacks `packed` (raw deflate, or gzip) to exactly `size` bytes, or
// null: data that gives more is cut off there, not held whole.
async function inflate(packed, size, format) {
  const reader = new Blob([packed]).stream()
      .pipeThrough(new DecompressionStream(format)).getReader();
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

const mib = (bytes) => `${Math.ceil(bytes / kMiB).toLocaleString('en')} MiB`;

// Why unpacking `unpacked` bytes from an archive of `archiveSize` bytes
// is refused before it starts, or null: past what a file is held to, or
// past what the page may hold at once.
function unpackCostFault(archiveSize, unpacked) {
  if (unpacked > kZipHeldLimit) {
    return `its files come to more than ${mib(kZipHeldLimit)} unpacked`;
  }
  const cost = archiveSize + kHeldCopies * unpacked;
  if (cost > kUnpackBudget) {
    return `unpacking it would hold about ${mib(cost)} at once (the archive, and its ` +
        `${mib(unpacked)} unpacked ${kHeldCopies} times over), more than the ` +
        `${mib(kUnpackBudget)} the page allows itself`;
  }
  return null;
}

// The name an entry is handed to the module by: its bare name, as one
// unpacked into a folder of its own, unless that is no name a file could
// have ("", ".", ".."), which would name the folder itself; then one of
// the page's own. The page shows every entry by its name in the archive.
function internalName(entryName, number) {
  const bare = entryName.slice(entryName.lastIndexOf('/') + 1);
  return bare === '' || bare === '.' || bare === '..' ? `entry-${number}` : bare;
}

// The dump that `name` (a path: FOLDER/NAMEcc.h.raw) is a track file of:
// {name: FOLDER/NAME, suffix}, or null for a name of any other form.
function kryoFluxDump(name) {
  const found = kTrackName.exec(name);
  return found === null ? null : {name: found[1], suffix: found[2]};
}

// The first files of an archive that the page takes: kArchiveEntryLimit
// images, a dump's track files in a row counting as one.
function filesTaken(allFiles) {
  const taken = [];
  let images = 0;
  let dump = null;
  let tracks = 0;
  for (const file of allFiles) {
    const its = kryoFluxDump(file.entry.name);
    if (its === null || dump === null || its.name !== dump || tracks === kDumpTrackLimit) {
      if (images === kArchiveEntryLimit) {
        break;
      }
      images += 1;
      tracks = 0;
    }
    dump = its === null ? null : its.name;
    tracks += 1;
    taken.push(file);
  }
  return taken;
}

// A folder's entry: its name ends with "/", and a name that is nothing
// else is one.
const isFolder = (entry) => entry.name.endsWith('/');

// The archive's file entries unpacked, as {files, count, folders, left};
// or {why} when it cannot be unpacked whole. A single entry that fails
// leaves the whole archive as it is: part of a set would give part of its
// files. Only the first kArchiveEntryLimit files are taken; `left` counts
// the others.
async function unpackZip(view) {
  const listed = zipEntries(view);
  if (listed.why !== undefined) {
    return listed;
  }
  const numbered = listed.entries.map((entry, index) => ({entry, number: index + 1}));
  const allFiles = numbered.filter(({entry}) => !isFolder(entry));
  if (allFiles.length === 0) {
    return {why: 'it holds no file, only folders'};
  }
  const files = filesTaken(allFiles);
  for (const {entry, number} of files) {
    const fault = zipEntryFault(entry, number);
    if (fault !== null) {
      return {why: fault};
    }
  }
  const cost = unpackCostFault(view.byteLength, files.reduce((sum, {entry}) => sum + entry.size, 0));
  if (cost !== null) {
    return {why: cost};
  }
  if (files.some(({entry}) => entry.method === kZipDeflated) &&
      typeof DecompressionStream === 'undefined') {
    return {why: 'this browser cannot decompress deflated data'};
  }
  const unpacked = [];
  for (const {entry, number} of files) {
    const which = `entry ${number} (${shownPath(entry.name)})`;
    const packed = zipPackedData(view, entry, listed.directoryStart);
    if (packed === null) {
      return {why: `${which} is not where the central directory says`};
    }
    if (entry.method === kZipDeflated &&
        entry.size > packed.length * kDeflateMostRatio + kDeflateSlack) {
      return {why: `${which} claims ${plural(entry.size, 'byte')} from ` +
          `${plural(packed.length, 'byte')}, more than deflate gives: it is damaged, or a bomb`};
    }
    const bytes = entry.method === kZipStored ? packed :
      await inflate(packed, entry.size, 'deflate-raw');
    if (bytes === null) {
      return {why: `${which} does not unpack to the ${plural(entry.size, 'byte')} it claims`};
    }
    if (crc32(bytes) !== entry.crc) {
      return {why: `${which} is damaged: its CRC-32 does not match`};
    }
    unpacked.push({file: new File([bytes], internalName(entry.name, number)), name: entry.name});
  }
  return {files: unpacked, count: listed.entries.length,
    folders: listed.entries.length - allFiles.length, left: allFiles.length - files.length};
}

// --- gzip -----------------------------------------------------------------------

// A gzip file (RFC 1952): one member, whose header may carry the original
// name, and whose trailer gives the CRC-32 and the size (modulo 2^32) of
// what it holds.
const kGzipId = [0x1F, 0x8B];
const kGzipDeflate = 8;
const kGzipHeaderSize = 10;
const kGzipTrailerSize = 8;
const kGzipFlagHeaderCrc = 0x02;
const kGzipFlagExtra = 0x04;
const kGzipFlagName = 0x08;
const kGzipFlagComment = 0x10;
const kGzipFlagReserved = 0xE0;
const latin1 = new TextDecoder('latin1');

// The end of a zero-ended field from `at`, or -1 past the file's end.
function zeroEnded(bytes, at) {
  const end = bytes.indexOf(0, at);
  return end < 0 ? -1 : end;
}

// The original name the header gives (Latin-1, as the format has it), or
// null; {why} when the header does not hold.
function gzipHeader(bytes) {
  if (bytes.length < kGzipHeaderSize + kGzipTrailerSize || bytes[2] !== kGzipDeflate) {
    return {why: 'its header does not hold'};
  }
  const flags = bytes[3];
  if ((flags & kGzipFlagReserved) !== 0) {
    return {why: 'its header sets flags that the format reserves'};
  }
  let at = kGzipHeaderSize;
  if ((flags & kGzipFlagExtra) !== 0) {
    at += 2 + (bytes[at] | (bytes[at + 1] << 8));
  }
  let name = null;
  if ((flags & kGzipFlagName) !== 0) {
    const end = zeroEnded(bytes, at);
    if (end < 0) {
      return {why: 'its header does not hold'};
    }
    name = latin1.decode(bytes.subarray(at, end));
    at = end + 1;
  }
  if ((flags & kGzipFlagComment) !== 0) {
    const end = zeroEnded(bytes, at);
    at = end < 0 ? bytes.length : end + 1;
  }
  if ((flags & kGzipFlagHeaderCrc) !== 0) {
    at += 2;
  }
  if (at + kGzipTrailerSize > bytes.length) {
    return {why: 'its header does not hold'};
  }
  return {name, dataStart: at};
}

// The file a gzip holds, as {file, name}; or {why}.
async function unpackGzip(bytes, shownName) {
  const header = gzipHeader(bytes);
  if (header.why !== undefined) {
    return header;
  }
  const trailer = new DataView(bytes.buffer, bytes.length - kGzipTrailerSize);
  const crc = trailer.getUint32(0, true);
  const size = trailer.getUint32(4, true);
  const cost = unpackCostFault(bytes.length, size);
  if (cost !== null) {
    return {why: cost.replace('its files come', 'what it holds comes')};
  }
  const packed = bytes.length - header.dataStart - kGzipTrailerSize;
  if (size > packed * kDeflateMostRatio + kDeflateSlack) {
    return {why: `it claims ${plural(size, 'byte')} from ${plural(packed, 'byte')}, more ` +
        'than deflate gives: it is damaged, or a bomb'};
  }
  if (typeof DecompressionStream === 'undefined') {
    return {why: 'this browser cannot decompress gzip data'};
  }
  // Its deflate data unpacked here, so that a wrong size and a wrong
  // CRC-32 are each told as what they are.
  const unpacked = await inflate(bytes.subarray(header.dataStart, bytes.length - kGzipTrailerSize),
      size, 'deflate-raw');
  if (unpacked === null) {
    return {why: `it does not unpack to the ${plural(size, 'byte')} its trailer gives`};
  }
  if (crc32(unpacked) !== crc) {
    return {why: 'it is damaged: its CRC-32 does not match'};
  }
  // Named as gzip names it, or as the file without its ending.
  const name = header.name !== null && header.name !== '' ? header.name :
    shownName.replace(/\.(gz|tgz)$/i, (ending) => (ending.toLowerCase() === '.tgz' ? '.tar' : ''));
  return {file: new File([unpacked], internalName(name, 1)), name};
}

// --- Choosing what the pass is given ------------------------------------------------

// The kinds of compressed file and archive that the page can only name,
// by their signatures (tar: "ustar" at 257).
const kNamedOnly = [
  {name: 'an xz-compressed file', bytes: [0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00], at: 0},
  {name: 'a bzip2-compressed file', bytes: [0x42, 0x5A, 0x68], at: 0},
  {name: 'a Zstandard-compressed file', bytes: [0x28, 0xB5, 0x2F, 0xFD], at: 0},
  {name: 'a tar archive', bytes: [0x75, 0x73, 0x74, 0x61, 0x72], at: 257},
];
const kHeadSize = 262;

const startsWith = (head, bytes, at) => head.length >= at + bytes.length &&
    bytes.every((byte, index) => head[at + index] === byte);

function namedOnly(head) {
  const kind = kNamedOnly.find(({bytes, at}) => startsWith(head, bytes, at));
  return kind === undefined ? null : kind.name;
}

function namedOnlyNote(kind) {
  return `This is ${kind}, which the page cannot unpack: unpack it and give the images ` +
      'inside (ZIP and gzip the page unpacks itself).';
}

// The first bytes of `file`, or null when they cannot be read: the file is
// then left to the module, which reports the failed read.
async function headOf(file) {
  try {
    return new Uint8Array(await file.slice(0, kHeadSize).arrayBuffer());
  } catch {
    return null;
  }
}

// The archive's entries as the pass takes them: the track files of one
// KryoFlux dump in a row as one image, named as the commands name it
// (FOLDER/NAME*.raw); every other entry as it is.
function dumpsTogether(items, archiveName) {
  const together = [];
  for (const item of items) {
    const dump = kryoFluxDump(item.entry);
    const last = together[together.length - 1];
    if (dump !== null && last !== undefined && last.dump === dump.name &&
        last.tracks.length < kDumpTrackLimit) {
      last.tracks.push(item);
      continue;
    }
    together.push(dump === null ? item : {...item, dump: dump.name, suffix: dump.suffix,
      tracks: [item]});
  }
  return together.map((item) => {
    if (item.tracks === undefined || item.tracks.length === 1) {
      return item.tracks === undefined ? item : item.tracks[0];
    }
    const files = item.tracks.map((track) => track.file);
    const bare = item.dump.slice(item.dump.lastIndexOf('/') + 1);
    const entry = `${item.dump}*${item.suffix}`;
    return {file: {name: `${bare}*${item.suffix}`, pattern: `${bare}*${item.suffix}`, files,
      size: files.reduce((sum, file) => sum + file.size, 0)},
    shown: `${archiveName}: ${entry}`, entry, trackFiles: files.length};
  });
}

// What the pass is given for `file`: its own self, or the files of the
// archive it is; each with the name shown for it, and whether it came out
// of an archive (`probe`: the module then passes over one that is no
// image). An unpacked archive comes with `archive`, what the report says
// of it.
async function choiceOf(file) {
  const head = await headOf(file);
  const asItIs = {items: [{file, shown: file.name}]};
  if (head === null) {
    return asItIs;
  }
  const isZip = head.length >= 4 &&
      new DataView(head.buffer).getUint32(0, true) === kZipLocalSignature;
  const isGzip = startsWith(head, kGzipId, 0);
  if (!isZip && !isGzip) {
    const kind = namedOnly(head);
    return kind === null ? asItIs : {items: [{file, shown: file.name, named: namedOnlyNote(kind)}]};
  }
  const kind = isZip ? 'ZIP archive' : 'gzip file';
  const leftAsIs = (why) => ({items: [{file, shown: file.name,
    note: `The page did not unpack this ${kind}: ${why}.`}]});
  if (file.size > kZipHeldLimit) {
    return leftAsIs(`it is larger than ${mib(kZipHeldLimit)}`);
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    return leftAsIs('it could not be read');
  }
  const result = isZip ? await unpackZip(new DataView(bytes.buffer)) :
    await unpackGzip(bytes, file.name);
  if (result.why !== undefined) {
    return leftAsIs(result.why);
  }
  const files = isZip ? result.files : [result];
  // An archive inside is not unpacked: the module names the kinds it
  // knows, the page those it names alone.
  const items = [];
  for (const entry of files) {
    const inner = namedOnly(await headOf(entry.file) || new Uint8Array(0));
    items.push({file: entry.file, shown: `${file.name}: ${entry.name}`, entry: entry.name,
      ...(inner === null ? {probe: true} : {named: namedOnlyNote(inner)})});
  }
  const taken = isZip ? dumpsTogether(items, file.name) : items;
  return {
    items: taken,
    archive: {name: file.name, kind, count: isZip ? result.count : 1,
      dumps: taken.some((item) => item.trackFiles !== undefined),
      folders: isZip ? result.folders : 0, left: isZip ? result.left : 0},
  };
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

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

const input = document.getElementById('images');
const statusLine = document.getElementById('status');
const reportSection = document.getElementById('report');
const joinedLine = document.getElementById('joined');
const imagesReport = document.getElementById('images-report');
const filesBody = document.querySelector('#files tbody');
const consoleBox = document.getElementById('console');
const downloadAll = document.getElementById('download-all');
const reportLink = document.getElementById('report-json');

let sources = null; // the worker's and the module's code, fetched once
let worker = null;
let nextId = 1;
let pendingId = 0;
let pendingFiles = null; // the files of the request under way, to send again
let workerReady = false; // the current worker has started its module
let urls = [];
let zipFiles = [];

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

function setStatus(text, problem) {
  statusLine.textContent = text;
  statusLine.classList.toggle('problem', Boolean(problem));
}

function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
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
      setStatus('Ready: choose or drop a D88 image.');
    }
  } else if (message.type === 'failed') {
    workerFailed(message.message, message.id);
  } else if (message.type === 'result' && message.id === pendingId) {
    pendingId = 0;
    pendingFiles = null;
    showResult(message);
  }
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

function examine(fileList) {
  const files = Array.from(fileList);
  if (files.length === 0 || worker === null) {
    return;
  }
  pendingId = nextId;
  pendingFiles = files;
  nextId += 1;
  setStatus(`Reading ${plural(files.length, 'file')}…`);
  worker.postMessage({type: 'examine', id: pendingId, files});
}

// --- The report -------------------------------------------------------------

// The image's report is d88info's JSON report of it.
function problemsOf(image) {
  const info = image.report.info;
  const problems = [];
  if (image.readFailures > 0) {
    problems.push(`Reading this file failed ${plural(image.readFailures, 'time')}: it may have ` +
        'changed or been moved since it was chosen. What could be read is shown.');
  }
  if (info.error !== undefined) {
    problems.push(`This file cannot be opened: ${info.error}.`);
    return problems;
  }
  if (info.fileSize === 0) {
    problems.push('This file is empty.');
  } else if (info.disks.length === 0) {
    problems.push('This is not a D88 image: no disk header was found at its start.');
  }
  return problems;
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
  }
  table.append(body);
  const box = element('div', undefined, 'scroll');
  box.append(table);
  return box;
}

function imageSection(image, number) {
  const section = element('section', undefined, 'image');
  section.append(element('h3', `Image ${number}: ${image.name}`));
  const facts = [`${plural(image.size, 'byte')}`];
  const info = image.report.info;
  if (info.error === undefined) {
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

function showFiles(pass, files, imageCount) {
  filesBody.replaceChildren();
  pass.files.forEach((file, index) => {
    const row = element('tr', undefined, file.state);
    row.append(element('th', file.name), element('td', fromText(file, imageCount)),
        element('td', stateText(file)));
    const cell = element('td');
    if (files[index] !== null) {
      const link = element('a', `Download ${file.name}`, 'download');
      link.href = blobUrl([files[index]], 'application/octet-stream');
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
    text += ` Joined in the order ${order.map((image) => images[image - 1].name).join(', ')}, ` +
        'they would give the whole set: choose them in that order.';
  }
  if (pass.notEndingWithADisk.length > 0) {
    const names = pass.notEndingWithADisk.map((image) => images[image - 1].name).join(', ');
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

function showResult(message) {
  const {images, pass, files} = message;
  forgetDownloads();
  imagesReport.replaceChildren(...images.map((image, index) => imageSection(image, index + 1)));
  joinedLine.hidden = images.length < 2;
  joinedLine.textContent = images.length < 2 ? '' : joinedText(images, pass);
  showFiles(pass, files, images.length);
  showConsole(images);
  const report = {images, pass};
  reportLink.href = blobUrl([JSON.stringify(report, null, 2)], 'application/json');
  reportSection.hidden = false;
  const written = files.filter((bytes) => bytes !== null).length;
  const problems = images.filter((image) => problemsOf(image).length > 0).length;
  setStatus(`Done: ${plural(written, 'file')} of 5 to download` +
      (problems > 0 ? `; ${plural(problems, 'file')} with a problem, see below.` : '.'), problems > 0);
  reportSection.focus();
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
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034B50, true);
    local.setUint16(4, 10, true);
    local.setUint16(12, kDosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, entry.bytes.length, true);
    local.setUint32(22, entry.bytes.length, true);
    local.setUint16(26, name.length, true);
    const header = new DataView(new ArrayBuffer(46));
    header.setUint32(0, 0x02014B50, true);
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
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054B50, true);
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

load().catch((error) => setStatus(`The page could not load its parts: ${error}`, true));

'use strict';
// The downloads: each file as a link made when the user reaches for it,
// all of them as one ZIP, the images as one D88 (joined by the module, as
// d88join joins them), and the report as JSON.

const downloadAll = document.getElementById('download-all');
const reportLink = document.getElementById('report-json');
const downloadJoined = document.getElementById('download-joined');
const joinLine = document.getElementById('join-line');

let urls = [];
let zipFiles = [];
let makeReportUrl = null; // gives the report link its URL (see offerLazily)
let joinNames = []; // the images of the report shown, as the page names them
let joinMerges = false; // they are reads of the same disks: merged, not joined
let joinId = 0; // the join asked for, 0: none under way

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

// --- Download all -------------------------------------------------------------

// A zip archive of stored (uncompressed) entries: the files' bytes go in
// unchanged.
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

// --- One D88 ------------------------------------------------------------------------

// Whether the images are reads of the same disks: as many disks in each,
// and at each place disks that carry the same signatures of the set.
function readsOfTheSameDisks(images) {
  if (images.length < 2) {
    return false;
  }
  const disksOf = (image) => image.report.info.disks || [];
  const first = disksOf(images[0]);
  return first.length > 0 && images.every((image) => {
    const disks = disksOf(image);
    return image.report.info.error === undefined && disks.length === first.length &&
        disks.every((disk, index) => disk.signatures.length > 0 &&
            disk.signatures.join() === first[index].signatures.join());
  });
}

// Offers the images of the report shown as one D88, where there are
// several of them: merged where they are reads of the same disks, joined
// otherwise.
function offerJoin(images) {
  const names = images.map((image) => image.name);
  joinMerges = readsOfTheSameDisks(images);
  downloadJoined.textContent = joinMerges ? 'Download the reads merged as one D88' :
    'Download the images as one D88';
  joinNames = names;
  joinId = 0;
  downloadJoined.hidden = names.length < 2;
  downloadJoined.disabled = false;
  joinLine.hidden = true;
  joinLine.textContent = '';
}

function joinDone(message) {
  if (message.id !== joinId) {
    return;
  }
  joinId = 0;
  downloadJoined.disabled = false;
  const lines = [];
  message.steps.forEach((step, index) => {
    const image = step.image !== undefined ? step.image : index;
    if (step.joined && step.leftOut !== undefined && step.leftOut !== '') {
      lines.push(`${shownPath(joinNames[image])}: ${step.leftOut}.`);
    } else if (!step.joined) {
      lines.push(`Not ${step.merged ? 'merged' : 'joined'}: ` +
          `${step.aboutImage ? `${shownPath(joinNames[image])}: ` : ''}${step.why}.`);
    }
  });
  joinLine.classList.toggle('problem', message.bytes === null);
  if (message.bytes !== null) {
    lines.unshift(message.steps[0].merged ?
      `Merged: the ${plural(joinNames.length, 'image')}, reads of the same ` +
        `${plural(message.steps[0].disks, 'disk')}, in one D88 of ` +
        `${plural(message.bytes.byteLength, 'byte')}, as d88join --merge writes it.` :
      `Joined: the disks of ${plural(joinNames.length, 'image')} in one D88 of ` +
        `${plural(message.bytes.byteLength, 'byte')}, as d88join writes it.`);
    const link = element('a');
    link.href = blobUrl([message.bytes], 'application/octet-stream');
    link.download = 'd88cut-joined.d88';
    document.body.append(link);
    link.click();
    link.remove();
  }
  joinLine.textContent = lines.join(' ');
  joinLine.hidden = false;
}

downloadJoined.addEventListener('click', () => {
  if (joinId !== 0 || worker === null || !workerReady) {
    return;
  }
  joinId = nextId;
  nextId += 1;
  downloadJoined.disabled = true;
  joinLine.hidden = false;
  joinLine.classList.remove('problem');
  joinLine.textContent = 'Joining…';
  worker.postMessage({type: 'join', id: joinId, merge: joinMerges,
    names: joinNames.map((name) => shownPath(name))});
});

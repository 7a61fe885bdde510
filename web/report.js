'use strict';
// The report's view: each image's report (d88info's JSON report of it),
// the set's files, and what d88cut prints, worded and laid out.

const reportSection = document.getElementById('report');
const joinedLine = document.getElementById('joined');
const missingLine = document.getElementById('missing');
const archivesList = document.getElementById('archives');
const imagesReport = document.getElementById('images-report');
const filesBody = document.querySelector('#files tbody');
const marksSummary = document.getElementById('marks-summary');
const consoleBox = document.getElementById('console');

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
  if (image.namedNote !== undefined) {
    problems.push(image.namedNote);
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
  for (const [index, disk] of image.report.info.disks.entries()) {
    const row = element('tr', undefined, disk.takenAs !== null ? 'taken' : '');
    row.append(element('td', String(disk.position)), element('td', disk.name),
        element('td', disk.media),
        element('td', takenAsText(disk)));
    body.append(row);
    const notes = diskNotes(disk);
    const map = diskMap(disk, () => image.askMap(index));
    if (notes !== null || map !== null) {
      const notesRow = element('tr', undefined, 'notes');
      const cell = element('td');
      cell.colSpan = 4;
      cell.append(...[notes, map].filter((part) => part !== null));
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
  if (info.error === undefined && info.disks.length > 0 && image.namedNote === undefined) {
    section.append(disksTable(image));
  }
  return section;
}

function stateText(file) {
  const kind = kKindNames[file.kind];
  // Why the sector the run stopped at was not read in full, as d88info
  // says it, where the image tells.
  const why = file.failedBecause ? `: ${file.failedBecause.text}` : '';
  switch (file.state) {
    case 'complete':
      return `complete, ${plural(file.length, 'byte')}`;
    case 'short':
      return `short: its sectors end after ${plural(Math.min(file.bytesRead, file.length), 'byte')}` +
          ` of ${file.length.toLocaleString('en')}${why}; written with what could be read, zeros after`;
    case 'notWritten':
      return `not written: the first sector of its run (track ${file.failedSector.track}, ` +
          `R ${file.failedSector.r}) is ${file.failedSectorLength === 0 ? 'missing' : 'short'}${why}`;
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

function showFiles(pass, files, imageCount) {
  filesBody.replaceChildren();
  pass.files.forEach((file, index) => {
    const row = element('tr', undefined, file.state);
    const marks = marksOf(file, 'marks');
    const state = element('td', stateText(file));
    // What a mark means is said once, above the table.
    if (marks.length > 0) {
      state.append(element('p', `${plural(marks.length, 'marked sector')}:`, 'marked-count'),
          marksList(marks));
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
  const markCount = pass.files.reduce((sum, file) => sum + marksOf(file, 'marks').length, 0);
  downloadAll.textContent = 'Download all files (.zip)' +
      (marked === 0 ? '' : `, ${marked} of them with marked sectors`);
  marksSummary.hidden = marked === 0;
  marksSummary.textContent = marked === 0 ? '' : `${plural(marked, 'file')} ` +
      `${marked === 1 ? 'carries' : 'carry'} ${plural(markCount, 'marked sector')}: the bytes ` +
      `of ${markCount === 1 ? 'that sector are' : 'those sectors are'} what the dumping drive ` +
      'read, and may be wrong.';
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

// Which disks of the set no image gave, in the set's order, and what to
// do: add the image of each. Empty when the set is complete.
function missingText(pass) {
  const kinds = [];
  for (const file of pass.files) {
    if (file.state === 'noDisk' && !kinds.includes(file.kind)) {
      kinds.push(file.kind);
    }
  }
  if (kinds.length === 0) {
    return '';
  }
  const names = kinds.map((kind) => {
    const files = pass.files.filter((file) => file.kind === kind).map((file) => file.name);
    return `the ${kKindNames[kind]} (${files.join(', ')})`;
  });
  const which = names.length === 1 ? names[0] :
    `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  return `The set is not complete: no image gave ${which}. If you have ` +
      `${kinds.length === 1 ? 'its image' : 'their images'}, add ` +
      `${kinds.length === 1 ? 'it' : 'them'}: choose or drop ${kinds.length === 1 ? 'it' : 'them'} ` +
      'together with the images above, and the set is cut from all of them.';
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

// The report's line on an unpacked archive: what it held, which of its
// files are the images of the pass and which were passed over as no
// image (`skipped`, their names in the archive).
function archiveLine(choice, skipped) {
  const {archive} = choice;
  const taken = choice.items.filter((item) => !skipped.has(item));
  const entries = archive.kind === 'gzip file' ? '' :
    ` of ${archive.count.toLocaleString('en')} ${archive.count === 1 ? 'entry' : 'entries'}`;
  let line = `${shownPath(archive.name)}: a ${archive.kind}${entries}, unpacked here; ` +
      (taken.length === 0 ? 'no image in it' :
        `taken as images: ${taken.map((item) => shownPath(item.entry)).join(', ')}`);
  if (archive.folders > 0) {
    line += ` (${plural(archive.folders, 'folder')} skipped)`;
  }
  const passedOver = choice.items.filter((item) => skipped.has(item));
  if (passedOver.length > 0) {
    line += `; skipped, being no image: ${passedOver.map((item) => shownPath(item.entry))
        .join(', ')}`;
  }
  if (archive.left > 0) {
    line += `; ${plural(archive.left, 'more file')} not taken: the page takes the first ` +
        (archive.dumps ? `${kArchiveEntryLimit} images of an archive, a KryoFlux dump's track ` +
          'files counting as one' : `${kArchiveEntryLimit} files of an archive`);
  }
  return `${line}.`;
}

function showResult(message, shown) {
  const {pass, files} = message;
  // The worker names each image as the module opened it: an archive's
  // files by their internal names. The page names them with their archive.
  // An archive's entry that is no image the module passed over.
  // A KryoFlux track file chosen with others of its dump is read with them,
  // in one image named as the commands name the dump.
  const skipped = new Set(shown.items.filter((item, index) => message.images[index].skipped));
  const images = [];
  message.images.forEach((image, index) => {
    const item = shown.items[index];
    if (skipped.has(item) || image.merged) {
      return;
    }
    if (!image.grouped) {
      image.name = item.shown;
    }
    if (item.note !== undefined) {
      image.archiveNote = item.note;
    }
    if (item.named !== undefined) {
      image.namedNote = item.named;
    }
    // Each disk's map is made when it is opened (map.js): the worker
    // reads it again from this image, by its place among the pass's.
    const place = images.length;
    image.askMap = (disk) => askMap(message.id, place, disk);
    images.push(image);
  });
  const lines = shown.choices.filter((choice) => choice.archive !== undefined)
      .map((choice) => archiveLine(choice, skipped));
  archivesList.replaceChildren(...lines.map((line) => element('li', line)));
  archivesList.hidden = lines.length === 0;
  for (const image of images) {
    for (const disk of image.report.info.disks) {
      disk.name = diskName(disk.nameBytes);
    }
  }
  forgetDownloads();
  imagesReport.replaceChildren(...images.map((image, index) => imageSection(image, index + 1)));
  joinedLine.hidden = images.length < 2;
  joinedLine.textContent = images.length < 2 ? '' : joinedText(images, pass);
  const missing = missingText(pass);
  missingLine.hidden = missing === '';
  missingLine.textContent = missing;
  showFiles(pass, files, images.length);
  offerJoin(images);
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

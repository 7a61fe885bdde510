'use strict';
// The map of a disk: its tracks against their sectors, as d88info's report
// gives them (each disk's `map`), each of the set's files in a colour of
// its own, and marked, recovered, combined and missing sectors drawn as
// such, with a legend. Pointing at a sector, or focusing the map and
// moving through it, names the sector's ID, its status and its file.
// A disk's map is drawn when it is opened: a large image has many disks,
// each of thousands of sectors.

const kMapStatusWords = {
  good: 'read well',
  marked: 'marked: its bytes are what the dumping drive read, and may be wrong',
  recovered: 'recovered: a later revolution read it well where the first did not',
  combined: 'combined: no single read was good; its bytes are combined from several reads',
  missing: 'missing: the file needs it, and the track lacks it',
};
const kMapLegendStatuses = ['marked', 'recovered', 'combined', 'missing'];
const kSetFileNames = ['DRIVER', 'MUS00', 'MUS01', 'MUS02', 'MUS03'];
// The report's letters of a sector's status, and its marks of a file.
const kMapStatusOfLetter = {'.': 'good', 'm': 'marked', 'r': 'recovered', 'c': 'combined',
  'x': 'missing'};

// A track of the report's map as its sectors: the report gives each
// sector's ID as 8 hex digits (C, H, R, N), and its status and file as a
// letter and a mark each, in strings of a cell a sector.
function mapSectors(track) {
  const ids = track.ids === '' ? [] : track.ids.split(' ');
  return ids.map((id, index) => {
    const field = (at) => parseInt(id.slice(at, at + 2), 16);
    const mark = track.files[index];
    return {c: field(0), h: field(2), r: field(4), n: field(6),
      status: kMapStatusOfLetter[track.status[index]] || track.status[index],
      files: mark >= '1' && mark <= '5' ? [kSetFileNames[mark.charCodeAt(0) - 0x31]] : []};
  });
}

// What pointing at the sector says.
function sectorText(track, sector) {
  const files = sector.files.length === 0 ? 'no file of the set' : sector.files.join(' and ');
  return `Track ${track} (C ${sector.c}, H ${sector.h}), R ${sector.r}, N ${sector.n}: ` +
      `${kMapStatusWords[sector.status] || sector.status}; ${files}.`;
}

function cellClass(sector) {
  const file = sector.files.length === 0 ? 'none' : sector.files[0];
  return `cell file-${file} ${sector.status}`;
}

function mapLegend(map) {
  const used = new Set();
  const statuses = new Set();
  for (const track of map.tracks) {
    for (const sector of mapSectors(track)) {
      sector.files.forEach((file) => used.add(file));
      statuses.add(sector.status);
    }
  }
  const legend = element('p', undefined, 'map-legend');
  const item = (className, text) => {
    const entry = element('span', undefined, 'legend-item');
    entry.append(element('span', undefined, className), text);
    legend.append(entry);
  };
  for (const name of kSetFileNames.filter((file) => used.has(file))) {
    item(`cell file-${name} good`, name);
  }
  item('cell file-none good', 'no file of the set');
  for (const status of kMapLegendStatuses.filter((key) => statuses.has(key))) {
    item(`cell file-none ${status}`, status);
  }
  return legend;
}

function drawMap(map, box) {
  const caption = element('p', 'Point at a sector to see its ID, its status and its file.',
      'map-caption');
  caption.setAttribute('aria-live', 'polite');
  const grid = element('div', undefined, 'map-grid');
  for (const track of map.tracks) {
    const row = element('div', undefined, 'map-row');
    row.append(element('span', String(track.track), 'map-track'));
    for (const sector of mapSectors(track)) {
      const cell = element('span', undefined, cellClass(sector));
      cell.title = sectorText(track.track, sector);
      row.append(cell);
    }
    grid.append(row);
  }
  const show = (event) => {
    if (event.target.classList.contains('cell')) {
      caption.textContent = event.target.title;
    }
  };
  grid.addEventListener('pointerover', show);
  box.append(mapLegend(map), grid, caption);
  if (map.leftOut > 0) {
    box.append(element('p', `${plural(map.leftOut, 'more record')} left out of the map.`));
  }
}

// The summary's counts of the map drawn.
function mapSummary(disk, map) {
  const sectors = map.tracks.reduce((sum, track) => sum + track.status.length, 0);
  return `Map of disk ${disk.position}: ${plural(map.tracks.length, 'track')}, ` +
      plural(sectors, 'sector');
}

// The disk's map, closed but for the disks the set is taken from, or null
// for a disk with no track and nothing taken from it. The report has no
// maps: `askMap()` (report.js) has the module make the disk's map, from
// the image, when it is first opened; the summary then gains its counts.
function diskMap(disk, askMap) {
  if (disk.tracks === 0 && disk.takenAs === null) {
    return null;
  }
  const details = element('details', undefined, 'disk-map');
  const summary = element('summary', `Map of disk ${disk.position}`);
  details.append(summary);
  let asked = false;
  details.addEventListener('toggle', () => {
    if (!details.open || asked) {
      return;
    }
    asked = true;
    const waiting = element('p', 'Making the map…', 'map-waiting');
    details.append(waiting);
    askMap().then((result) => {
      waiting.remove();
      if (result.error !== undefined || result.readFailures > 0) {
        const reason = result.error === undefined ? '' : `: ${result.error.replace(/^read error: /, '')}`;
        details.append(element('p', `The map could not be made${reason}. The file may have ` +
            'changed or been moved since it was chosen.', 'problem'));
        return;
      }
      summary.textContent = mapSummary(disk, result.map);
      if (result.map.tracks.length === 0) {
        details.append(element('p', 'No sector to map.'));
        return;
      }
      drawMap(result.map, details);
    });
  });
  details.open = disk.takenAs !== null;
  return details;
}

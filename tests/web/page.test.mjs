// The built page in headless Chromium, fed real files through its file
// input. Each case runs the natively built d88cut on the same image in a
// scratch folder and compares: the page's downloads with the files d88cut
// wrote, byte for byte (and no download where d88cut writes nothing), the
// lines the page shows with what d88cut printed, and, where d88info is
// built, the page's report with `d88info --json --map`. The page must make no
// request once it has loaded.
//
// Paths come from the environment, with defaults for a build made by the
// README's commands from the repository's root:
//   D88WEB_PAGE      the built page          (build-web/web/page)
//   D88WEB_SINGLE    the page as one file    (build-web/web/single/d88cut.html)
//   D88CUT           native d88cut           (build/tool/d88cut)
//   D88INFO          native d88info          (build/info/d88info)
//   D88PUT           native d88put           (build/tool/d88put)
//   D88WEB_IMAGES    native image writer     (build/tests/web/make_web_images)
//   D88CUT_PEER_FIXTURES                     (../shared/fixtures/peer)
//   D88WEB_ARTIFACTS screenshots and figures (build-web/web/artifacts)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {createRequire} from 'node:module';
import zlib from 'node:zlib';
import {chromium} from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const setting = (name, fallback) => path.resolve(process.env[name] || path.join(root, fallback));
const pageDir = setting('D88WEB_PAGE', 'build-web/web/page');
const singleFile = setting('D88WEB_SINGLE', 'build-web/web/single/d88cut.html');
const d88cut = setting('D88CUT', 'build/tool/d88cut');
const d88info = setting('D88INFO', 'build/info/d88info');
const d88put = setting('D88PUT', 'build/tool/d88put');
const imageWriter = setting('D88WEB_IMAGES', 'build/tests/web/make_web_images');
const fixtures = setting('D88CUT_PEER_FIXTURES', '../shared/fixtures/peer');
const artifacts = setting('D88WEB_ARTIFACTS', 'build-web/web/artifacts');
const kSetFiles = ['DRIVER', 'MUS00', 'MUS01', 'MUS02', 'MUS03'];
const sjis = new TextDecoder('shift_jis');
// The WebSocket client that playwright-core carries, for Firefox.
const {ws: WebSocket} = createRequire(import.meta.url)('playwright-core/lib/utilsBundle');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-'));
const images = path.join(scratch, 'images');
let server;
let serverRequests = [];
let browser;
let page;
let pageRequests = [];

// --- the page, served from 127.0.0.1 -------------------------------------------------

const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm'};

function serve() {
  return new Promise((resolve) => {
    const s = http.createServer((request, response) => {
      serverRequests.push(request.url);
      const name = request.url === '/' ? 'index.html' : decodeURIComponent(request.url.slice(1));
      const file = path.join(pageDir, path.basename(name));
      if (!fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
      response.end(fs.readFileSync(file));
    });
    s.listen(0, '127.0.0.1', () => resolve(s));
  });
}

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (dir !== '' && fs.existsSync(candidate)) {
      return candidate;
    }
  }
  throw new Error('chromium is not on PATH');
}

async function openPage(context) {
  const opened = await context.newPage();
  opened.on('console', (message) => {
    if (message.type() === 'error') {
      console.log(`page console: ${message.text()}`);
    }
  });
  opened.on('pageerror', (error) => console.log(`page error: ${error}`));
  await opened.goto(`http://127.0.0.1:${server.address().port}/`);
  await opened.waitForFunction(() => !document.getElementById('images').disabled);
  return opened;
}

// --- d88cut on the same images ---------------------------------------------------------

// Runs d88cut on `paths` joined into one file, in a fresh folder; gives its
// output and error lines as one text (as the page shows them, in order) and
// the files it wrote.
function runD88cut(paths) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  let image = paths[0];
  if (paths.length > 1) {
    image = path.join(scratch, `joined-${path.basename(dir)}.d88`);
    fs.writeFileSync(image, Buffer.concat(paths.map((p) => fs.readFileSync(p))));
  }
  const log = path.join(scratch, `${path.basename(dir)}.log`);
  const fd = fs.openSync(log, 'w');
  const run = spawnSync(d88cut, [image], {cwd: dir, stdio: ['ignore', fd, fd]});
  fs.closeSync(fd);
  assert.equal(run.status, 0, `d88cut failed on ${paths.join(' + ')}`);
  const files = {};
  for (const name of fs.readdirSync(dir)) {
    files[name] = fs.readFileSync(path.join(dir, name));
  }
  return {text: sjis.decode(fs.readFileSync(log)), files};
}

// d88info's report of one image, run beside it so that the path it shows
// is the bare name, as the page shows it: without the maps, as the page's
// report is made, or with them (--map).
function d88infoJson(image, map = false) {
  const [report] = JSON.parse(execFileSync(d88info,
      ['--json', ...(map ? ['--map'] : []), path.basename(image)],
      {cwd: path.dirname(image), encoding: 'utf8', maxBuffer: 1 << 30}));
  return report;
}

// The disk names of d88info's text report of `image`, in disk order.
function d88infoNames(image) {
  const text = execFileSync(d88info, [path.basename(image)],
      {cwd: path.dirname(image), encoding: 'utf8'});
  return Array.from(text.matchAll(/^ {2}disk \d+ at offset .*, name "(.*)"$/gm), (match) => match[1]);
}

// The verdict that opens d88info's text report of `image`: what follows
// the path on its first line, when anything does.
function d88infoVerdict(image) {
  const text = execFileSync(d88info, [path.basename(image)],
      {cwd: path.dirname(image), encoding: 'utf8'});
  const first = text.split('\n')[0];
  return first.slice(path.basename(image).length + 2);
}

// --- the page on the same images ---------------------------------------------------------

async function feed(paths) {
  await page.setInputFiles('#images', paths);
  await page.waitForFunction(() => /^(Done|These files)/.test(
      document.getElementById('status').textContent), null, {timeout: 120000});
  await mapsMade();
}

// Drops `image` on the page as a file named dropped.d88, and waits until
// it is done.
async function drop(image) {
  const dropped = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))],
        'dropped.d88'));
    return transfer;
  }, fs.readFileSync(image).toString('base64'));
  await page.dispatchEvent('main', 'drop', {dataTransfer: dropped});
  await page.waitForFunction(() => /^Done/.test(document.getElementById('status').textContent));
}

// The requests of `urls` that would leave the machine: all but those of
// blob: and data: URLs.
function leaving(urls) {
  return urls.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
}

// Waits until each open map has come from the module and is drawn, or has
// said why not: a map is made when it is opened, after the report.
async function mapsMade() {
  await page.waitForFunction(() => Array.from(document.querySelectorAll('details.disk-map'))
      .every((map) => !map.open || (map.children.length > 1 &&
        map.querySelector('.map-waiting') === null)), null, {timeout: 120000});
}

// A drawn map read back from the page as the report's member `map` gives
// it: each row's track, and each cell's ID (from what pointing at it
// says), status and file (from its class).
async function drawnMap(details) {
  return details.evaluate((node) => {
    const hex = (value) => Number(value).toString(16).toUpperCase().padStart(2, '0');
    const kLetter = {good: '.', marked: 'm', recovered: 'r', combined: 'c', missing: 'x'};
    const kMark = {'none': '-', 'DRIVER': '1', 'MUS00': '2', 'MUS01': '3', 'MUS02': '4', 'MUS03': '5'};
    const tracks = Array.from(node.querySelectorAll('.map-row'), (row) => {
      const cells = Array.from(row.querySelectorAll('.cell'));
      const ids = cells.map((cell) => {
        const [, c, h, r, n] = /^Track \d+ \(C (\d+), H (\d+)\), R (\d+), N (\d+):/.exec(cell.title);
        return [c, h, r, n].map(hex).join('');
      });
      return {track: Number(row.querySelector('.map-track').textContent), ids: ids.join(' '),
        status: cells.map((cell) => kLetter[cell.classList[2]]).join(''),
        files: cells.map((cell) => kMark[cell.classList[1].slice('file-'.length)]).join('')};
    });
    const left = Array.from(node.querySelectorAll('p'), (line) =>
      /^([\d,]+) more records? left out/.exec(line.textContent)).find((found) => found !== null);
    return {tracks, leftOut: left === undefined ? 0 : Number(left[1].replace(/,/g, ''))};
  });
}

// Headless Chromium drops about one download in eleven when a tab starts
// them in a quick series; a dropped one is asked for again, once.
async function download(locator) {
  let saved;
  try {
    [saved] = await Promise.all([page.waitForEvent('download', {timeout: 5000}), locator.click()]);
  } catch (error) {
    if (error.name !== 'TimeoutError') {
      throw error;
    }
    [saved] = await Promise.all([page.waitForEvent('download', {timeout: 5000}), locator.click()]);
  }
  const file = path.join(scratch, `download-${Date.now()}-${saved.suggestedFilename()}`);
  await saved.saveAs(file);
  return {name: saved.suggestedFilename(), bytes: fs.readFileSync(file)};
}

// The entries of a zip archive of stored files, read from its local headers.
function unzipStored(bytes) {
  const entries = {};
  let at = 0;
  while (bytes.readUInt32LE(at) === 0x04034B50) {
    assert.equal(bytes.readUInt16LE(at + 8), 0, 'entries are stored');
    const size = bytes.readUInt32LE(at + 18);
    const nameLength = bytes.readUInt16LE(at + 26);
    const start = at + 30 + nameLength + bytes.readUInt16LE(at + 28);
    entries[bytes.toString('latin1', at + 30, at + 30 + nameLength)] = bytes.subarray(start, start + size);
    at = start + size;
  }
  return entries;
}

async function pageReport() {
  const saved = await download(page.locator('#report-json'));
  return JSON.parse(saved.bytes.toString('utf8'));
}

// Feeds an archive that the page leaves as it is: the module names it and
// reads nothing of it as a disk, so nothing is offered. (d88cut reads
// archives itself, so its run on the archive is no measure of this.)
async function feedArchiveAsIs(archive) {
  await feed([archive]);
  assert.equal(await page.locator('#files a.download').count(), 0);
  assert.ok(await page.locator('#download-all').isDisabled(), 'nothing to download');
  const reportText = await page.locator('#report').innerText();
  assert.ok(!/undefined|NaN|\[object/.test(reportText), `the report shows a missing field: ${reportText}`);
}

// Feeds `paths` to the page and checks it against d88cut on them joined.
// `fed`, when given, is what the page is fed in their place: ZIPs of them.
// `infos`, when given, are d88info's reports that the page's images must
// give, one for each: whole for one image; for several, what does not
// depend on the pass (d88info makes each image a pass of its own, the page
// one pass of them all).
async function checkAgainstD88cut(paths, fed = paths, infos = null) {
  const native = runD88cut(paths);
  await feed(fed);
  const shown = await page.locator('#console').textContent();
  assert.equal(shown, native.text === '' ? '(nothing)' : native.text, 'lines as d88cut prints them');

  const links = page.locator('#files a.download');
  const offered = {};
  for (let i = 0; i < await links.count(); i += 1) {
    const saved = await download(links.nth(i));
    offered[saved.name] = saved.bytes;
  }
  assert.deepEqual(Object.keys(offered).sort(), Object.keys(native.files).sort(),
      'the page offers exactly the files d88cut writes');
  for (const [name, bytes] of Object.entries(native.files)) {
    assert.ok(bytes.equals(offered[name]), `${name}: the same bytes as d88cut's`);
  }

  if (Object.keys(native.files).length > 0) {
    const zip = await download(page.locator('#download-all'));
    assert.equal(zip.name, 'd88cut-files.zip');
    const entries = unzipStored(zip.bytes);
    assert.deepEqual(Object.keys(entries).sort(), Object.keys(native.files).sort());
    for (const [name, bytes] of Object.entries(native.files)) {
      assert.ok(bytes.equals(entries[name]), `${name} in the zip: the same bytes as d88cut's`);
    }
    // unzip checks what the reading above does not: the checksums.
    const archive = path.join(scratch, 'check.zip');
    fs.writeFileSync(archive, zip.bytes);
    const tested = spawnSync('unzip', ['-tq', archive], {encoding: 'utf8'});
    assert.equal(tested.error, undefined, 'unzip runs');
    assert.equal(tested.status, 0, `unzip finds the archive sound: ${tested.stdout}${tested.stderr}`);
  } else {
    assert.ok(await page.locator('#download-all').isDisabled(), 'nothing to download');
  }

  // Every state is worded from what the report holds: no field it lacks.
  const reportText = await page.locator('#report').innerText();
  assert.ok(!/undefined|NaN|\[object/.test(reportText), `the report shows a missing field: ${reportText}`);

  const report = await pageReport();
  // Images examined together number their disks on from one to the next:
  // the report of one image alone is d88info's.
  assert.equal(report.images.length, infos === null ? paths.length : infos.length);
  if (infos !== null) {
    const ofImage = (info) => (infos.length === 1 ? info : {...info, files: undefined,
      disks: info.disks.map((disk) => ({...disk, position: undefined, passedOverFor: undefined,
        takenAs: undefined}))});
    report.images.forEach((image, index) => assert.deepEqual(ofImage(image.report.info),
        ofImage(infos[index]), `image ${index + 1}'s report is d88info's`));
  } else if (paths.length === 1) {
    assert.deepEqual(report.images[0].report.info, d88infoJson(paths[0]),
        'the report is d88info\'s');
  }
  for (const image of report.images) {
    assert.ok(image.bytesRead <= image.size, `${image.name}: ${image.bytesRead} bytes read of ` +
        `${image.size}`);
  }
  // The download of a file with marked sectors says so, and only that one.
  const rows = await page.locator('#files tbody tr').evaluateAll((found) => found.map((row) => ({
    name: row.querySelector('th').textContent,
    marked: row.querySelector('a.download.marked') !== null,
  })));
  for (const [index, file] of report.pass.files.entries()) {
    assert.equal(rows[index].name, file.name);
    assert.equal(rows[index].marked, (file.marks || []).length > 0, `${file.name}'s download`);
  }
  return {native, report};
}

// --- the cases ------------------------------------------------------------------------------

before(async () => {
  fs.mkdirSync(images);
  fs.mkdirSync(artifacts, {recursive: true});
  execFileSync(imageWriter, [images]);
  server = await serve();
  browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    // Chromium's sandbox cannot start as root, and only there.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic'],
  });
  const context = await browser.newContext({acceptDownloads: true});
  context.on('request', (request) => pageRequests.push(request.url()));
  page = await openPage(context);
  // From here on nothing may be fetched: the network is taken away, and
  // every request the browser makes or the server sees is recorded.
  pageRequests = [];
  serverRequests = [];
  await context.setOffline(true);
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

describe('the page cuts as d88cut does', () => {
  const peer = ['set', 'mixed'];
  for (const name of peer) {
    test(`peer fixture ${name}.d88`, {skip: !fs.existsSync(path.join(fixtures, `${name}.d88`))},
        async () => {
          const {native} = await checkAgainstD88cut([path.join(fixtures, `${name}.d88`)]);
          assert.equal(native.text, sjis.decode(fs.readFileSync(path.join(fixtures, `${name}.stdout`))));
          for (const file of kSetFiles) {
            assert.ok(native.files[file].equals(fs.readFileSync(path.join(fixtures, 'expected', file))));
          }
          if (name === 'set') {
            await page.screenshot({path: path.join(artifacts, 'report.png'), fullPage: true});
          }
        });
  }

  const cases = ['any-order.d88', 'second-program.d88', 'missing-first-sector.d88',
    'broken-midway.d88'];
  for (const name of cases) {
    test(`image ${name}`, async () => {
      await checkAgainstD88cut([path.join(images, name)]);
    });
  }

  test('a set spread over two images is cut as if they were joined', async () => {
    const {native} = await checkAgainstD88cut(
        [path.join(images, 'program-only.d88'), path.join(images, 'campaign-and-map.d88')]);
    assert.deepEqual(Object.keys(native.files).sort(), [...kSetFiles].sort());
    const joined = await page.locator('#joined').textContent();
    assert.match(joined, /as if they were joined/);
    assert.match(joined, /complete only across them/);
    await page.screenshot({path: path.join(artifacts, 'report-joined.png'), fullPage: true});
  });

  // Where cat would not give the same: the page says so.
  test('an image with bytes after its last disk, joined, is named', async () => {
    const tail = path.join(scratch, 'with-tail.d88');
    fs.writeFileSync(tail, Buffer.concat([fs.readFileSync(path.join(images, 'program-only.d88')),
      Buffer.alloc(100, 0x5A)]));
    await feed([tail, path.join(images, 'campaign-and-map.d88')]);
    assert.match(await page.locator('#joined').textContent(),
        /But with-tail\.d88 has bytes after the last disk/);
    await feed([path.join(images, 'program-only.d88'), path.join(images, 'campaign-and-map.d88')]);
    assert.doesNotMatch(await page.locator('#joined').textContent(), /bytes after/);
  });

  test('more disks than d88cut examines in one file, joined, are told', async () => {
    await feed([path.join(images, 'large.d88'), path.join(images, 'any-order.d88')]);
    assert.match(await page.locator('#joined').textContent(),
        /hold 69 disks: in one file d88cut would look at the first 64 only/);
    // The large image ends where its 64th disk does.
    assert.doesNotMatch(await page.locator('#joined').textContent(), /bytes after/);
  });
});

// The peer fixture of a set dumped from damaged disks: every mark its
// README lists, on the file it lands in. The marks come with d88info's
// JSON; an older d88info has none to show.
describe('marked sectors', () => {
  const damaged = path.join(fixtures, 'damaged', 'damaged.d88');
  const kMarks = {
    DRIVER: [[52, 2, 0x10, true]],
    MUS00: [[52, 9, 0xB0, false]],
    MUS01: [[53, 10, 0xB0, false]],
    MUS02: [[14, 6, 0x10, true], [14, 11, 0xB0, false]],
    MUS03: [[15, 3, 0xB0, true]],
  };
  const present = fs.existsSync(damaged);
  const marked = present && d88infoJson(damaged).files.every((file) => Array.isArray(file.marks));
  test('peer fixture damaged.d88: each mark shown on its file', {
    skip: !present ? 'no peer fixture' : !marked && 'd88info --json gives no marks',
  }, async () => {
    const {native, report} = await checkAgainstD88cut([damaged]);
    assert.equal(native.text, sjis.decode(fs.readFileSync(path.join(fixtures, 'damaged', 'damaged.stdout'))));
    for (const file of kSetFiles) {
      assert.ok(native.files[file].equals(fs.readFileSync(path.join(fixtures, 'damaged', 'expected', file))));
    }
    for (const [index, file] of report.pass.files.entries()) {
      const expected = kMarks[file.name];
      assert.deepEqual(file.marks.map((mark) => [mark.track, mark.r, mark.status, mark.deleted]),
          expected, `${file.name}'s marks`);
      const shown = await page.locator(`#files tbody tr:nth-child(${index + 1}) ul.marks li`)
          .allTextContents();
      assert.equal(shown.length, expected.length);
      for (const [at, [track, r]] of expected.entries()) {
        const mark = file.marks[at];
        assert.equal(shown[at], `track ${track} (C ${mark.c}, H ${mark.h}), R ${r}, N 1: ` +
            mark.meaning);
        // Each detail of the mark once.
        const details = mark.meaning.split('; ');
        assert.equal(new Set(details).size, details.length, shown[at]);
        assert.ok((shown[at].match(/deleted/g) || []).length <= 1, shown[at]);
      }
      assert.equal(await page.locator(`#files tbody tr:nth-child(${index + 1}) a.download`)
          .textContent(), `Download ${file.name}, with ${expected.length} marked sector` +
          `${expected.length === 1 ? '' : 's'}`);
    }
    // The first of two copies of MUS01's R10 is taken; the second is clean.
    assert.equal(await page.locator('#files tbody tr:nth-child(3) ul.marks li').textContent(),
        'track 53 (C 26, H 1), R 10, N 1: CRC error in the data field; 2 records with this ID ' +
        'on the track, the first taken; copy 2 has a clean status');
    // MUS03's R3 is a deleted record with a CRC error: said once.
    assert.equal(await page.locator('#files tbody tr:nth-child(5) ul.marks li').textContent(),
        'track 15 (C 7, H 1), R 3, N 1: CRC error in the data field; deleted-data flag set');
    assert.equal(await page.locator('#marks-summary').textContent(), '5 files carry 6 marked ' +
        'sectors: the bytes of those sectors are what the dumping drive read, and may be wrong.');
    // Said once for the six marks of five files, not once a file.
    assert.equal((await page.locator('#report').innerText()).match(/may be wrong/g).length, 1);
    assert.match(await page.locator('#status').textContent(), /MUS01 \(marked sectors\)/);
    assert.equal(await page.locator('#download-all').textContent(),
        'Download all files (.zip), 5 of them with marked sectors');
    await page.screenshot({path: path.join(artifacts, 'report-damaged.png'), fullPage: true});
  });

  test('a clean image shows no marks', async () => {
    await checkAgainstD88cut([path.join(fixtures, 'set.d88')]);
    assert.equal(await page.locator('ul.marks').count(), 0);
    assert.ok(await page.locator('#marks-summary').isHidden());
    assert.equal(await page.locator('#download-all').textContent(), 'Download all files (.zip)');
  });
});

// The set's disks in the other formats of the peer fixtures, each alone:
// the page cuts and reports them as d88cut and d88info do.
describe('the map of each disk', () => {
  const damaged = path.join(fixtures, 'damaged', 'damaged.d88');
  const skip = !fs.existsSync(damaged) && 'no peer fixture';
  const grid = (disk) => page.locator('.disk-map').nth(disk).locator('.map-grid .cell');
  const cellOf = async (disk, track, index) => {
    const cell = page.locator('.disk-map').nth(disk).locator('.map-row')
        .filter({has: page.locator('.map-track', {hasText: new RegExp(`^${track}$`)})})
        .locator('.cell').nth(index);
    return {cell, className: await cell.getAttribute('class'), title: await cell.getAttribute('title')};
  };

  test('damaged.d88: every sector drawn, in its file\'s colour, the marked ones as such', {skip},
      async () => {
        const {report} = await checkAgainstD88cut([damaged]);
        // The report has no maps; each open one is made for its disk as
        // d88info --map makes it.
        assert.ok(report.images[0].report.info.disks.every((disk) => disk.map === undefined));
        const {disks} = d88infoJson(damaged, true);
        for (const [index, disk] of disks.entries()) {
          // The disks the set is taken from are open; all three are here.
          assert.equal(await page.locator('.disk-map').nth(index).evaluate((node) => node.open),
              disk.takenAs !== null);
          // The report's cells: a status letter and a file's mark each.
          const kStatus = {'.': 'good', 'm': 'marked', 'r': 'recovered', 'c': 'combined',
            'x': 'missing'};
          const status = disk.map.tracks.flatMap((track) => Array.from(track.status));
          const files = disk.map.tracks.flatMap((track) => Array.from(track.files));
          assert.equal(await grid(index).count(), status.length);
          const classes = await grid(index).evaluateAll((found) => found.map((cell) => cell.className));
          assert.deepEqual(classes, status.map((letter, at) =>
            `cell file-${files[at] === '-' ? 'none' : kSetFiles[Number(files[at]) - 1]} ` +
            kStatus[letter]));
          assert.deepEqual(await drawnMap(page.locator('.disk-map').nth(index)), disk.map);
        }
        // Each mark of a file is a marked sector of that file on the map.
        const markedOfFiles = (await page.locator('.map-grid .cell.marked:not(.file-none)').count());
        assert.equal(markedOfFiles, report.pass.files.reduce((sum, file) => sum + file.marks.length, 0));
        // Track 52's R9, MUS00's marked sector, third on its track.
        const marked = await cellOf(0, 52, 2);
        assert.equal(marked.className, 'cell file-MUS00 marked');
        assert.equal(marked.title, 'Track 52 (C 26, H 0), R 9, N 1: marked: its bytes are what ' +
            'the dumping drive read, and may be wrong; MUS00.');
        await marked.cell.hover();
        assert.equal(await page.locator('.disk-map').nth(0).locator('.map-caption').textContent(),
            marked.title);
        // Two records of R10 on track 53: the first, taken, is MUS01's.
        assert.equal((await cellOf(0, 53, 3)).title, 'Track 53 (C 26, H 1), R 10, N 1: marked: ' +
            'its bytes are what the dumping drive read, and may be wrong; MUS01.');
        assert.equal((await cellOf(0, 53, 4)).title, 'Track 53 (C 26, H 1), R 10, N 1: marked: ' +
            'its bytes are what the dumping drive read, and may be wrong; no file of the set.');
        assert.equal((await cellOf(0, 0, 0)).title, 'Track 0 (C 0, H 0), R 1, N 1: read well; ' +
            'no file of the set.');
        assert.deepEqual(await page.locator('.disk-map').nth(0).locator('.map-legend .legend-item')
            .allTextContents(), ['DRIVER', 'MUS00', 'MUS01', 'no file of the set', 'marked']);
        await page.screenshot({path: path.join(artifacts, 'map-damaged.png'), fullPage: true});
      });

  test('a sector that a file lacks is drawn as missing', async () => {
    await checkAgainstD88cut([path.join(images, 'missing-first-sector.d88')]);
    const missing = page.locator('.map-grid .cell.missing');
    assert.equal(await missing.count(), 1);
    assert.equal(await missing.getAttribute('class'), 'cell file-MUS00 missing');
    assert.equal(await missing.getAttribute('title'), 'Track 52 (C 26, H 0), R 5, N 1: missing: ' +
        'the file needs it, and the track lacks it; MUS00.');
    assert.ok((await page.locator('.disk-map .map-legend').last().textContent()).includes('missing'));
  });

  test('a closed map is drawn once opened', async () => {
    await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
    const open = await page.locator('.disk-map').evaluateAll((maps) => maps.map((map) => map.open));
    const closed = page.locator('.disk-map').nth(open.indexOf(false));
    assert.equal(await closed.locator('.cell').count(), 0);
    await closed.locator('summary').click();
    await closed.locator('.map-grid .cell').first().waitFor();
  });

  // Each map opened after the report is made then, for its own disk of
  // its own image, as d88info --json --map gives it, and counted in its
  // summary: the disks of a second image too, whose files the pass cuts
  // from it, numbered on from the first.
  test('a map opened after the report is d88info\'s map of that disk', async () => {
    const first = path.join(images, 'program-only.d88');
    const second = path.join(images, 'campaign-and-map.d88');
    await feed([first, second]);
    const expected = [first, second].flatMap((image) => d88infoJson(image, true).disks);
    const maps = page.locator('.disk-map');
    assert.equal(await maps.count(), expected.length);
    for (let index = expected.length - 1; index >= 0; index -= 1) {
      const details = maps.nth(index);
      if (!(await details.evaluate((node) => node.open))) {
        assert.equal(await details.locator('summary').textContent(), `Map of disk ${index + 1}`);
        await details.locator('summary').click();
        await mapsMade();
      }
      const {map} = expected[index];
      assert.deepEqual(await drawnMap(details), map, `disk ${index + 1}`);
      const sectors = map.tracks.reduce((sum, track) => sum + track.status.length, 0);
      assert.equal(await details.locator('summary').textContent(),
          `Map of disk ${index + 1}: ${map.tracks.length} track${map.tracks.length === 1 ? '' : 's'}` +
          `, ${sectors.toLocaleString('en')} sector${sectors === 1 ? '' : 's'}`);
    }
  });
});

describe('the images as one D88', () => {
  const d88join = path.join(path.dirname(d88cut), 'd88join');
  const formats = path.join(fixtures, 'formats');
  const skip = !fs.existsSync(path.join(formats, 'campaign.hfe')) && 'no fixtures';
  // d88join OUT INPUTS... (d88join --merge OUT INPUTS... where `merge`) run
  // beside the inputs, which it names by their bare names.
  const runD88join = (inputs, merge = false) => {
    const dir = fs.mkdtempSync(path.join(scratch, merge ? 'merge-' : 'join-'));
    for (const input of inputs) {
      fs.copyFileSync(input, path.join(dir, path.basename(input)));
    }
    const run = spawnSync(d88join, [...(merge ? ['--merge'] : []), 'out.d88',
      ...inputs.map((input) => path.basename(input))], {cwd: dir, encoding: 'utf8'});
    const out = path.join(dir, 'out.d88');
    return {status: run.status, stderr: run.stderr,
      bytes: fs.existsSync(out) ? fs.readFileSync(out) : null};
  };
  const joinedLine = () => page.locator('#join-line').textContent();
  // The line shown once the page has tried to join or merge what it was fed.
  const lineAfterJoining = async () => {
    await page.locator('#download-joined').click();
    await page.waitForFunction(() => document.getElementById('join-line').textContent !== 'Joining…');
    return joinedLine();
  };

  test('images of three formats give the D88 that d88join writes of them', {skip}, async () => {
    const inputs = ['program.2d', 'campaign.hfe', 'map.2d'].map((name) => path.join(formats, name));
    const native = runD88join(inputs);
    assert.equal(native.status, 0, native.stderr);
    await feed(inputs);
    const joined = await download(page.locator('#download-joined'));
    assert.equal(joined.name, 'd88cut-joined.d88');
    assert.ok(joined.bytes.equals(native.bytes), 'the bytes d88join writes');
    assert.equal(await joinedLine(), 'Joined: the disks of 3 images in one D88 of ' +
        `${native.bytes.length.toLocaleString('en')} bytes, as d88join writes it.`);
    // The one file is the set, as the three were.
    const file = path.join(scratch, 'joined.d88');
    fs.writeFileSync(file, joined.bytes);
    const {native: cut} = await checkAgainstD88cut([file]);
    for (const name of kSetFiles) {
      assert.ok(cut.files[name].equals(fs.readFileSync(path.join(fixtures, 'expected', name))), name);
    }
    // One image alone is offered as it is.
    assert.ok(await page.locator('#download-joined').isHidden());
  });

  const runMerge = (inputs) => runD88join(inputs, true);

  test('reads of one disk are merged, as d88join --merge merges them', {skip}, async () => {
    const scp = path.join(scratch, 'program.scp');
    fs.writeFileSync(scp, execFileSync('gzip', ['-dc', path.join(formats, 'program.scp.gz')],
        {maxBuffer: 1 << 30}));
    const inputs = [scp, path.join(formats, 'program.hfe')];
    const native = runMerge(inputs);
    assert.equal(native.status, 0, native.stderr);
    await feed(inputs);
    assert.equal(await page.locator('#download-joined').textContent(),
        'Download the reads merged as one D88');
    const merged = await download(page.locator('#download-joined'));
    assert.ok(merged.bytes.equals(native.bytes), 'the bytes d88join --merge writes');
    assert.equal(await joinedLine(), 'Merged: the 2 images, reads of the same 1 disk, in one D88 ' +
        `of ${native.bytes.length.toLocaleString('en')} bytes, as d88join --merge writes it.`);
  });

  test('a KryoFlux dump, zipped, joins and merges as d88join takes it', {skip}, async () => {
    const archive = path.join(formats, 'program-kf.zip');
    // A read with a sector no revolution read well: the dump's read of it
    // is what the merge takes.
    const damaged = path.join(scratch, 'program-damaged.scp');
    fs.writeFileSync(damaged, execFileSync('gzip', ['-dc',
      path.join(formats, 'program-damaged.scp.gz')], {maxBuffer: 1 << 30}));
    const inputs = [damaged, archive];
    const merged = runMerge(inputs);
    assert.equal(merged.status, 0, merged.stderr);
    await feed(inputs);
    assert.ok((await download(page.locator('#download-joined'))).bytes.equals(merged.bytes),
        'the bytes d88join --merge writes');
    const joinedInputs = [archive, path.join(formats, 'campaign.hfe')];
    const joined = runD88join(joinedInputs);
    assert.equal(joined.status, 0, joined.stderr);
    await feed(joinedInputs);
    assert.ok((await download(page.locator('#download-joined'))).bytes.equals(joined.bytes),
        'the bytes d88join writes');
  });

  test('reads that differ are not merged, for d88join --merge\'s reason', {skip}, async () => {
    const other = path.join(scratch, 'other.2d');
    const bytes = fs.readFileSync(path.join(formats, 'program.2d'));
    bytes[52 * 16 * 256 + 100] ^= 0xFF;
    fs.writeFileSync(other, bytes);
    const inputs = [path.join(formats, 'program.2d'), other];
    const native = runMerge(inputs);
    assert.equal(native.status, 1);
    await feed(inputs);
    assert.equal(await lineAfterJoining(), `Not merged: ${native.stderr.replace(/^d88join: /, '').trim()}.`);
  });

  test('an image d88join refuses is refused for the same reason', {skip}, async () => {
    const inputs = [path.join(formats, 'program.2d'), path.join(images, 'cut-short.d88')];
    const native = runD88join(inputs);
    assert.equal(native.status, 1);
    await feed(inputs);
    assert.equal(await lineAfterJoining(), `Not joined: ${native.stderr.replace(/^d88join: /, '').trim()}.`);
    assert.ok(await page.locator('#join-line.problem').isVisible());
  });
});

describe('other image formats', () => {
  const formats = path.join(fixtures, 'formats');
  const present = fs.existsSync(path.join(formats, 'program.hfe'));
  // A fixture of formats/, decompressed into the scratch folder where it
  // is kept gzip-compressed.
  const fixture = (name) => {
    if (fs.existsSync(path.join(formats, name))) {
      return path.join(formats, name);
    }
    const out = path.join(scratch, name);
    if (!fs.existsSync(out)) {
      const fd = fs.openSync(out, 'w');
      const run = spawnSync('gzip', ['-dc', path.join(formats, `${name}.gz`)],
          {stdio: ['ignore', fd, 'inherit']});
      fs.closeSync(fd);
      assert.equal(run.status, 0, `gzip -dc ${name}.gz`);
    }
    return out;
  };
  const table = [
    {name: 'program.hfe', format: 'HFE', facts: /^[\d,]+ bytes · HFE image · 1 revolution of 200\.\d\d ms, 2\d\d\.\d kbit\/s · 1 disk · /},
    {name: 'map.2d', format: 'raw', facts: /^327,680 bytes · raw image · 1 disk · /},
    {name: 'campaign.scp', format: 'SCP', facts: /^12,247,300 bytes · SCP image · 2 revolutions of 200\.\d\d ms, 2\d\d\.\d kbit\/s · 1 disk · /},
  ];
  for (const {name, format, facts} of table) {
    test(`${name} is cut and reported as d88cut and d88info do`, {skip: !present && 'no fixtures'},
        async () => {
          const {native, report} = await checkAgainstD88cut([fixture(name)]);
          assert.ok(Object.keys(native.files).length > 0);
          assert.equal(report.images[0].report.info.format, format);
          assert.match(await page.locator('.image .facts').textContent(), facts);
        });
  }

  test('program-damaged.scp: the sector no revolution read well is marked on MUS01',
      {skip: !present && 'no fixtures'}, async () => {
        await checkAgainstD88cut([fixture('program-damaged.scp')]);
        assert.equal(await page.locator('#files tbody tr:nth-child(2) ul.marks li').count(), 0);
        assert.deepEqual(await page.locator('#files tbody tr:nth-child(3) ul.marks li')
            .allTextContents(), ['track 53 (C 26, H 1), R 10, N 1: CRC error in the data field; ' +
            'no good read in 2 revolutions']);
        assert.match(await page.locator('.image .notes').textContent(),
            /Disk 1: 1 sector recovered from a later revolution\./);
        // On the map, that sector is drawn as recovered, and the one no revolution read well
        // as marked.
        assert.equal(await page.locator('.map-grid .cell.recovered').count(), 1);
        assert.equal(await page.locator('.map-grid .cell.file-MUS01.marked').count(), 1);
      });

  test('an SCP cut short gives its whole tracks, and names the rest missing',
      {skip: !present && 'no fixtures'}, async () => {
        const cut = path.join(scratch, 'cut.scp');
        // Inside the last track's flux: the tracks before it are whole.
        const whole = fs.readFileSync(fixture('program.scp'));
        const last = whole.readUInt32LE(0x10 + 4 * 79);
        fs.writeFileSync(cut, whole.subarray(0, last + 5000));
        await checkAgainstD88cut([cut]);
        assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
          'The SCP image is cut short: d88cut reads its whole tracks alone.',
          `Track 79 missing: the file ends at byte ${last + 5000}.`]);
      });

  test('an SCP with no whole track cannot be read, and the page goes on',
      {skip: !present && 'no fixtures'}, async () => {
        const cut = path.join(scratch, 'cut.scp');
        // Between the header and the first track's flux.
        const whole = fs.readFileSync(fixture('program.scp'));
        fs.writeFileSync(cut, whole.subarray(0, 1000));
        await feed([cut]);
        assert.match(await page.locator('.image .problem').first().textContent(),
            /^This file cannot be opened: broken SCP image: /);
        assert.equal(await page.locator('#console').textContent(), 'ファイルを読み込めません.\n');
        assert.equal(await page.locator('#files a.download').count(), 0);
        await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
      });

  // gzip the page unpacks (see below); 7z and RAR it names by the
  // module's signatures.
  for (const [name, signature, kind] of [['set.7z', [0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C], '7z'],
    ['set.rar', [...Buffer.from('Rar!'), 0x1A, 0x07, 0x01, 0x00], 'RAR']]) {
    test(`an archive (${kind}) is named, and nothing of it read as a disk`, async () => {
      const archive = path.join(scratch, name);
      fs.writeFileSync(archive, Buffer.concat([Buffer.from(signature), Buffer.alloc(4096, 0x5A)]));
      await feedArchiveAsIs(archive);
      assert.deepEqual(await page.locator('.image .problem').allTextContents(),
          [`This is a ${kind} archive: unpack it and give the images inside.`]);
      assert.equal(await page.locator('.image table').count(), 0);
    });
  }

  test('a format only named is told to be converted', async () => {
    const dsk = path.join(scratch, 'game.dsk');
    const bytes = Buffer.alloc(5000);
    bytes.write('EXTENDED CPC DSK File\r\nDisk-Info\r\n', 'latin1');
    fs.writeFileSync(dsk, bytes);
    await feed([dsk]);
    assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
      'This file\'s format is Extended CPC DSK: not a format these tools read; convert it to ' +
          'D88, SCP, HFE or ImageDisk.']);
    assert.equal(await page.locator('#console').textContent(), 'ファイルを読み込めません.\n');
    assert.equal(await page.locator('#files a.download').count(), 0);
  });
});

// A ZIP the page can unpack is replaced by its files, in place; one it
// cannot is examined as it is, with a line saying why.
describe('ZIP archives', () => {
  const present = fs.existsSync(path.join(fixtures, 'set.d88'));
  const dir = path.join(scratch, 'zips');
  const disks = path.join(dir, 'disks');
  const [program, campaign, map] = ['program.d88', 'campaign.d88', 'map.d88']
      .map((name) => path.join(disks, name));
  // set.d88's three disks, each in a file of its own, cut where d88info
  // says each disk starts; and a text file beside them.
  before(() => {
    if (!present) {
      return;
    }
    fs.mkdirSync(disks, {recursive: true});
    const set = fs.readFileSync(path.join(fixtures, 'set.d88'));
    const {disks: found} = d88infoJson(path.join(fixtures, 'set.d88'));
    assert.equal(found.length, 3);
    for (const [index, file] of [program, campaign, map].entries()) {
      fs.writeFileSync(file, set.subarray(found[index].offset, found[index].offset + found[index].size));
    }
    fs.writeFileSync(path.join(disks, 'README.txt'), 'Three disks of the set, dumped.\n');
  });
  // zip run in `dir` on the entries named, in that order.
  const zip = (name, options, entries) => {
    const archive = path.join(dir, name);
    fs.rmSync(archive, {force: true});
    const run = spawnSync('zip', ['-q', ...options, archive, ...entries], {cwd: dir, encoding: 'utf8'});
    assert.equal(run.status, 0, `zip ${name}: ${run.stderr}`);
    return archive;
  };
  const entries = (...names) => names.map((name) => `disks/${name}`);
  const headings = () => page.locator('.image h3').allTextContents();
  const archiveLines = () => page.locator('#archives li').allTextContents();
  const skip = !present && 'no peer fixture';

  for (const [how, options, method] of [['deflated', [], 8], ['stored', ['-0'], 0]]) {
    test(`the three disks, ${how}, give set.d88's five files`, {skip}, async () => {
      const archive = zip(`set-${how}.zip`, options,
          ['disks/', ...entries('program.d88', 'campaign.d88', 'map.d88')]);
      const bytes = fs.readFileSync(archive);
      // The second entry's method, past the folder's local header.
      assert.equal(bytes.readUInt16LE(30 + bytes.readUInt16LE(26) + bytes.readUInt16LE(28) + 8),
          method);
      const {native} = await checkAgainstD88cut([program, campaign, map], [archive]);
      for (const file of kSetFiles) {
        assert.ok(native.files[file].equals(fs.readFileSync(path.join(fixtures, 'expected', file))),
            file);
      }
      assert.deepEqual(await headings(), [`Image 1: set-${how}.zip: disks/program.d88`,
        `Image 2: set-${how}.zip: disks/campaign.d88`, `Image 3: set-${how}.zip: disks/map.d88`]);
      assert.deepEqual(await archiveLines(), [`set-${how}.zip: a ZIP archive of 4 entries, ` +
          'unpacked here; taken as images: disks/program.d88, disks/campaign.d88, ' +
          'disks/map.d88 (1 folder skipped).']);
      assert.equal(await page.locator('.image .problem').count(), 0);
      assert.equal(await page.locator('#chosen').textContent(), `Shown: set-${how}.zip: ` +
          `disks/program.d88, set-${how}.zip: disks/campaign.d88, set-${how}.zip: disks/map.d88.`);
    });
  }

  test('ZIPs mixed with a plain image are each replaced by their files, in place', {skip},
      async () => {
        const first = zip('map.zip', [], entries('map.d88'));
        const last = zip('program.zip', [], entries('program.d88'));
        await checkAgainstD88cut([map, campaign, program], [first, campaign, last]);
        assert.deepEqual(await headings(), ['Image 1: map.zip: disks/map.d88',
          'Image 2: campaign.d88', 'Image 3: program.zip: disks/program.d88']);
        assert.equal((await archiveLines()).length, 2);
        assert.equal(await page.locator('.image .problem').count(), 0);
        // Alone, each unpacked image reports as d88info reports it.
        await checkAgainstD88cut([map], [first]);
        await checkAgainstD88cut([program], [last]);
        assert.deepEqual(await archiveLines(), ['program.zip: a ZIP archive of 1 entry, ' +
            'unpacked here; taken as images: disks/program.d88.']);
        // A plain image alone again: no line about archives is left.
        await checkAgainstD88cut([program]);
        assert.ok(await page.locator('#archives').isHidden());
      });

  test('a README.txt inside is listed as skipped, never a problem or a warning', {skip},
      async () => {
        // Between the disks, so that a readme examined would number the disks after it on.
        const archive = zip('with-readme.zip', [],
            entries('program.d88', 'README.txt', 'campaign.d88', 'map.d88'));
        await checkAgainstD88cut([program, campaign, map], [archive]);
        assert.deepEqual(await archiveLines(), ['with-readme.zip: a ZIP archive of 4 entries, ' +
            'unpacked here; taken as images: disks/program.d88, disks/campaign.d88, ' +
            'disks/map.d88; skipped, being no image: disks/README.txt.']);
        assert.deepEqual(await headings(), ['Image 1: with-readme.zip: disks/program.d88',
          'Image 2: with-readme.zip: disks/campaign.d88', 'Image 3: with-readme.zip: disks/map.d88']);
        assert.equal(await page.locator('.problem:visible, .warning:visible').count(), 0);
        assert.equal(await page.locator('#status').textContent(), 'Done: 5 files of 5 to download.');
        assert.deepEqual(await page.locator('#files tbody td:nth-child(2)').allTextContents(),
            ['disk 1 (image 1)', 'disk 1 (image 1)', 'disk 1 (image 1)', 'disk 2 (image 2)',
              'disk 3 (image 3)']);
        // An empty file is no image either; alone, they leave nothing to examine.
        fs.writeFileSync(path.join(disks, 'EMPTY'), '');
        await feed([zip('readme.zip', [], entries('README.txt', 'EMPTY'))]);
        assert.deepEqual(await archiveLines(), ['readme.zip: a ZIP archive of 2 entries, ' +
            'unpacked here; no image in it; skipped, being no image: disks/README.txt, ' +
            'disks/EMPTY.']);
        assert.equal(await page.locator('.image').count(), 0);
      });

  // A ZIP of stored entries built here, byte for byte: each entry's name
  // as the bytes stored, and the central directory's extra field.
  const storedZip = (name, entries) => {
    const parts = [];
    const central = [];
    let offset = 0;
    for (const {name: entryName, data, extra = Buffer.alloc(0)} of entries) {
      const crc = zlib.crc32(data);
      const local = Buffer.alloc(30);
      local.writeUInt32LE(0x04034B50, 0);
      local.writeUInt16LE(10, 4);
      local.writeUInt32LE(crc, 14);
      local.writeUInt32LE(data.length, 18);
      local.writeUInt32LE(data.length, 22);
      local.writeUInt16LE(entryName.length, 26);
      const header = Buffer.alloc(46);
      header.writeUInt32LE(0x02014B50, 0);
      header.writeUInt16LE(10, 4);
      header.writeUInt16LE(10, 6);
      header.writeUInt32LE(crc, 16);
      header.writeUInt32LE(data.length, 20);
      header.writeUInt32LE(data.length, 24);
      header.writeUInt16LE(entryName.length, 28);
      header.writeUInt16LE(extra.length, 30);
      header.writeUInt32LE(offset, 42);
      parts.push(local, entryName, data);
      central.push(header, entryName, extra);
      offset += 30 + entryName.length + data.length;
    }
    const directory = Buffer.concat(central);
    const end = Buffer.alloc(22);
    end.writeUInt32LE(0x06054B50, 0);
    end.writeUInt16LE(entries.length, 8);
    end.writeUInt16LE(entries.length, 10);
    end.writeUInt32LE(directory.length, 12);
    end.writeUInt32LE(offset, 16);
    const archive = path.join(dir, name);
    fs.writeFileSync(archive, Buffer.concat([...parts, directory, end]));
    return archive;
  };
  const bytesOf = (file) => fs.readFileSync(file);

  test('entries named ".", "..", "a/.." or nothing are examined by names of their own', {skip},
      async () => {
        const archive = storedZip('odd\x1B.zip', [
          {name: Buffer.from('.'), data: bytesOf(program)},
          {name: Buffer.from('a/..'), data: bytesOf(campaign)},
          {name: Buffer.from(''), data: bytesOf(map)},
          {name: Buffer.from('..'), data: bytesOf(program)},
        ]);
        await checkAgainstD88cut([program, campaign, map, program], [archive]);
        assert.deepEqual(await headings(), ['Image 1: odd\\x1B.zip: .',
          'Image 2: odd\\x1B.zip: a/..', 'Image 3: odd\\x1B.zip: ', 'Image 4: odd\\x1B.zip: ..']);
        assert.equal(await page.locator('.image .problem').count(), 0);
        assert.deepEqual(await archiveLines(), ['odd\\x1B.zip: a ZIP archive of 4 entries, ' +
            'unpacked here; taken as images: ., a/.., , ...']);
      });

  test('names without the UTF-8 flag: the Unicode path field, then UTF-8, then Shift_JIS',
      {skip}, async () => {
        // The field's name stands where its CRC-32 is that of the name stored.
        const unicodePath = (name, standsFor) => {
          const field = Buffer.alloc(9);
          field.writeUInt16LE(0x7075, 0);
          field.writeUInt16LE(5 + Buffer.byteLength(name), 2);
          field[4] = 1;
          field.writeUInt32LE(zlib.crc32(standsFor), 5);
          return Buffer.concat([field, Buffer.from(name)]);
        };
        // マップ.d88 in Shift_JIS.
        const sjisName = Buffer.from([0x83, 0x7D, 0x83, 0x62, 0x83, 0x76, ...Buffer.from('.d88')]);
        const archive = storedZip('names.zip', [
          {name: Buffer.from('?????.d88'), data: bytesOf(program),
            extra: unicodePath('プログラム.d88', Buffer.from('?????.d88'))},
          {name: Buffer.from('disk2.d88'), data: bytesOf(campaign),
            extra: unicodePath('古い名前.d88', Buffer.from('old.d88'))},
          {name: sjisName, data: bytesOf(map)},
        ]);
        await checkAgainstD88cut([program, campaign, map], [archive]);
        assert.deepEqual(await headings(), ['Image 1: names.zip: プログラム.d88',
          'Image 2: names.zip: disk2.d88', 'Image 3: names.zip: マップ.d88']);
        // zip on Linux: UTF-8 bytes, no flag.
        const named = path.join(dir, 'プログラム.d88');
        fs.copyFileSync(program, named);
        const made = zip('utf8.zip', [], ['プログラム.d88']);
        const stored = bytesOf(made);
        assert.equal(stored.readUInt16LE(6) & 0x0800, 0, 'zip sets no UTF-8 flag');
        await checkAgainstD88cut([named], [made]);
        assert.deepEqual(await headings(), ['Image 1: utf8.zip: プログラム.d88']);
      });

  test('the first 64 files of an archive are taken, and the rest summed up', {skip}, async () => {
    const notes = Array.from({length: 66}, (unused, index) =>
      ({name: Buffer.from(`notes-${index + 1}.txt`), data: Buffer.from('sums\n')}));
    const archive = storedZip('many.zip', [{name: Buffer.from('program.d88'), data: bytesOf(program)},
      {name: Buffer.from('campaign.d88'), data: bytesOf(campaign)},
      {name: Buffer.from('map.d88'), data: bytesOf(map)}, ...notes]);
    await checkAgainstD88cut([program, campaign, map], [archive]);
    const [line] = await archiveLines();
    assert.ok(line.startsWith('many.zip: a ZIP archive of 69 entries, unpacked here; taken as ' +
        'images: program.d88, campaign.d88, map.d88; skipped, being no image: notes-1.txt, '), line);
    assert.ok(line.endsWith(', notes-61.txt; 5 more files not taken: the page takes the first 64 ' +
        'files of an archive.'), line);
  });

  test('an incomplete set says which disks are missing, and that their images can be added',
      {skip}, async () => {
        await checkAgainstD88cut([program]);
        assert.equal(await page.locator('#missing').textContent(), 'The set is not complete: ' +
            'no image gave the campaign disk (MUS02) and the map collection campaign ' +
            'disk (MUS03). If you have their images, add them: choose or drop them ' +
            'together with the images above, and the set is cut from all of them.');
        await checkAgainstD88cut([program, map]);
        assert.equal(await page.locator('#missing').textContent(), 'The set is not complete: ' +
            'no image gave the campaign disk (MUS02). If you have its image, add it: ' +
            'choose or drop it together with the images above, and the set is cut from all of them.');
        await checkAgainstD88cut([program, campaign, map]);
        assert.ok(await page.locator('#missing').isHidden());
      });

  // Each archive the page cannot unpack honestly: made by zip, or by
  // changing bytes of one zip made.
  const damage = (name, options, change) => () => {
    const archive = zip(name, options, entries('program.d88', 'campaign.d88'));
    if (change !== undefined) {
      const bytes = fs.readFileSync(archive);
      change(bytes);
      fs.writeFileSync(archive, bytes);
    }
    return archive;
  };
  const centralOf = (bytes, index) => {
    let at = bytes.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
    at = bytes.readUInt32LE(at + 16);
    for (let skipped = 0; skipped < index; skipped += 1) {
      at += 46 + bytes.readUInt16LE(at + 28) + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    }
    return at;
  };
  const leftAsIs = [
    {what: 'an encrypted entry', make: damage('encrypted.zip', ['-e', '-P', 'pw']),
      why: 'entry 1 (disks/program.d88) is encrypted'},
    {what: 'a flipped byte in stored data', make: damage('flipped.zip', ['-0'], (bytes) => {
      bytes[30 + bytes.readUInt16LE(26) + bytes.readUInt16LE(28) + 5000] ^= 0x01;
    }), why: 'entry 1 (disks/program.d88) is damaged: its CRC-32 does not match'},
    {what: 'ZIP64', make: damage('zip64.zip', ['-fz']),
      why: 'it is a ZIP64 archive, which the page does not read'},
    // Data that gives more than it claims, and less.
    ...[[-1, '348,847'], [1, '348,849']].map(([change, claimed]) => ({
      what: `a size that does not match (${change})`,
      make: damage('size.zip', [], (bytes) => {
        const at = centralOf(bytes, 1);
        bytes.writeUInt32LE(bytes.readUInt32LE(at + 24) + change, at + 24);
      }), why: `entry 2 (disks/campaign.d88) does not unpack to the ${claimed} bytes it claims`})),
    // An entry's size as ZIP64 gives it, where the archive's end is not.
    {what: 'a ZIP64 entry', make: damage('zip64-entry.zip', [], (bytes) => {
      bytes.writeUInt32LE(0xFFFFFFFF, centralOf(bytes, 1) + 24);
    }), why: 'entry 2 (disks/campaign.d88) is stored as ZIP64, which the page does not read'},
    {what: 'a stored entry whose two sizes differ', make: damage('stored-size.zip', ['-0'],
        (bytes) => {
          const at = centralOf(bytes, 1);
          bytes.writeUInt32LE(bytes.readUInt32LE(at + 24) - 1, at + 24);
        }), why: 'entry 2 (disks/campaign.d88) is stored, but its two sizes differ'},
    // Claimed only: nothing is unpacked before the sum is known.
    {what: 'more than 512 MiB unpacked', make: damage('large-claim.zip', [], (bytes) => {
      bytes.writeUInt32LE(512 * 1024 * 1024 - 348848 + 1, centralOf(bytes, 0) + 24);
    }), why: 'its files come to more than 512 MiB unpacked'},
    // A size that deflate could not give from so few bytes, and one that
    // would hold more than the page allows itself, refused before unpacking.
    // Deflate gives at most 1,032 bytes a byte, and a little for its blocks.
    ...[[1025, (packed, claimed) => `claims ${claimed} bytes from ${packed} bytes, more than ` +
        'deflate gives: it is damaged, or a bomb'],
    [1024, (packed, claimed) => `does not unpack to the ${claimed} bytes it claims`]]
        .map(([slack, words]) => ({what: `a bomb (${slack})`,
          make: damage('bomb.zip', [], (bytes) => {
            const at = centralOf(bytes, 1);
            bytes.writeUInt32LE(bytes.readUInt32LE(at + 20) * 1032 + slack, at + 24);
          }), why: (bytes) => {
            const packed = bytes.readUInt32LE(centralOf(bytes, 1) + 20);
            return `entry 2 (disks/campaign.d88) ${words(packed.toLocaleString('en'),
                (packed * 1032 + slack).toLocaleString('en'))}`;
          }})),
    {what: 'more than the page may hold', make: damage('costly.zip', [], (bytes) => {
      bytes.writeUInt32LE(400 * 1024 * 1024, centralOf(bytes, 1) + 24);
    }), why: (bytes) => {
      const unpacked = 400 * 1024 * 1024 + bytes.readUInt32LE(centralOf(bytes, 0) + 24);
      const mib = (count) => Math.ceil(count / 1024 / 1024).toLocaleString('en');
      return `unpacking it would hold about ${mib(bytes.length + 3 * unpacked)} MiB at once ` +
          `(the archive, and its ${mib(unpacked)} MiB unpacked 3 times over), more than the ` +
          '1,024 MiB the page allows itself';
    }},
    {what: 'an archive larger than 512 MiB', make: () => {
      const archive = path.join(dir, 'large.zip');
      fs.copyFileSync(zip('small.zip', [], entries('program.d88')), archive);
      fs.truncateSync(archive, 512 * 1024 * 1024 + 1);
      return archive;
    }, why: 'it is larger than 512 MiB'},
    {what: 'another method', make: damage('method.zip', [], (bytes) => {
      bytes.writeUInt16LE(12, centralOf(bytes, 0) + 10);
    }), why: 'entry 1 (disks/program.d88) is packed by method 12; the page unpacks stored ' +
        'and deflated entries only'},
    {what: 'no end record', make: damage('cut.zip', [], (bytes) => bytes.fill(0, bytes.length - 22)),
      why: 'no end of central directory record in its last 65,557 bytes'},
    {what: 'a central directory out of the file', make: damage('directory.zip', [], (bytes) => {
      const end = bytes.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
      bytes.writeUInt32LE(bytes.readUInt32LE(end + 16) + 1, end + 16);
    }), why: 'its central directory reaches past its end record'},
    // The second entry's header said to be where the first one's data
    // starts.
    {what: 'an entry\'s header not where it is said', make: damage('local.zip', ['-0'], (bytes) => {
      bytes.writeUInt32LE(30 + bytes.readUInt16LE(26) + bytes.readUInt16LE(28), centralOf(bytes, 1) + 42);
    }), why: 'entry 2 (disks/campaign.d88) is not where the central directory says'},
  ];
  for (const {what, make, why} of leftAsIs) {
    test(`${what}: examined as it is, and the line says why`, {skip}, async () => {
      const archive = make();
      await feedArchiveAsIs(archive);
      const reason = typeof why === 'function' ? why(fs.readFileSync(archive)) : why;
      assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
        'This is a ZIP archive: unpack it and give the images inside.',
        `The page did not unpack this ZIP archive: ${reason}.`]);
      assert.equal(await headings().then((found) => found.length), 1);
      assert.ok(await page.locator('#archives').isHidden());
    });
  }

  test('a folder alone is left as it is', {skip}, async () => {
    const archive = zip('folder.zip', [], ['disks/']);
    await feedArchiveAsIs(archive);
    assert.equal(await page.locator('.image .problem').nth(1).textContent(),
        'The page did not unpack this ZIP archive: it holds no file, only folders.');
  });

  // gzip run on `source` with `options`, written as `name`.
  const gzip = (name, options, source) => {
    const archive = path.join(dir, name);
    fs.writeFileSync(archive, execFileSync('gzip', ['-c', ...options, source]));
    return archive;
  };
  for (const [name, options, shown] of [['program.d88.gz', [], 'program.d88'],
    ['nameless.gz', ['-n'], 'nameless']]) {
    test(`a gzip file (${name}) is the image it holds`, {skip}, async () => {
      const archive = gzip(name, options, program);
      // d88info beside it, on the image by the name the page gives it.
      const named = path.join(dir, shown);
      fs.copyFileSync(program, named);
      await checkAgainstD88cut([named], [archive]);
      assert.deepEqual(await headings(), [`Image 1: ${name}: ${shown}`]);
      assert.deepEqual(await archiveLines(), [`${name}: a gzip file, unpacked here; taken as ` +
          `images: ${shown}.`]);
      assert.equal(await page.locator('.image .problem').count(), 0);
    });
  }

  // The trailer's fields: CRC-32, then the size modulo 2^32.
  const changedGzip = (name, change) => () => {
    const archive = gzip(name, ['-n'], program);
    const bytes = fs.readFileSync(archive);
    change(bytes, bytes.length - 8);
    fs.writeFileSync(archive, bytes);
    return archive;
  };
  const gzipLeftAsIs = [
    {what: 'a wrong CRC-32', make: changedGzip('crc.gz', (bytes, at) => {
      bytes[at] ^= 0x01;
    }), why: () => 'it is damaged: its CRC-32 does not match'},
    ...[[-1, '348,847'], [1, '348,849']].map(([change, claimed]) => ({
      what: `a size that lies (${change})`,
      make: changedGzip('size.gz', (bytes, at) => bytes.writeUInt32LE(bytes.readUInt32LE(at + 4) +
          change, at + 4)),
      why: () => `it does not unpack to the ${claimed} bytes its trailer gives`})),
    // Its deflate data: all but the 10 bytes of a header with no name, and the trailer.
    ...[[1025, (packed, claimed) => `it claims ${claimed} bytes from ${packed} bytes, more than ` +
        'deflate gives: it is damaged, or a bomb'],
    [1024, (packed, claimed) => `it does not unpack to the ${claimed} bytes its trailer gives`]]
        .map(([slack, words]) => ({what: `a bomb (${slack})`,
          make: changedGzip('bomb.gz', (bytes, at) =>
            bytes.writeUInt32LE((bytes.length - 18) * 1032 + slack, at + 4)),
          why: (bytes) => words((bytes.length - 18).toLocaleString('en'),
              ((bytes.length - 18) * 1032 + slack).toLocaleString('en'))})),
    {what: 'more than the page may hold', make: changedGzip('costly.gz', (bytes, at) =>
      bytes.writeUInt32LE(400 * 1024 * 1024, at + 4)),
    why: (bytes) => `unpacking it would hold about ${Math.ceil((bytes.length + 3 * 400 * 1024 * 1024) /
        1024 / 1024).toLocaleString('en')} MiB at once (the archive, and its 400 MiB unpacked 3 ` +
        'times over), more than the 1,024 MiB the page allows itself'},
  ];
  for (const {what, make, why} of gzipLeftAsIs) {
    test(`gzip, ${what}: examined as it is, and the line says why`, {skip}, async () => {
      const archive = make();
      await feedArchiveAsIs(archive);
      assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
        'This is a gzip archive: unpack it and give the images inside.',
        `The page did not unpack this gzip file: ${why(fs.readFileSync(archive))}.`]);
      assert.ok(await page.locator('#archives').isHidden());
    });
  }

  test('an archive inside one is not unpacked, and is named', {skip}, async () => {
    const inner = zip('inner.zip', [], entries('program.d88'));
    const outer = gzip('inner.zip.gz', [], inner);
    await feed([outer]);
    assert.deepEqual(await headings(), ['Image 1: inner.zip.gz: inner.zip']);
    assert.deepEqual(await page.locator('.image .problem').allTextContents(),
        ['This is a ZIP archive: unpack it and give the images inside.']);
    const tar = path.join(dir, 'disks.tar');
    execFileSync('tar', ['-cf', tar, '-C', dir, 'disks/program.d88']);
    const tarGz = gzip('disks.tar.gz', ['-n'], tar);
    await feed([tarGz]);
    assert.deepEqual(await headings(), ['Image 1: disks.tar.gz: disks.tar']);
    assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
      'This is a tar archive, which the page cannot unpack: unpack it and give the images ' +
      'inside (ZIP and gzip the page unpacks itself).']);
  });

  // What the browser cannot unpack is named by its signature.
  for (const [tool, kind] of [['xz', 'an xz-compressed file'], ['bzip2', 'a bzip2-compressed file'],
    ['zstd', 'a Zstandard-compressed file'], ['tar', 'a tar archive']]) {
    test(`${kind} is named`, {skip}, async () => {
      const archive = path.join(dir, `program.${tool}`);
      if (tool === 'tar') {
        execFileSync('tar', ['-cf', archive, '-C', dir, 'disks/program.d88']);
      } else {
        fs.writeFileSync(archive, execFileSync(tool, ['-c', '-q', program]));
      }
      await feed([archive]);
      assert.deepEqual(await page.locator('.image .problem').allTextContents(), [
        `This is ${kind}, which the page cannot unpack: unpack it and give the images inside ` +
        '(ZIP and gzip the page unpacks itself).']);
      assert.equal(await page.locator('.image table').count(), 0);
    });
  }
});

describe('KryoFlux dumps', () => {
  const fixture = path.join(fixtures, 'formats', 'program-kf.zip');
  const skip = !fs.existsSync(fixture) && 'no fixtures';
  const dir = path.join(scratch, 'kryoflux');
  const unpacked = path.join(dir, 'program');
  const trackNames = () => fs.readdirSync(unpacked).filter((name) => name.endsWith('.raw')).sort();
  before(() => {
    if (skip) {
      return;
    }
    fs.mkdirSync(unpacked, {recursive: true});
    const run = spawnSync('unzip', ['-q', fixture], {cwd: unpacked, encoding: 'utf8'});
    assert.equal(run.status, 0, `unzip: ${run.stderr}`);
  });
  // d88info's reports of the files `names` of `folder` given together.
  const infosOf = (folder, names) => JSON.parse(execFileSync(d88info, ['--json', ...names],
      {cwd: folder, encoding: 'utf8', maxBuffer: 1 << 30}));
  // zip run in `folder` on `names`, written as `name` in `dir`.
  const zip = (name, folder, names) => {
    const archive = path.join(dir, name);
    fs.rmSync(archive, {force: true});
    const run = spawnSync('zip', ['-q', archive, ...names], {cwd: folder, encoding: 'utf8'});
    assert.equal(run.status, 0, `zip ${name}: ${run.stderr}`);
    return archive;
  };
  const headings = () => page.locator('.image h3').allTextContents();
  const archiveLines = () => page.locator('#archives li').allTextContents();
  // The dump's map, opened, is d88info's of the same files.
  const checkMap = async (names) => {
    const details = page.locator('.disk-map').first();
    if (!(await details.evaluate((node) => node.open))) {
      await details.locator('summary').click();
      await mapsMade();
    }
    const [info] = JSON.parse(execFileSync(d88info, ['--json', '--map', ...names],
        {cwd: unpacked, encoding: 'utf8', maxBuffer: 1 << 30}));
    assert.deepEqual(await drawnMap(details), info.disks[0].map);
  };
  const kFacts = /^6,138,624 bytes · KryoFlux image · 2 revolutions of 200\.00 ms, 250\.0 kbit\/s · 1 disk · 6,138,624 bytes read \(100\.00 %\)$/;

  test('the fixture ZIP is one image: d88cut\'s files, d88info\'s report', {skip}, async () => {
    const {native} = await checkAgainstD88cut([fixture], [fixture],
        infosOf(unpacked, trackNames()));
    for (const file of ['DRIVER', 'MUS00', 'MUS01']) {
      assert.ok(native.files[file].equals(fs.readFileSync(path.join(fixtures, 'expected', file))),
          file);
    }
    assert.deepEqual(await headings(), ['Image 1: program-kf.zip: program*.raw']);
    assert.deepEqual(await archiveLines(), ['program-kf.zip: a ZIP archive of 80 entries, ' +
        'unpacked here; taken as images: program*.raw.']);
    assert.match(await page.locator('.image .facts').textContent(), kFacts);
    assert.equal(await page.locator('.image .problem').count(), 0);
    assert.ok(await page.locator('#put-files').isEnabled(), 'files can be put back');
    await checkMap(trackNames());
  });

  test('its 80 files chosen together are the same image', {skip}, async () => {
    // In an order of their own: the dump stands where its first file does.
    const names = trackNames().reverse();
    await checkAgainstD88cut([fixture], names.map((name) => path.join(unpacked, name)),
        infosOf(unpacked, names));
    assert.deepEqual(await headings(), ['Image 1: program*.raw']);
    assert.match(await page.locator('.image .facts').textContent(), kFacts);
    assert.equal(await page.locator('#chosen').textContent(), 'Shown: program*.raw.');
    await checkMap(names);
  });

  test('two dumps, one missing a track, and a readme: as d88cut and d88info take them',
      {skip}, async () => {
        // A second dump of the same disk, named copy, without cylinder 07's head 1.
        const both = path.join(dir, 'both');
        fs.mkdirSync(both, {recursive: true});
        const copies = [];
        for (const name of trackNames()) {
          fs.copyFileSync(path.join(unpacked, name), path.join(both, name));
          if (name !== 'program07.1.raw') {
            const copy = name.replace(/^program/, 'copy');
            fs.copyFileSync(path.join(unpacked, name), path.join(both, copy));
            copies.push(copy);
          }
        }
        fs.writeFileSync(path.join(both, 'README.txt'), 'Two reads of the program disk.\n');
        const names = [...trackNames(), ...copies.sort()];
        const infos = infosOf(both, names);
        assert.equal(infos.length, 2);
        assert.equal(infos[1].disks[0].tracks, 79, 'the copy lacks a track');
        const archive = zip('both.zip', both, ['README.txt', ...names]);
        await checkAgainstD88cut([archive], [archive], infos);
        assert.deepEqual(await headings(), ['Image 1: both.zip: program*.raw',
          'Image 2: both.zip: copy*.raw']);
        assert.deepEqual(await archiveLines(), ['both.zip: a ZIP archive of 160 entries, ' +
            'unpacked here; taken as images: program*.raw, copy*.raw; skipped, being no image: ' +
            'README.txt.']);
        // Chosen together, mixed: the same two images, where each dump's first file stood
        // (d88cut on a ZIP of the copy's files then the program's).
        const mixed = copies.flatMap((copy, index) => [copy, trackNames()[index]]);
        mixed.push(...trackNames().slice(copies.length));
        assert.equal(mixed.length, names.length);
        const copyFirst = zip('copy-first.zip', both, [...copies, ...trackNames()]);
        await checkAgainstD88cut([copyFirst], mixed.map((name) => path.join(both, name)),
            infosOf(both, mixed));
        assert.deepEqual(await headings(), ['Image 1: copy*.raw', 'Image 2: program*.raw']);
        assert.ok(await page.locator('#put-files').isDisabled(), 'two images: no put');
      });

  test('a file named as a track of the dump but no stream is an image of its own', {skip},
      async () => {
        const apart = path.join(dir, 'apart');
        fs.mkdirSync(apart, {recursive: true});
        for (const name of trackNames()) {
          fs.copyFileSync(path.join(unpacked, name), path.join(apart, name));
        }
        fs.copyFileSync(path.join(fixtures, 'set.d88'), path.join(apart, 'program40.0.raw'));
        fs.copyFileSync(path.join(fixtures, 'set.d88'), path.join(apart, 'set.d88'));
        const names = ['program40.0.raw', ...trackNames()];
        const infos = infosOf(apart, names);
        assert.deepEqual(infos.map((info) => info.path), ['program40.0.raw', 'program*.raw']);
        // d88cut on a ZIP, where a name alone makes a track file: the D88 named apart.
        const archive = zip('apart.zip', apart, ['set.d88', ...trackNames()]);
        await checkAgainstD88cut([archive], names.map((name) => path.join(apart, name)), infos);
        assert.deepEqual(await headings(), ['Image 1: program40.0.raw', 'Image 2: program*.raw']);
      });

  test('a track file alone is an image of one track, as d88info reads it', {skip}, async () => {
    const track = path.join(unpacked, 'program00.0.raw');
    await checkAgainstD88cut([track], [track], infosOf(unpacked, ['program00.0.raw']));
    assert.deepEqual(await headings(), ['Image 1: program00.0.raw']);
  });
});

describe('the large image', () => {
  test('61 2HD disks then the set: every track walked, each byte read once', async () => {
    const large = path.join(images, 'large.d88');
    const {report} = await checkAgainstD88cut([large]);
    const image = report.images[0];
    assert.equal(image.report.info.disks.length, 64);
    assert.equal(image.readFailures, 0);
    const share = image.bytesRead / image.size;
    fs.writeFileSync(path.join(artifacts, 'large-image-read.txt'),
        `${image.bytesRead} of ${image.size} bytes read (${(100 * share).toFixed(3)} %)\n`);
    console.log(`large image: ${image.bytesRead} of ${image.size} bytes read`);
    // The report walks every track, and the page reads a file of this
    // size whole, once.
    assert.equal(image.bytesRead, image.size);
  });
});

// The page's JSON report is d88info's, image by image: every built image
// (the sparse ones have cases of their own below) and every D88 fixture.
describe('the report is d88info\'s on every image', () => {
  test('each built image and each fixture', async () => {
    const built = fs.readdirSync(images).filter((name) => !/\.txt$|^sparse-|^disk-at-/.test(name) ||
        name === 'text.txt').map((name) => path.join(images, name));
    const fixtureImages = ['set.d88', 'mixed.d88', path.join('damaged', 'damaged.d88')]
        .map((name) => path.join(fixtures, name)).filter((file) => fs.existsSync(file));
    const all = [...built, ...fixtureImages];
    assert.ok(built.length >= 16, `${built.length} built images`);
    for (const image of all) {
      await feed([image]);
      const report = await pageReport();
      assert.deepEqual(report.images[0].report.info, d88infoJson(image), path.basename(image));
    }
  });
});

// Sparse files of 4 GiB and more: the page reads them at 64-bit positions,
// in slices of the file, and reports them as d88info does (a position cut
// to 32 bits would read other bytes).
describe('images past 2 GiB', () => {
  const sparse = process.platform === 'win32' ? [] : ['disk-at-2gib.d88', 'sparse-walk.d88'];
  for (const name of sparse) {
    test(`${name} is read as natively`, async () => {
      const {native, report} = await checkAgainstD88cut([path.join(images, name)]);
      assert.equal(report.images[0].readFailures, 0);
      assert.ok(report.images[0].size > 2 ** 32);
      if (name === 'disk-at-2gib.d88') {
        // The program disk at offset 2^31 - 1 gives its three files.
        assert.deepEqual(Object.keys(native.files).sort(), ['DRIVER', 'MUS00', 'MUS01']);
      }
    });
  }
});

// Each way the page words a disk, a file, a mark or a warning, from the
// report's fields: every branch of that wording has a case here.
describe('what the report shows of disks, files, marks and warnings', () => {
  const column = (table, n) => page.locator(`${table} tbody tr:not(.notes) > :nth-child(${n})`)
      .allTextContents();

  test('a disk warning, a marked identification sector, a repeated ID with no clean copy',
      async () => {
        const {report} = await checkAgainstD88cut([path.join(images, 'notes.d88')]);
        const [program, shared] = report.images[0].report.info.disks;
        assert.deepEqual(program.warnings, []);
        assert.deepEqual(shared.warnings.map((warning) => warning.code),
            ['tracksShareRecords', 'recordPlace']);
        assert.deepEqual(shared.idMarks, []);
        // The notes of each disk, under it: those of a disk with marks and no
        // warning, and of one with warnings and no marks.
        assert.deepEqual(await page.locator('.image tr.notes li').allTextContents(), [
          'Disk 1, its identification sector: track 0 (C 0, H 0), R 4, N 1: CRC error in the ' +
              'data field',
          ...shared.warnings.map((warning) => `Disk 2: ${warning.text}`),
        ]);
        assert.match(shared.warnings[0].text, /^tracks 0-1 have the same entry/);
        assert.deepEqual(await column('.image', 4),
            ['the program disk', 'not of the set (no identification sector)']);
        assert.deepEqual(await page.locator('#files tbody tr:nth-child(2) ul.marks li')
            .allTextContents(), ['track 52 (C 26, H 0), R 9, N 1: CRC error in the data field; ' +
            '2 records with this ID on the track, the first taken; none has a clean status']);
        assert.doesNotMatch(await page.locator('#report').innerText(), /null/);
        // One marked sector in one file: worded in the singular.
        assert.equal(await page.locator('#files tbody tr:nth-child(2) td p.marked-count')
            .textContent(), '1 marked sector:');
        assert.equal(await page.locator('#files tbody tr:nth-child(2) a.download').textContent(),
            'Download MUS00, with 1 marked sector');
        assert.equal(await page.locator('#marks-summary').textContent(), '1 file carries 1 marked ' +
            'sector: the bytes of that sector are what the dumping drive read, and may be wrong.');
        assert.equal(await page.locator('#download-all').textContent(),
            'Download all files (.zip), 1 of them with marked sectors');
      });

  const table = [
    {names: ['any-order.d88'],
      takenAs: ['not of the set', 'the map collection campaign disk', 'not of the set',
        'the campaign disk', 'the program disk'],
      from: ['disk 5', 'disk 5', 'disk 5', 'disk 4', 'disk 2'],
      states: ['complete, 1,280 bytes', 'complete, 4,352 bytes', 'complete, 3,584 bytes',
        'complete, 3,584 bytes', 'complete, 10,752 bytes']},
    {names: ['second-program.d88'],
      takenAs: ['the program disk', 'passed over: the program disk was taken from disk 1',
        'the campaign disk']},
    {names: ['missing-first-sector.d88'],
      from: ['disk 1', 'disk 1', 'disk 1', '—', '—'],
      states: ['complete, 1,280 bytes',
        'not written: the first sector of its run (track 52, R 5) is missing',
        'complete, 3,584 bytes', 'not written: no campaign disk was found',
        'not written: no map collection campaign disk was found']},
    {names: ['short-first-sector.d88'],
      states: ['complete, 1,280 bytes',
        'not written: the first sector of its run (track 52, R 5) is short',
        'complete, 3,584 bytes', 'not written: no campaign disk was found',
        'not written: no map collection campaign disk was found']},
    {names: ['broken-midway.d88'],
      states: ['complete, 1,280 bytes', 'short: its sectors end after 3,072 bytes of 4,352; ' +
          'written with what could be read, zeros after', 'complete, 3,584 bytes',
        'not written: no campaign disk was found', 'complete, 10,752 bytes']},
    // Where the image tells why a run's sector is missing, the state says
    // it as d88info does.
    {names: ['program-cut.d88'],
      states: ['short: its sectors end after 256 bytes of 1,280: the file ends inside track 52, ' +
          'at byte 30000; written with what could be read, zeros after',
      'short: its sectors end after 2,816 bytes of 4,352: the file ends inside track 52, ' +
          'at byte 30000; written with what could be read, zeros after',
      'not written: the first sector of its run (track 53, R 6) is missing: the file ends ' +
          'before track 53',
      'not written: no campaign disk was found',
      'not written: no map collection campaign disk was found']},
    {names: ['cut-short.d88'],
      states: ['complete, 1,280 bytes', 'complete, 4,352 bytes', 'complete, 3,584 bytes',
        'complete, 3,584 bytes', 'short: its sectors end after 8,960 bytes of 10,752: the file ' +
          'ends inside track 17, at byte 100000; written with what could be read, zeros after']},
    {names: ['program-only.d88', 'campaign-and-map.d88'],
      from: ['disk 2 (image 1)', 'disk 2 (image 1)', 'disk 2 (image 1)', 'disk 4 (image 2)',
        'disk 3 (image 2)']},
  ];
  for (const {names, takenAs, from, states} of table) {
    test(`the wording for ${names.join(' + ')}`, async () => {
      await checkAgainstD88cut(names.map((name) => path.join(images, name)));
      if (takenAs !== undefined) {
        assert.deepEqual(await column('.image', 4), takenAs);
      }
      if (from !== undefined) {
        assert.deepEqual(await column('#files', 2), from);
      }
      if (states !== undefined) {
        assert.deepEqual(await column('#files', 3), states);
      }
    });
  }
});

describe('files that give nothing', () => {
  // Whatever its size, a file that is not a D88 image says so first; an
  // image cut short, or one whose indexing stopped, says why.
  const table = [
    {name: 'not-d88.bin', problem: /^This does not look like a D88 image: no disk in it has a track\.$/,
      then: /^Indexing stopped at offset 0: only 687 bytes follow, too few for a disk header\.$/},
    {name: 'empty.d88', problem: /^The file is empty\.$/},
    {name: 'small.bin', problem: /^This does not look like a D88 image/,
      then: /^Indexing stopped at offset 0: only 300 bytes follow/},
    {name: 'text.txt', problem: /^This does not look like a D88 image/,
      then: /^The last disk's size field reaches [\d,]+ bytes past the end of the file\.$/},
    {name: 'f8.bin', problem: /^This does not look like a D88 image/,
      then: /^Indexing stopped at the disk at offset 0: its size field is 0 or 2\^31 and above/},
    {name: 'cut-short.d88', problem: /^The image is cut short: its last disk lacks 19,568 bytes\.$/,
      then: /^The last disk's size field reaches 19,568 bytes past the end of the file\.$/},
  ];
  for (const {name, problem, then} of table) {
    test(`${name} gives a clear line and the page goes on`, async () => {
      await checkAgainstD88cut([path.join(images, name)]);
      const problems = await page.locator('.image .problem').allTextContents();
      assert.match(problems[0], problem);
      // The verdict is d88info's, the first line of its report.
      assert.equal(problems[0].replace(/,/g, '').replace(/^./, (first) => first.toLowerCase()),
          `${d88infoVerdict(path.join(images, name))}.`);
      if (then !== undefined) {
        assert.match(problems[1], then);
      }
      assert.equal(problems.length, then === undefined ? 1 : 2, problems.join(' | '));
      // The status line names the image.
      assert.match(await page.locator('#status').textContent(),
          new RegExp(`A problem with the image ${name.replace('.', '\\.')}`));
      // The next file is cut as usual.
      await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
      assert.equal(await page.locator('.image .problem').count(), 0);
    });
  }
});

describe('what the page says', () => {
  test('disk names read as d88info reads them', async () => {
    const image = path.join(images, 'names.d88');
    await feed([image]);
    const shown = fs.readFileSync(path.join(images, 'names.txt'), 'utf8').split('\n').slice(0, -1);
    const onPage = await page.locator('.image tbody tr:not(.notes) td:nth-child(2)')
        .allTextContents();
    const native = d88infoNames(image);
    assert.deepEqual(onPage, shown, 'the names on the page');
    assert.deepEqual(native, shown, 'the names in d88info\'s report');
    // The page's JSON report gives them as d88info's does.
    await checkAgainstD88cut([image]);
  });

  // The status line names what needs a look: the images and the files.
  const statusTable = [
    {names: ['any-order.d88'], status: /^Done: 5 files of 5 to download\.$/},
    {names: ['broken-midway.d88'],
      status: /^Done: 4 files of 5 to download\. A problem with MUS00 \(short\); MUS02 \(not written, no campaign disk\): see below\.$/},
    {names: ['missing-first-sector.d88'],
      status: /^Done: 2 files of 5 to download\. A problem with MUS00 \(not written\); MUS02 \(not written, no campaign disk\); MUS03 \(not written, no map collection campaign disk\): see below\.$/},
    {names: ['cut-short.d88'],
      status: /^Done: 5 files of 5 to download\. A problem with the image cut-short\.d88; MUS03 \(short\): see below\.$/},
  ];
  for (const {names, status} of statusTable) {
    test(`the status line for ${names.join(' + ')}`, async () => {
      await feed(names.map((name) => path.join(images, name)));
      assert.match(await page.locator('#status').textContent(), status);
    });
  }

  test('the chooser names the files shown, not "No file chosen"', async () => {
    await feed([path.join(images, 'program-only.d88'), path.join(images, 'campaign-and-map.d88')]);
    assert.equal(await page.locator('#chosen').textContent(),
        'Shown: program-only.d88, campaign-and-map.d88.');
    // The browser's own chooser, which words the choice itself, is out of
    // sight; its label is the button.
    const box = await page.locator('#images').boundingBox();
    assert.ok(box === null || (box.width <= 1 && box.height <= 1), JSON.stringify(box));
    assert.ok(await page.getByText('Choose image files…').isVisible());
    await page.getByText('Choose image files…').click({trial: true});
  });

  test('what is read of a small file is at most the file', async () => {
    const {report} = await checkAgainstD88cut([path.join(images, 'small.bin')]);
    assert.equal(report.images[0].bytesRead, 300);
    assert.equal(await page.locator('.image .facts').textContent(),
        '300 bytes · 0 disks · 300 bytes read (100.00 %)');
  });

  test('at 1280 px the "From" column keeps each entry on one line', async () => {
    await page.setViewportSize({width: 1280, height: 720});
    for (const names of [['broken-midway.d88'], ['program-only.d88', 'campaign-and-map.d88']]) {
      await feed(names.map((name) => path.join(images, name)));
      const lines = await page.locator('#files td:nth-child(2)').evaluateAll((cells) =>
        cells.map((cell) => {
          const range = document.createRange();
          range.selectNodeContents(cell);
          return new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top))).size;
        }));
      assert.deepEqual(lines, [1, 1, 1, 1, 1], names.join(' + '));
    }
  });

  test('file names never show their control characters raw', async () => {
    const weird = 'p\u001B]2;PWNED\u0007\u001B[31m\u202Eevil\u0085\u2066\u200F\u3164\u200B' +
        '\u{E0001}.d88';
    const escaped = 'p\\x1B]2;PWNED\\x07\\x1B[31m\\u202Eevil\\u0085\\u2066\\u200F\\u3164' +
        '\\u200B\\u{E0001}.d88';
    const raw = /[\u0000-\u001F\u007F-\u009F\u061C\u200B-\u200F\u202A-\u202E\u2066-\u2069\u3164\u{E0001}]/u;
    const tail = Buffer.concat([fs.readFileSync(path.join(images, 'program-only.d88')),
      Buffer.alloc(100, 0x5A)]);
    await page.setInputFiles('#images', [
      {name: weird, mimeType: 'application/octet-stream', buffer: tail},
      {name: 'campaign-and-map.d88', mimeType: 'application/octet-stream',
        buffer: fs.readFileSync(path.join(images, 'campaign-and-map.d88'))},
    ]);
    await page.waitForFunction(() => /^Done/.test(document.getElementById('status').textContent));
    assert.equal(await page.locator('.image h3').first().textContent(), `Image 1: ${escaped}`);
    assert.match(await page.locator('#joined').textContent(),
        new RegExp(`But ${escaped.replace(/[\\[\].]/g, '\\$&')} has bytes after the last disk`));
    assert.equal(await page.locator('#chosen').textContent(),
        `Shown: ${escaped}, campaign-and-map.d88.`);
    for (const part of ['#status', '#choose', '#report']) {
      const text = await page.locator(part).textContent();
      assert.doesNotMatch(text.replace(/\n/g, ''), raw, `${part}: ${JSON.stringify(text)}`);
    }
  });
});

describe('a file that cannot be read', () => {
  test('gives a clear line and the page goes on', async () => {
    // The page is kept from reading the file when it is chosen; the file
    // is then changed, and the page asked to read it: the browser refuses
    // to read a file changed since it was chosen. Now and then headless
    // Chromium reads the changed file all the same, and then the case did
    // not come about: it is made again with a fresh file, three times at
    // the most.
    let problem = '';
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      const image = path.join(scratch, `taken-away-${attempt}.d88`);
      fs.copyFileSync(path.join(images, 'any-order.d88'), image);
      await page.evaluate(() => window.addEventListener('change',
          (event) => event.stopImmediatePropagation(), {capture: true, once: true}));
      await page.setInputFiles('#images', [image]);
      fs.appendFileSync(image, Buffer.alloc(4096));
      const later = new Date(Date.now() + 60000);
      fs.utimesSync(image, later, later);
      await page.evaluate(() => document.getElementById('images').dispatchEvent(new Event('change')));
      await page.waitForFunction(() => /^(Done|These files)/.test(
          document.getElementById('status').textContent));
      problem = await page.locator('.image .problem').first().textContent();
      // The changed file, read whole: 4096 zero bytes after its disks.
      const readAnyway = /no usable size/.test(problem);
      if (!readAnyway) {
        break;
      }
      console.log(`attempt ${attempt}: the browser read the changed file`);
    }
    assert.match(problem, /Reading this file failed/);
    // Worded as a read error, and d88cut's line for one.
    assert.match((await page.locator('.image .problem').allTextContents())[1],
        /^This file could not be read: .+\.$/);
    assert.equal(await page.locator('#console').textContent(), 'ファイルを読み込めません.\n');
    assert.equal(await page.locator('#files a.download').count(), 0);
    await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
  });

  // A map is read from the file when it is opened: a file changed since
  // the report was made gives no map, but the reason (tried again, as
  // above, when the browser reads the changed file all the same).
  test('a map opened once the file has changed says it could not be made', async () => {
    let said = '';
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      const image = path.join(scratch, `changed-later-${attempt}.d88`);
      fs.copyFileSync(path.join(images, 'any-order.d88'), image);
      await feed([image]);
      fs.appendFileSync(image, Buffer.alloc(4096));
      const later = new Date(Date.now() + 60000);
      fs.utimesSync(image, later, later);
      const open = await page.locator('.disk-map').evaluateAll((maps) => maps.map((map) => map.open));
      const closed = page.locator('.disk-map').nth(open.indexOf(false));
      await closed.locator('summary').click();
      await mapsMade();
      said = (await closed.locator('.problem').allTextContents()).join('');
      if (said !== '') {
        break;
      }
      console.log(`attempt ${attempt}: the browser read the changed file`);
    }
    assert.match(said, /^The map could not be made: .+\. The file may have changed or been moved since it was chosen\.$/);
  });
});

// "Put files back" writes what d88put writes from the same image and files,
// byte for byte, and says what it said; a refusal offers nothing.
describe('putting files back', () => {
  const damaged = path.join(fixtures, 'damaged', 'damaged.d88');
  // Edited files of the set in a folder of their own, each its size.
  const edits = (sizes) => {
    const dir = fs.mkdtempSync(path.join(scratch, 'edits-'));
    return Object.entries(sizes).map(([name, size], index) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, Buffer.from(Array.from({length: size}, (_, at) => (at * 7 + index) & 0xFF)));
      return file;
    });
  };
  const putBack = async (files) => {
    await page.setInputFiles('#put-files', files);
    await page.waitForFunction(() => /^(Done|Nothing)/.test(
        document.getElementById('put-status').textContent), null, {timeout: 120000});
    return page.locator('#put-lines li').allTextContents();
  };
  const runD88put = (image, files) => {
    const dir = fs.mkdtempSync(path.join(scratch, 'put-'));
    const run = spawnSync(d88put, [image, 'out.d88', ...files], {cwd: dir, encoding: 'latin1'});
    const out = path.join(dir, 'out.d88');
    return {run, bytes: fs.existsSync(out) ? fs.readFileSync(out) : null};
  };

  test('damaged.d88: the new image is d88put\'s, marks cleared and told',
      {skip: !fs.existsSync(damaged) && 'no peer fixture'}, async () => {
        await feed([damaged]);
        assert.equal(await page.locator('#put-files').isDisabled(), false);
        const files = edits({MUS01: 3584, DRIVER: 1280, MUS03: 10752});
        const lines = await putBack(files);
        const native = runD88put(damaged, files);
        assert.equal(native.run.status, 0, native.run.stderr);
        assert.deepEqual(lines, native.run.stdout.trimEnd().split('\n'));
        assert.match(lines[1], /the marks of 1 cleared \(track 53 R10: status 0xB0\)$/);
        const saved = await download(page.locator('#put-download'));
        assert.equal(saved.name, 'damaged-put.d88');
        assert.ok(saved.bytes.equals(native.bytes), 'the bytes d88put writes');
        // Cut again, it gives the files put and the others as they were.
        const cut = runD88cut([path.join(scratch, fs.readdirSync(scratch)
            .find((name) => name.endsWith('-damaged-put.d88')))]);
        for (const file of files) {
          assert.ok(cut.files[path.basename(file)].equals(fs.readFileSync(file)), file);
        }
        assert.ok(cut.files.MUS00.equals(fs.readFileSync(path.join(fixtures, 'damaged', 'expected', 'MUS00'))));
      });

  test('a raw image gives a D88 image that d88put writes too',
      {skip: !fs.existsSync(path.join(fixtures, 'formats', 'campaign.2d')) && 'no peer fixture'},
      async () => {
        const raw = path.join(fixtures, 'formats', 'campaign.2d');
        await feed([raw]);
        const files = edits({MUS02: 3584});
        assert.deepEqual(await putBack(files),
            ['MUS02: disk 1 (campaign), track 14 R1 to track 14 R14, 14 sectors']);
        const saved = await download(page.locator('#put-download'));
        assert.ok(saved.bytes.equals(runD88put(raw, files).bytes));
      });

  test('a KryoFlux dump, zipped or its files chosen together, gives d88put\'s D88',
      {skip: !fs.existsSync(path.join(fixtures, 'formats', 'program-kf.zip')) && 'no peer fixture'},
      async () => {
        const archive = path.join(fixtures, 'formats', 'program-kf.zip');
        const files = edits({MUS00: fs.statSync(path.join(fixtures, 'expected', 'MUS00')).size});
        const native = runD88put(archive, files);
        assert.equal(native.run.status, 0, native.run.stderr);
        const folder = fs.mkdtempSync(path.join(scratch, 'kf-put-'));
        assert.equal(spawnSync('unzip', ['-q', archive], {cwd: folder}).status, 0);
        const tracks = fs.readdirSync(folder).sort().map((name) => path.join(folder, name));
        for (const fed of [[archive], tracks]) {
          await feed(fed);
          assert.deepEqual(await putBack(files), native.run.stdout.trimEnd().split('\n'));
          const saved = await download(page.locator('#put-download'));
          assert.equal(saved.name, 'program-put.d88');
          assert.ok(saved.bytes.equals(native.bytes), 'the bytes d88put writes');
        }
      });

  test('a file that cannot be put: nothing is offered, and each reason is told', async () => {
    await feed([path.join(images, 'any-order.d88')]);
    const files = edits({MUS01: 100, NOTES: 5});
    assert.deepEqual(await putBack(files), [
      'MUS01: 100 bytes, not the 3584 bytes its sectors hold',
      'NOTES: not one of the set\'s files: DRIVER, MUS00, MUS01, MUS02, MUS03',
    ]);
    assert.equal(await page.locator('#put-status').textContent(), 'Nothing was put back:');
    assert.ok(await page.locator('#put-download').isHidden());
  });

  test('two images shown: files are put back into one', async () => {
    await feed([path.join(images, 'any-order.d88'), path.join(images, 'any-order.d88')]);
    assert.ok(await page.locator('#put-files').isDisabled());
    assert.match(await page.locator('#put-status').textContent(), /into one image/);
  });
});

describe('the page itself', () => {
  test('every control is reached with the keyboard', async () => {
    await feed([path.join(images, 'any-order.d88')]);
    await page.locator('body').focus();
    const reached = new Set();
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => {
        const active = document.activeElement;
        return active.id || active.textContent.trim();
      }));
    }
    for (const control of ['images', 'download-all', 'report-json',
      ...kSetFiles.map((file) => `Download ${file}`)]) {
      assert.ok(reached.has(control), `${control} is reached with Tab`);
    }
    // A download link is followed with Enter.
    await page.locator('#files a.download').first().focus();
    const [saved] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(saved.suggestedFilename(), 'DRIVER');
  });

  test('a file dropped on the page is cut as a chosen one', async () => {
    const image = path.join(images, 'any-order.d88');
    const native = runD88cut([image]);
    await drop(image);
    assert.equal(await page.locator('.image h3').textContent(), 'Image 1: dropped.d88');
    assert.equal(await page.locator('#chosen').textContent(), 'Shown: dropped.d88.');
    assert.equal(await page.locator('#console').textContent(), native.text);
    assert.equal(await page.locator('#files a.download').count(), Object.keys(native.files).length);
  });

  test('at a phone\'s width nothing sticks out sideways', async () => {
    await page.setViewportSize({width: 360, height: 740});
    await feed([path.join(images, 'any-order.d88')]);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    // Nor inside the boxes that could scroll.
    const cut = await page.evaluate(() => Array.from(document.querySelectorAll('.scroll'))
        .filter((box) => box.scrollWidth > box.clientWidth).map((box) => box.innerText.slice(0, 40)));
    await page.screenshot({path: path.join(artifacts, 'report-phone.png'), fullPage: true});
    await page.setViewportSize({width: 1280, height: 720});
    assert.ok(width <= 360, `the page is ${width} px wide`);
    assert.deepEqual(cut, [], 'tables fit');
  });

  test('opened as a file, the page says to serve it over HTTP, and how', async () => {
    const context = await browser.newContext();
    const opened = await context.newPage();
    await opened.goto(`file://${path.join(pageDir, 'index.html')}`);
    await opened.waitForFunction(() => document.getElementById('status').textContent !== 'Loading…');
    const status = await opened.locator('#status').textContent();
    await context.close();
    assert.match(status, /must be served over HTTP/);
    // And where the form that works opened from disk is.
    assert.match(status, /single\/d88cut\.html beside this page's folder/);
    assert.match(status, /python3 -m http\.server/);
    assert.doesNotMatch(status, /Failed to fetch/);
  });

  test('no request was made after the page had loaded', () => {
    assert.deepEqual(leaving(pageRequests), []);
    assert.deepEqual(serverRequests, []);
  });
});

// The page as one file, opened from disk: the same cases, the same
// answers, and nothing fetched but the file itself.
describe('the single file, opened from disk', () => {
  let served;
  let context;
  const requests = [];
  before(async () => {
    served = page;
    context = await browser.newContext({acceptDownloads: true});
    context.on('request', (request) => requests.push(request.url()));
    const opened = await context.newPage();
    opened.on('pageerror', (error) => console.log(`single file: page error: ${error}`));
    await opened.goto(pathToFileURL(singleFile).href);
    await opened.waitForFunction(() => !document.getElementById('images').disabled);
    assert.equal(await opened.locator('#status').textContent(), 'Ready: choose or drop an image.');
    page = opened;
  });
  after(async () => {
    page = served;
    await context?.close();
  });

  const cases = [
    ['peer fixture set.d88', [path.join(fixtures, 'set.d88')]],
    ['peer fixture damaged.d88', [path.join(fixtures, 'damaged', 'damaged.d88')]],
    ['image broken-midway.d88', [path.join(images, 'broken-midway.d88')]],
    ['not-d88.bin', [path.join(images, 'not-d88.bin')]],
    ['a set spread over two images',
      [path.join(images, 'program-only.d88'), path.join(images, 'campaign-and-map.d88')]],
  ];
  for (const [name, paths] of cases) {
    test(`${name}: as the served page`, async () => {
      await checkAgainstD88cut(paths);
    });
  }

  test('a dropped file is cut', async () => {
    const image = path.join(images, 'any-order.d88');
    const native = runD88cut([image]);
    await drop(image);
    assert.equal(await page.locator('#console').textContent(), native.text);
  });

  test('nothing is fetched but the file itself', () => {
    assert.deepEqual(leaving(requests), [pathToFileURL(singleFile).href]);
  });
});

// --- Firefox ----------------------------------------------------------------------------

// A WebDriver BiDi session with Debian's Firefox ESR, which Playwright's own
// Firefox driver cannot drive: its commands, sent over the WebSocket that
// Firefox opens, each answered or failed within `kBidiTimeout`.
const kBidiTimeout = 60000;

function firefoxOnPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['firefox-esr', 'firefox']) {
      const candidate = path.join(dir, name);
      if (dir !== '' && fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  return null;
}

async function startFirefox(executable) {
  const profile = fs.mkdtempSync(path.join(scratch, 'firefox-'));
  const firefox = spawn(executable, ['--headless', '--no-remote', '--profile', profile,
    '--remote-debugging-port=0'], {stdio: ['ignore', 'ignore', 'pipe']});
  const address = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Firefox did not start: ${text}`)), kBidiTimeout);
    firefox.stderr.on('data', (chunk) => {
      text += chunk;
      const found = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(text);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    firefox.on('exit', () => reject(new Error(`Firefox ended: ${text}`)));
  });
  const socket = new WebSocket(`${address}/session`);
  await new Promise((resolve, reject) => {
    socket.on('open', resolve);
    socket.on('error', reject);
  });
  let nextId = 1;
  const waiting = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    const answer = waiting.get(message.id);
    if (answer === undefined) {
      return;
    }
    waiting.delete(message.id);
    if (message.type === 'error') {
      answer.reject(new Error(`${message.error}: ${message.message}`));
    } else {
      answer.resolve(message.result);
    }
  });
  const send = (method, params) => new Promise((resolve, reject) => {
    const id = nextId;
    nextId += 1;
    const timer = setTimeout(() => reject(new Error(`${method}: no answer`)), kBidiTimeout);
    waiting.set(id, {
      resolve: (result) => { clearTimeout(timer); resolve(result); },
      reject: (error) => { clearTimeout(timer); reject(error); },
    });
    socket.send(JSON.stringify({id, method, params}));
  });
  await send('session.new', {capabilities: {}});
  const close = async () => {
    await send('session.end', {}).catch(() => {});
    socket.close();
    firefox.kill();
    await new Promise((resolve) => firefox.exitCode !== null ? resolve() : firefox.on('exit', resolve));
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {send, close};
}

describe('the single file in Firefox', () => {
  const executable = firefoxOnPath();
  test('opened from disk, it cuts a chosen image as d88cut does, and a ZIP of one', {
    skip: executable === null && 'no firefox-esr on PATH',
  }, async () => {
    const firefox = await startFirefox(executable);
    try {
      const {contexts} = await firefox.send('browsingContext.getTree', {});
      const context = contexts[0].context;
      const evaluate = async (expression) => {
        const {result} = await firefox.send('script.evaluate',
            {expression, target: {context}, awaitPromise: true});
        return result;
      };
      const waitFor = async (expression) => {
        for (let tries = 0; tries < 600; tries += 1) {
          if ((await evaluate(expression)).value === true) {
            return;
          }
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        throw new Error(`never true: ${expression}`);
      };
      await firefox.send('browsingContext.navigate',
          {context, url: pathToFileURL(singleFile).href, wait: 'complete'});
      await waitFor("!document.getElementById('images').disabled");
      const image = path.join(fixtures, 'damaged', 'damaged.d88');
      const native = runD88cut([image]);
      const chooser = await evaluate("document.getElementById('images')");
      await firefox.send('input.setFiles',
          {context, element: {sharedId: chooser.sharedId}, files: [image]});
      await waitFor("/^Done/.test(document.getElementById('status').textContent)");
      assert.equal((await evaluate("document.getElementById('console').textContent")).value,
          native.text);
      // The maps of the disks the set is taken from, made by the module once shown.
      await waitFor("document.querySelectorAll('.disk-map[open] .map-grid').length === 3");
      assert.equal((await evaluate("document.getElementById('status').textContent")).value,
          'Done: 5 files of 5 to download. A problem with DRIVER (marked sectors); MUS00 ' +
          '(marked sectors); MUS01 (marked sectors); MUS02 (marked sectors); MUS03 (marked ' +
          'sectors): see below.');
      // The files offered, as the page holds them for its downloads.
      const offered = JSON.parse((await evaluate(`JSON.stringify(zipFiles.map((file) =>
          [file.name, btoa(Array.from(file.bytes, (byte) => String.fromCharCode(byte)).join(''))]))`))
          .value);
      assert.deepEqual(offered.map(([name]) => name).sort(), Object.keys(native.files).sort());
      for (const [name, bytes] of offered) {
        assert.ok(Buffer.from(bytes, 'base64').equals(native.files[name]), `${name} in Firefox`);
      }
      assert.equal((await evaluate("document.querySelectorAll('#files ul.marks li').length")).value,
          6);
      // A ZIP, deflated: Firefox unpacks it too.
      const archive = path.join(scratch, 'firefox-set.zip');
      fs.rmSync(archive, {force: true});
      assert.equal(spawnSync('zip', ['-q', '-j', archive, path.join(fixtures, 'set.d88')]).status, 0);
      await firefox.send('input.setFiles',
          {context, element: {sharedId: chooser.sharedId}, files: [archive]});
      await waitFor("document.querySelector('.image h3').textContent === " +
          "'Image 1: firefox-set.zip: set.d88' && /^Done/.test(document.getElementById('status')" +
          '.textContent)');
      assert.equal((await evaluate("document.getElementById('status').textContent")).value,
          'Done: 5 files of 5 to download.');
      const unpacked = JSON.parse((await evaluate(`JSON.stringify(zipFiles.map((file) =>
          [file.name, btoa(Array.from(file.bytes, (byte) => String.fromCharCode(byte)).join(''))]))`))
          .value);
      assert.deepEqual(unpacked.map(([name]) => name), kSetFiles);
      for (const [name, bytes] of unpacked) {
        assert.ok(Buffer.from(bytes, 'base64').equals(fs.readFileSync(path.join(fixtures,
            'expected', name))), `${name} from the ZIP in Firefox`);
      }
    } finally {
      await firefox.close();
    }
  });
});

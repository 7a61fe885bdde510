// The built page in headless Chromium, fed real files through its file
// input. Each case runs the natively built d88cut on the same image in a
// scratch folder and compares: the page's downloads with the files d88cut
// wrote, byte for byte (and no download where d88cut writes nothing), the
// lines the page shows with what d88cut printed, and, where d88info is
// built, the page's report with `d88info --json`. The page must make no
// request once it has loaded.
//
// Paths come from the environment, with defaults for a build made by the
// README's commands from the repository's root:
//   D88WEB_PAGE      the built page          (build-web/web/page)
//   D88CUT           native d88cut           (build/tool/d88cut)
//   D88INFO          native d88info          (build/info/d88info)
//   D88WEB_IMAGES    native image writer     (build/tests/web/make_web_images)
//   D88CUT_PEER_FIXTURES                     (../shared/fixtures/peer)
//   D88WEB_ARTIFACTS screenshots and figures (build-web/web/artifacts)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const setting = (name, fallback) => path.resolve(process.env[name] || path.join(root, fallback));
const pageDir = setting('D88WEB_PAGE', 'build-web/web/page');
const d88cut = setting('D88CUT', 'build/tool/d88cut');
const d88info = setting('D88INFO', 'build/info/d88info');
const imageWriter = setting('D88WEB_IMAGES', 'build/tests/web/make_web_images');
const fixtures = setting('D88CUT_PEER_FIXTURES', '../shared/fixtures/peer');
const artifacts = setting('D88WEB_ARTIFACTS', 'build-web/web/artifacts');
const kSetFiles = ['DRIVER', 'MUS00', 'MUS01', 'MUS02', 'MUS03'];
const sjis = new TextDecoder('shift_jis');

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
// is the bare name, as the page shows it. The page does not walk the
// tracks, which would read every sector header of the image: it reports
// no sector count.
function d88infoJson(image) {
  const [report] = JSON.parse(execFileSync(d88info, ['--json', path.basename(image)],
      {cwd: path.dirname(image), encoding: 'utf8'}));
  return {...report, disks: report.disks.map((disk) => ({...disk, sectors: null}))};
}

// --- the page on the same images ---------------------------------------------------------

async function feed(paths) {
  await page.setInputFiles('#images', paths);
  await page.waitForFunction(() => /^(Done|These files)/.test(
      document.getElementById('status').textContent), null, {timeout: 120000});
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

// Feeds `paths` to the page and checks it against d88cut on them joined.
async function checkAgainstD88cut(paths) {
  const native = runD88cut(paths);
  await feed(paths);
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
  if (paths.length === 1) {
    assert.deepEqual(report.images[0].report.info, d88infoJson(paths[0]),
        'the report is d88info\'s');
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

describe('the large image', () => {
  test('61 2HD disks then the set: cut without reading the file whole', async () => {
    const large = path.join(images, 'large.d88');
    const {report} = await checkAgainstD88cut([large]);
    const image = report.images[0];
    assert.equal(image.report.info.disks.length, 64);
    assert.equal(image.readFailures, 0);
    const share = image.bytesRead / image.size;
    fs.writeFileSync(path.join(artifacts, 'large-image-read.txt'),
        `${image.bytesRead} of ${image.size} bytes read (${(100 * share).toFixed(3)} %)\n`);
    console.log(`large image: ${image.bytesRead} of ${image.size} bytes read`);
    // A disk costs four or five 8 KiB blocks of the reader's stream: its
    // header when the file is indexed, when the report describes it and
    // when the pass selects it, and its track 0.
    const kBound = 64 * 48 * 1024;
    assert.ok(image.bytesRead <= kBound, `read ${image.bytesRead} of ${image.size} bytes`);
  });
});

describe('files that give nothing', () => {
  const table = [
    {name: 'not-d88.bin', problem: /not a D88 image/},
    {name: 'empty.d88', problem: /empty/},
  ];
  for (const {name, problem} of table) {
    test(`${name} gives a clear line and the page goes on`, async () => {
      await checkAgainstD88cut([path.join(images, name)]);
      assert.match(await page.locator('.image .problem').first().textContent(), problem);
      assert.match(await page.locator('#status').textContent(), /problem/);
      // The next file is cut as usual.
      await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
      assert.equal(await page.locator('.image .problem').count(), 0);
    });
  }
});

describe('a file that cannot be read', () => {
  test('gives a clear line and the page goes on', async () => {
    const image = path.join(scratch, 'taken-away.d88');
    fs.copyFileSync(path.join(images, 'any-order.d88'), image);
    // The page is kept from reading the file when it is chosen; the file
    // is then changed, and the page asked to read it: the browser refuses
    // to read a file changed since it was chosen.
    await page.evaluate(() => window.addEventListener('change',
        (event) => event.stopImmediatePropagation(), {capture: true, once: true}));
    await page.setInputFiles('#images', [image]);
    fs.appendFileSync(image, Buffer.alloc(4096));
    const later = new Date(Date.now() + 60000);
    fs.utimesSync(image, later, later);
    await page.evaluate(() => document.getElementById('images').dispatchEvent(new Event('change')));
    await page.waitForFunction(() => /^(Done|These files)/.test(
        document.getElementById('status').textContent));
    assert.match(await page.locator('.image .problem').first().textContent(),
        /Reading this file failed/);
    assert.equal(await page.locator('#files a.download').count(), 0);
    await checkAgainstD88cut([path.join(images, 'any-order.d88')]);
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
    const dropped = await page.evaluateHandle((bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))],
          'dropped.d88'));
      return transfer;
    }, fs.readFileSync(image).toString('base64'));
    await page.dispatchEvent('main', 'drop', {dataTransfer: dropped});
    await page.waitForFunction(() => /^Done/.test(document.getElementById('status').textContent));
    assert.equal(await page.locator('.image h3').textContent(), 'Image 1: dropped.d88');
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

  test('no request was made after the page had loaded', () => {
    const leaving = pageRequests.filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
    assert.deepEqual(leaving, []);
    assert.deepEqual(serverRequests, []);
  });
});

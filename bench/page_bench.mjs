// Times the page on the 79 MB image of 64 disks (make_bench_images) in
// headless Chromium, on a page already loaded, beside native d88info on
// the same image, and prints the ratio. The page's time runs from the
// files handed to its worker to the report shown (the marks d88web-examine
// and d88web-shown of page.js); d88info's is a whole run, timed with
// hyperfine.
//   node bench/page_bench.mjs BUILD_DIR WEB_BUILD_DIR [RUNS]
// BUILD_DIR is a native build with the tests (Release, for figures worth
// quoting), WEB_BUILD_DIR the page's Emscripten build; playwright-core
// comes from tests/web (npm ci there). RUNS defaults to 20.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath, pathToFileURL} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests', 'web', 'package.json'));
const {chromium} = require('playwright-core');

const [buildArg, webArg, runsArg] = process.argv.slice(2);
if (buildArg === undefined || webArg === undefined) {
  console.error('usage: node bench/page_bench.mjs BUILD_DIR WEB_BUILD_DIR [RUNS]');
  process.exit(2);
}
const build = path.resolve(buildArg);
const single = path.join(path.resolve(webArg), 'web', 'single', 'd88cut.html');
const runs = Number(runsArg || 20);
const nativeRuns = Math.max(runs, 10);
const d88info = path.join(build, 'info', 'd88info');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-bench-'));
try {
  execFileSync(path.join(build, 'bench', 'make_bench_images'), [scratch]);
  const image = path.join(scratch, '64-disks.d88');

  // Native: d88info's text and JSON reports, whole runs.
  const hyperfineJson = path.join(scratch, 'native.json');
  execFileSync('hyperfine', ['-N', '--warmup', '5', '--runs', String(nativeRuns),
    '--export-json', hyperfineJson, '-n', 'text', `${d88info} ${image}`,
    '-n', 'json', `${d88info} --json ${image}`], {stdio: ['ignore', 'ignore', 'inherit']});
  const native = JSON.parse(fs.readFileSync(hyperfineJson, 'utf8')).results
      .map((result) => ({name: result.command, median: result.median * 1000}));

  const browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim(),
    chromiumSandbox: process.getuid() !== 0,
  });
  const page = await browser.newPage();
  await page.goto(pathToFileURL(single).href);
  await page.waitForFunction(() => !document.getElementById('images').disabled);
  const times = [];
  for (let run = -3; run < runs; run += 1) {
    await page.evaluate(() => performance.clearMarks());
    await page.setInputFiles('#images', image);
    await page.waitForFunction(() => performance.getEntriesByName('d88web-shown').length > 0,
        null, {timeout: 120000});
    const status = await page.locator('#status').textContent();
    if (!status.startsWith('Done: 5 files')) {
      throw new Error(`the page did not cut the image: ${status}`);
    }
    const taken = await page.evaluate(() => performance.getEntriesByName('d88web-shown')[0].startTime -
        performance.getEntriesByName('d88web-examine')[0].startTime);
    if (run >= 0) {
      times.push(taken);
    }
  }
  await browser.close();

  const pageMedian = median(times);
  console.log(`image: 64-disks.d88, ${fs.statSync(image).size} bytes; ${runs} runs of the page, ` +
      `${nativeRuns} of d88info`);
  for (const {name, median: time} of native) {
    console.log(`native d88info (${name}): median ${time.toFixed(1)} ms`);
  }
  console.log(`page, headless Chromium: median ${pageMedian.toFixed(1)} ms ` +
      `(${Math.min(...times).toFixed(1)} to ${Math.max(...times).toFixed(1)})`);
  for (const {name, median: time} of native) {
    console.log(`page / native d88info (${name}): ${(pageMedian / time).toFixed(2)}`);
  }
} finally {
  fs.rmSync(scratch, {recursive: true, force: true});
}

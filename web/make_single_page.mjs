// Writes the page as one self-contained HTML file, which works opened from
// disk (file://) as the served page does: its style and script inline, and
// the worker's script, the module's script and its WebAssembly binary
// inside it as base64 data blocks, which the page turns into Blob URLs and
// bytes. The inline style and script are allowed by their SHA-256 hashes in
// the page's Content-Security-Policy, which otherwise stays the served
// page's: nothing is fetched, not even from the page's own folder.
//   node make_single_page.mjs PAGE_DIR OUTPUT
// PAGE_DIR is the built page (index.html, style.css, the page's scripts,
// worker.js, d88web.js, d88web.wasm). The page's scripts are the ones that
// index.html names, in its order, inlined as one script.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [pageDir, output] = process.argv.slice(2);
if (pageDir === undefined || output === undefined) {
  console.error('usage: node make_single_page.mjs PAGE_DIR OUTPUT');
  process.exit(2);
}
const part = (name) => fs.readFileSync(path.join(pageDir, name));
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text).digest('base64')}'`;

// Each replacement must find its text exactly once: a page changed so that
// one no longer fits fails the build rather than giving a broken file.
function replaceOnce(text, from, to) {
  const at = text.indexOf(from);
  if (at < 0 || text.indexOf(from, at + 1) >= 0) {
    console.error(`make_single_page: index.html holds ${JSON.stringify(from)} ` +
        `${at < 0 ? 'nowhere' : 'more than once'}`);
    process.exit(1);
  }
  return text.slice(0, at) + to + text.slice(at + from.length);
}

const style = `\n${part('style.css').toString('utf8')}`;
let html = part('index.html').toString('utf8');
const kScriptTag = /^ {2}<script src="([a-z]+\.js)" defer><\/script>\n/gm;
const scriptNames = Array.from(html.matchAll(kScriptTag), (match) => match[1]);
if (scriptNames.length === 0) {
  console.error('make_single_page: index.html names no script');
  process.exit(1);
}
const script = scriptNames.map((name) => `\n${part(name).toString('utf8')}`).join('');
// A data block's text ends at the first "</script": base64 holds no "<".
const dataBlock = (id, bytes) =>
  `<script type="application/octet-stream" id="${id}">${bytes.toString('base64')}</script>\n`;

html = replaceOnce(html, "script-src 'self' blob: 'wasm-unsafe-eval'",
    `script-src ${hash(script)} blob: 'wasm-unsafe-eval'`);
html = replaceOnce(html, "connect-src 'self'; style-src 'self'; img-src 'self' data:",
    `connect-src 'none'; style-src ${hash(style)}; img-src data:`);
html = replaceOnce(html, '<link rel="stylesheet" href="style.css">', `<style>${style}</style>`);
html = html.replace(kScriptTag, '');
html = replaceOnce(html, '</body>',
    dataBlock('d88web-worker', part('worker.js')) +
    dataBlock('d88web-module', part('d88web.js')) +
    dataBlock('d88web-wasm', part('d88web.wasm')) +
    `<script>${script}</script>\n</body>`);
fs.writeFileSync(output, html);

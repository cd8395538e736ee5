// From opening a Go file of the standard library to its shading, in a real VS Code: run by
// ./run beside this file as
//   node open-to-shading.mjs VSIX WORK
// Installs the packed extension into a fresh code-server (tests/editors/vscode/harness.mjs),
// opens a folder holding copies of ten standard library files with locks, and opens each once
// through Quick Open at the first line its locks hold (so that the shading is on screen). The
// time of an opening runs from the Enter that opens the file to the first shaded line drawn in
// the page (and, for comparison, to the editor on screen, VS Code's own part). The extension
// starts with the folder (it holds Go files), but the first opening of a session is VS Code's
// slowest: it loads the Go grammar and builds its first editor. Prints each, then the median
// and the worst.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { Editor, askServer, heldLines, sleep } from '../../tests/editors/vscode/harness.mjs';

const [vsix, work] = process.argv.slice(2);
if (!vsix || !work) {
  console.error('usage: node open-to-shading.mjs VSIX WORK');
  process.exit(2);
}
const goSource = '/usr/share/go-1.19/src';
const files = [
  'sync/map.go', 'context/context.go', 'log/log.go', 'expvar/expvar.go', 'net/rpc/server.go',
  'crypto/tls/conn.go', 'testing/testing.go', 'net/http/transport.go', 'database/sql/sql.go',
  'net/http/server.go',
];

const folder = path.join(work, 'std');
fs.mkdirSync(folder, { recursive: true });
const editor = new Editor(path.join(work, 'editor'));
const timings = [];
try {
  await editor.install(path.resolve(vsix));
  const program = path.join(editor.extensionFolder, 'server', 'varnel-go-lsp');
  const openings = [];
  for (const file of files) {
    // One flat folder: names such as server.go come twice, so each copy is named by its path.
    const name = file.replaceAll('/', '_');
    const text = fs.readFileSync(path.join(goSource, file), 'utf8');
    fs.writeFileSync(path.join(folder, name), text);
    const [regions] = await askServer(program, `file://${path.join(folder, name)}`, text, [['varnel/heldRegions', {}]]);
    openings.push({ file, name, line: heldLines(regions)[0] });
  }
  const packageJson = JSON.parse(fs.readFileSync(path.join(editor.extensionFolder, 'package.json'), 'utf8'));
  const shade = packageJson.contributes.colors.find((c) => c.id === 'varnel.heldLineBackground').defaults.dark;

  await editor.start();
  await editor.openFolder(folder);
  const page = editor.page;
  const colour = await editor.computedColour(shade);
  const command = async (title) => {
    await page.keyboard.press('F1');
    await page.locator('.quick-input-widget input').fill(`>${title}`);
    await page.locator('.quick-input-widget .monaco-list-row', { hasText: title }).first().waitFor();
    await page.keyboard.press('Enter');
  };
  for (const { file, name, line } of openings) {
    await command('View: Close All Editors');
    await page.waitForFunction(() => !document.querySelector('.editor-instance .monaco-editor .view-lines'));
    await page.keyboard.press('Control+p');
    const input = page.locator('.quick-input-widget input');
    await input.fill(`${name}:${line}`);
    await page.locator('.quick-input-widget .monaco-list-row', { hasText: name }).first().waitFor();
    const started = performance.now();
    await page.keyboard.press('Enter');
    // VS Code's own part: the editor on screen, before any shading can be.
    await page.waitForSelector('.editor-instance .monaco-editor .view-lines', { timeout: 20000 });
    const shownMs = performance.now() - started;
    await page.waitForFunction(
      (colour) => {
        const editor = document.querySelector('.editor-instance .monaco-editor');
        if (!editor) return false;
        for (const decoration of editor.querySelectorAll('.view-overlays div.cdr')) {
          if (getComputedStyle(decoration).backgroundColor === colour) return true;
        }
        return false;
      },
      colour,
      { timeout: 20000, polling: 'raf' },
    );
    const ms = performance.now() - started;
    timings.push(ms);
    const lines = fs.readFileSync(path.join(folder, name), 'utf8').split('\n').length;
    console.log(`${file} (${lines} lines), at line ${line}: shaded after ${ms.toFixed(0)} ms (the editor shown after ${shownMs.toFixed(0)} ms)`);
    await sleep(300);
  }
} finally {
  await editor.stop();
}
const sorted = [...timings].sort((a, b) => a - b);
const median = (sorted[4] + sorted[5]) / 2;
console.log(`openings: ${timings.length}; median ${median.toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms` +
  ` (the first of the session: ${timings[0].toFixed(0)} ms)`);

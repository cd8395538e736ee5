// The VS Code extension in a real VS Code: run by ./run (see README.md beside this file) as
//   node test.mjs VSIX WORK [SCREENSHOT]
// Installs the packed extension into a fresh code-server, opens a folder holding locks.go and
// checks what a user sees against what the packed server answers for the same text: the
// shaded lines (varnel/heldRegions), the lenses, a hover, the leak in the Problems panel; then
// types a line above a region and checks that the shading moves, and toggles the shading off
// and on (the command, then the status bar item), and types an unsaved Go file. Any error in the
// extension host's log or in the Varnel output channel fails it. Then, each in a fresh editor:
// varnel.regions set to pairing, the leak fixed through the light bulb's quick fix, and three servers that fail (missing, exiting at once, killed
// after a second), each of which must be a message naming the program with a button to the
// output channel. Prints "N passed, N failed" last; status 1 on a failure. DEBUG_SHOTS=1 keeps
// a screenshot of the unsaved file in WORK.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Editor, askServer, heldLines, scopeLines, sleep } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [vsix, work, screenshot] = process.argv.slice(2);
if (!vsix || !work) {
  console.error('usage: node test.mjs VSIX WORK [SCREENSHOT]');
  process.exit(2);
}

let passed = 0;
let failed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failed++;
    console.log(`FAILED: ${what}${detail ? `: ${detail}` : ''}`);
  }
  return ok;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Polls `read` until it gives `want` (compared as JSON) or `ms` pass; returns what it read last.
async function waitFor(read, want, ms = 10000) {
  const deadline = Date.now() + ms;
  let got;
  do {
    got = await read();
    if (same(got, want)) return got;
    await sleep(50);
  } while (Date.now() < deadline);
  return got;
}

const folder = path.join(work, 'project');
fs.mkdirSync(folder, { recursive: true });
const original = fs.readFileSync(path.join(here, 'locks.go'), 'utf8');
const file = path.join(folder, 'locks.go');
fs.writeFileSync(file, original);
const uri = `file://${file}`;

const editor = new Editor(work);
let serverInPackage = '';
try {
  // Typed text stays as typed (the unsaved file below): no closing brackets or indents added.
  await editor.install(path.resolve(vsix), {
    'files.defaultLanguage': 'go',
    'editor.autoClosingBrackets': 'never',
    'editor.autoIndent': 'none',
  });
  const program = path.join(editor.extensionFolder, 'server', 'varnel-go-lsp');
  check(fs.existsSync(program), 'the package carries the server', program);
  serverInPackage = program;
  const [regions, lenses] = await askServer(program, uri, original, [
    ['varnel/heldRegions', {}],
    ['textDocument/codeLens', {}],
  ]);
  const packageJson = JSON.parse(fs.readFileSync(path.join(editor.extensionFolder, 'package.json'), 'utf8'));
  const shadeColour = packageJson.contributes.colors.find((c) => c.id === 'varnel.heldLineBackground').defaults.dark;

  await editor.start();
  await editor.openFolder(folder);
  await editor.openFile('locks.go');
  const page = editor.page;
  const colour = await editor.computedColour(shadeColour);
  const shaded = () => editor.linesWithBackground(colour);

  // The shading: the lines varnel/heldRegions holds.
  const want = heldLines(regions);
  check(want.length > 0, 'the server holds lines of locks.go', JSON.stringify(want));
  const got = await waitFor(shaded, want);
  check(same(got, want), 'the shaded lines are the held regions', `shaded ${got}, want ${want}`);

  // The lenses: the server's titles, on the page.
  const lensTitles = lenses.map((lens) => lens.command.title).sort();
  const readLenses = async () =>
    (await page.locator('.codelens-decoration a').allTextContents()).map((t) => t.trim()).sort();
  const shownLenses = await waitFor(readLenses, lensTitles);
  check(same(shownLenses, lensTitles), 'the lenses', JSON.stringify(shownLenses));
  check(lensTitles.includes('c.mu RLock held through line 16 (deferred)'), 'a lens names its lock and end',
    JSON.stringify(lensTitles));

  // Clicking a lens runs the server's command, which shows the lens's text as a message.
  const firstLens = 'c.mu RLock held through line 16 (deferred)';
  await page.locator('.codelens-decoration a', { hasText: firstLens }).first().click();
  const lensMessage = page.locator('.notifications-toasts .notification-toast', { hasText: firstLens }).first();
  check(await lensMessage.waitFor({ timeout: 5000 }).then(() => true, () => false), 'clicking a lens shows its text');
  await page.keyboard.press('F1');
  await page.locator('.quick-input-widget input').fill('>Notifications: Clear All Notifications');
  await page.locator('.quick-input-widget .monaco-list-row', { hasText: 'Clear All Notifications' }).first().waitFor();
  await page.keyboard.press('Enter');
  await lensMessage.waitFor({ state: 'hidden', timeout: 5000 }).catch(() => {});

  // A hover on a held line: the receiver as inline code, no Markdown escapes.
  const lineBox = (line) =>
    page.evaluate((line) => {
      const editor = document.querySelector('.editor-instance .monaco-editor');
      let top;
      for (const row of editor.querySelectorAll('.margin-view-overlays > div')) {
        if (Number(row.querySelector('.line-numbers')?.textContent) === line) top = row.style.top;
      }
      for (const row of editor.querySelectorAll('.view-lines .view-line')) {
        if (row.style.top !== top) continue;
        const spans = [...row.querySelectorAll('span span')];
        const word = spans.find((span) => /\w/.test(span.textContent)) ?? row;
        const box = word.getBoundingClientRect();
        const first = (spans[0] ?? row).getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2, left: first.x + 1 };
      }
      return null;
    }, line);
  const hoverLine = 21; // c.items[key] = v, under c.mu's Lock
  const box = await lineBox(hoverLine);
  let hoverText = '';
  let hoverCode = [];
  if (check(box !== null, `line ${hoverLine} is on screen`)) {
    await page.mouse.move(box.x, box.y);
    const hover = page.locator('.monaco-hover:not(.hidden) .markdown-hover .rendered-markdown').first();
    try {
      await hover.waitFor({ timeout: 5000 });
      await sleep(400); // fading in
      hoverText = await hover.innerText();
      hoverCode = await hover.locator('code').allTextContents();
    } catch {
      // no hover: reported below
    }
    if (screenshot) await page.screenshot({ path: screenshot });
  }
  check(hoverText.includes(`Locks held on line ${hoverLine}`) && hoverText.includes('Lock, lines 20-22'),
    'the hover lists the lock held', JSON.stringify(hoverText));
  check(same(hoverCode, ['c.mu']) && !hoverText.includes('\\'), 'the hover shows the receiver as code',
    JSON.stringify({ hoverCode, hoverText }));
  await page.mouse.move(5, 500);

  // The leak, in the Problems panel.
  const leak = regions.regions.find((region) => region.leak);
  check(leak !== undefined, 'the server reports the leak of Drop');
  await page.keyboard.press('Control+Shift+M');
  const problems = page.locator('.markers-panel');
  let problemsText = '';
  try {
    await problems.getByText(leak.leak.message, { exact: false }).first().waitFor({ timeout: 10000 });
    problemsText = await problems.innerText();
  } catch {
    problemsText = (await problems.count()) ? await problems.innerText() : '(no Problems panel)';
  }
  check(problemsText.includes(leak.leak.message), 'the leak is in the Problems panel', JSON.stringify(problemsText));
  await page.keyboard.press('Control+j'); // the panel hidden again: every line of the file on screen
  await problems.waitFor({ state: 'hidden', timeout: 5000 }).catch(() => {});

  // A line typed above Put: the regions below it move down one line.
  const putLine = 19;
  let wantEdited = null;
  const putBox = await lineBox(putLine);
  if (check(putBox !== null, `line ${putLine} is on screen`)) {
    await page.mouse.click(putBox.left, putBox.y);
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.type('// Put stores v under key.');
    const lines = original.split('\n');
    lines.splice(putLine - 1, 0, '// Put stores v under key.');
    const [edited] = await askServer(program, uri, lines.join('\n'), [['varnel/heldRegions', {}]]);
    wantEdited = heldLines(edited);
    check(!same(wantEdited, want), 'the edit moves the held regions');
    const gotEdited = await waitFor(shaded, wantEdited);
    check(same(gotEdited, wantEdited), 'the shading moves with the edit', `shaded ${gotEdited}, want ${wantEdited}`);
  }

  // Off through the command palette, on through the status bar item.
  await page.keyboard.press('F1');
  await page.locator('.quick-input-widget input').fill('>Varnel: Toggle Lock Shading');
  await page.locator('.quick-input-widget .monaco-list-row', { hasText: 'Toggle Lock Shading' }).first().waitFor();
  await page.keyboard.press('Enter');
  const off = await waitFor(shaded, []);
  check(same(off, []), 'Varnel: Toggle Lock Shading turns the shading off', `shaded ${off}`);
  await page.locator('.statusbar-item', { hasText: 'Varnel' }).first().click();
  const back = await waitFor(shaded, wantEdited);
  check(same(back, wantEdited), 'the status bar item turns it back on', `shaded ${back}`);

  // An unsaved file (files.defaultLanguage is go): shaded as it is typed.
  await page.keyboard.press('F1');
  await page.locator('.quick-input-widget input').fill('>File: New Untitled Text File');
  // (Not "Compare New Untitled Text Files", which the filter also finds.)
  await page.locator('.quick-input-widget .monaco-list-row', { hasText: 'New Untitled Text File' })
    .filter({ hasNotText: 'Compare' }).first().click();
  await page.waitForFunction(() => document.querySelector('.tab.active')?.textContent?.includes('Untitled'));
  await page.locator('.editor-instance .monaco-editor .view-lines').first().click();
  const untitled = 'package p\n\nfunc f() {\nmu.Lock()\nx()\nmu.Unlock()\n}\n';
  await page.keyboard.type(untitled);
  const [untitledRegions] = await askServer(program, 'untitled:Untitled-1', untitled, [['varnel/heldRegions', {}]]);
  const wantUntitled = heldLines(untitledRegions);
  const gotUntitled = await waitFor(shaded, wantUntitled);
  if (process.env.DEBUG_SHOTS) await page.screenshot({ path: path.join(work, 'untitled.png') });
  check(wantUntitled.length > 0 && same(gotUntitled, wantUntitled), 'an unsaved Go file is shaded',
    `shaded ${gotUntitled}, want ${wantUntitled}`);

  // No error from the extension host or in the Varnel output channel.
  await sleep(500);
  const logs = editor.logs();
  const hostLogs = logs.filter((log) => /exthost/.test(log.file) && path.basename(log.file) === 'remoteexthost.log');
  const channel = logs.filter((log) => /output_logging/.test(log.file) && /-Varnel\.log$/.test(log.file));
  check(hostLogs.length > 0, 'the extension host wrote its log');
  check(channel.length > 0, 'the Varnel output channel exists');
  const hostErrors = hostLogs.flatMap((log) => log.text.split('\n')).filter((line) => /\[error\]/i.test(line));
  check(hostErrors.length === 0, 'no error in the extension host log', hostErrors.join('\n'));
  const channelErrors = channel
    .flatMap((log) => log.text.split('\n'))
    .filter((line) => /error|exited|crashed|failed|does not exist/i.test(line));
  check(channelErrors.length === 0, 'no error in the Varnel output channel', channelErrors.join('\n'));
} catch (error) {
  check(false, 'the test ran to its end', error.stack ?? String(error));
} finally {
  await editor.stop();
}

// varnel.regions set to pairing: the shading and the lenses follow varnel/lockScopes, which
// differs from the held regions in Size (its early return).
async function checkPairing() {
  const pairing = new Editor(path.join(work, 'pairing'));
  fs.writeFileSync(file, original);
  try {
    await pairing.install(path.resolve(vsix), { 'varnel.regions': 'pairing' });
    const program = path.join(pairing.extensionFolder, 'server', 'varnel-go-lsp');
    const [scopes, flow, lenses] = await askServer(program, uri, original, [
      ['varnel/lockScopes', {}], ['varnel/heldRegions', {}], ['textDocument/codeLens', {}],
    ], { lockRegions: 'pairing' });
    const want = scopeLines(scopes);
    check(!same(want, heldLines(flow)), 'pairing: the pairing differs from the held regions');
    await pairing.start();
    await pairing.openFolder(folder);
    await pairing.openFile('locks.go');
    const packageJson = JSON.parse(fs.readFileSync(path.join(pairing.extensionFolder, 'package.json'), 'utf8'));
    const colour = await pairing.computedColour(
      packageJson.contributes.colors.find((c) => c.id === 'varnel.heldLineBackground').defaults.dark);
    const got = await waitFor(() => pairing.linesWithBackground(colour), want);
    check(same(got, want), 'pairing: the shaded lines are the scopes', `shaded ${got}, want ${want}`);
    const titles = lenses.map((lens) => lens.command.title).sort();
    const shown = await waitFor(async () =>
      (await pairing.page.locator('.codelens-decoration a').allTextContents()).map((t) => t.trim()).sort(), titles);
    check(same(shown, titles), 'pairing: the lenses describe the scopes', JSON.stringify(shown));
  } catch (error) {
    check(false, 'pairing: the test ran to its end', error.stack ?? String(error));
  } finally {
    await pairing.stop();
  }
}
await checkPairing();

// The leak of Drop fixed as a user fixes it: the cursor on its line, the light bulb (the quick
// fix menu), the action that releases c.mu before the return; saved, the file holds the
// release, and the leak's entry leaves the Problems panel.
async function checkQuickFix() {
  const fixing = new Editor(path.join(work, 'quick-fix'));
  fs.writeFileSync(file, original);
  const fixed = original.replace('\t\treturn false\n', '\t\tc.mu.Unlock()\n\t\treturn false\n');
  try {
    await fixing.install(path.resolve(vsix));
    const program = path.join(fixing.extensionFolder, 'server', 'varnel-go-lsp');
    const [regions] = await askServer(program, uri, original, [['varnel/heldRegions', {}]]);
    const leak = regions.regions.find((region) => region.leak);
    await fixing.start();
    await fixing.openFolder(folder);
    await fixing.openFile('locks.go');
    const page = fixing.page;
    await page.keyboard.press('Control+Shift+M');
    const problems = page.locator('.markers-panel');
    const entry = problems.getByText(leak.leak.message, { exact: false }).first();
    check(await entry.waitFor({ timeout: 10000 }).then(() => true, () => false),
      'quick fix: the leak is in the Problems panel');
    // The cursor onto the leak's Lock call (the light bulb shows on code, not on an indent),
    // through Go to Line.
    await page.locator('.editor-instance .monaco-editor .view-lines').first().click();
    await page.keyboard.press('Control+g');
    await page.locator('.quick-input-widget input').fill(`:${leak.line}:3`);
    await page.keyboard.press('Enter');
    // Its light bulb becomes the one of a preferred quick fix (VS Code's autofix icon) once the
    // actions are in (a plain bulb may show first); clicking it opens the quick fix menu.
    const bulb = page.locator('.lightBulbWidget.codicon-lightbulb-autofix').first();
    const shown = await bulb.waitFor({ timeout: 10000 }).then(() => true, () => false);
    check(shown, 'quick fix: a light bulb for a preferred quick fix on the leak\'s line',
      shown ? '' : String(await page.locator('.lightBulbWidget').first().getAttribute('class', { timeout: 1000 })
        .catch(() => 'no light bulb')));
    if (shown) await bulb.click();
    else await page.keyboard.press('Control+.');
    const title = `Release with c.mu.Unlock() before the return of line ${leak.leak.returnLine}`;
    const action = page.locator('.action-widget .monaco-list-row', { hasText: title }).first();
    const offered = await action.waitFor({ timeout: 10000 }).then(() => true, () => false);
    const menu = offered ? '' : await page.locator('.action-widget').allInnerTexts();
    if (check(offered, 'quick fix: the menu offers the release', JSON.stringify(menu))) {
      // Chosen with the keyboard (the menu's own layer takes the pointer's events).
      const focused = page.locator('.action-widget .monaco-list-row.focused').first();
      for (let moves = 0; moves < 10 && !(await focused.innerText().catch(() => '')).includes(title); moves++)
        await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Control+s');
      const saved = await waitFor(() => fs.readFileSync(file, 'utf8'), fixed);
      check(saved === fixed, 'quick fix: the file holds the release before the return', JSON.stringify(saved));
      const gone = await entry.waitFor({ state: 'detached', timeout: 10000 }).then(() => true, () => false);
      check(gone, 'quick fix: the leak leaves the Problems panel',
        JSON.stringify(await problems.innerText().catch(() => '')));
    }
    if (process.env.DEBUG_SHOTS) await page.screenshot({ path: path.join(work, 'quick-fix.png') });
  } catch (error) {
    check(false, 'quick fix: the test ran to its end', error.stack ?? String(error));
  } finally {
    await fixing.stop();
    fs.writeFileSync(file, original);
  }
}
await checkQuickFix();

// A server that cannot start, and one that exits at once: each is a message that names the
// program, whose button opens the Varnel output channel.
async function checkFailure(name, program, detail) {
  const broken = new Editor(path.join(work, name));
  fs.writeFileSync(file, original);
  try {
    await broken.install(path.resolve(vsix), { 'varnel.server.path': program });
    await broken.start();
    await broken.openFolder(folder);
    await broken.openFile('locks.go');
    const page = broken.page;
    const toast = page.locator('.notifications-toasts .notification-toast', { hasText: program }).first();
    let text = '';
    try {
      await toast.waitFor({ timeout: 20000 });
      text = await toast.innerText();
    } catch {
      const toasts = await page.locator('.notifications-toasts').allInnerTexts();
      text = `(no message naming it; the notifications: ${JSON.stringify(toasts)})`;
      await page.screenshot({ path: path.join(work, `${name}.png`) });
    }
    check(text.includes(program) && text.includes(detail), `${name}: a message names the program`, JSON.stringify(text));
    const button = toast.getByRole('button', { name: 'Open Output' });
    let channel = '';
    if (check((await button.count()) === 1, `${name}: the message has an Open Output button`)) {
      await button.click();
      try {
        await page.locator('.part.panel .output-view .view-lines').first().waitFor({ timeout: 5000 });
        await sleep(300);
        channel = await page.locator('.part.panel .output-view .view-lines').first().innerText();
      } catch {
        channel = '(no output view)';
      }
    }
    check(channel.includes(program), `${name}: the button shows the Varnel output channel`, JSON.stringify(channel));
  } catch (error) {
    check(false, `${name}: the test ran to its end`, error.stack ?? String(error));
  } finally {
    await broken.stop();
  }
}
// One that exits before it answers, and one that serves for a second and is killed, each time.
const failing = path.join(work, 'exits-at-once');
fs.writeFileSync(failing, '#!/bin/sh\nexit 3\n', { mode: 0o755 });
const crashing = path.join(work, 'killed-after-a-second');
fs.writeFileSync(crashing, `#!/bin/sh\nexec timeout -s KILL 1 '${serverInPackage}'\n`, { mode: 0o755 });
await checkFailure('missing-server', path.join(work, 'no-such-folder', 'varnel-go-lsp'), 'does not exist');
await checkFailure('failing-server', failing, 'failed to start');
await checkFailure('crashing-server', crashing, 'stopped 5 times');
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);

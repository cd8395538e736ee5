// A real VS Code for tests and benchmarks: code-server (VS Code 1.100 served to a browser) with
// every folder of its own under one work folder, driven by Debian's headless Chromium through
// playwright-core. What each page selector relies on is in README.md beside this file.
import { spawn } from 'node:child_process';
import * as fs from 'node:fs';
import * as net from 'node:net';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const codeServer = path.join(here, 'node_modules', '.bin', 'code-server');

const userSettings = {
  'workbench.startupEditor': 'none',
  'workbench.colorTheme': 'Default Dark Modern',
  'security.workspace.trust.enabled': false,
  'telemetry.telemetryLevel': 'off',
  'extensions.autoUpdate': false,
  'extensions.autoCheckUpdates': false,
  'extensions.ignoreRecommendations': true,
  'update.mode': 'none',
  'editor.hover.delay': 100,
  'editor.minimap.enabled': false,
  'workbench.tips.enabled': false,
  'chat.commandCenter.enabled': false,
  'files.autoSave': 'off',
  'files.hotExit': 'off',
};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (data) => (output += data));
    child.stderr.on('data', (data) => (output += data));
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve(output) : reject(new Error(`${command} ${args.join(' ')}: status ${code}\n${output}`)),
    );
  });
}

// A code-server with its own profile under `work`, the extension `vsix` installed into it.
export class Editor {
  constructor(work) {
    this.work = work;
    this.userData = path.join(work, 'user-data');
    this.extensions = path.join(work, 'extensions');
    this.env = {
      ...process.env,
      XDG_CONFIG_HOME: path.join(work, 'xdg-config'),
      XDG_DATA_HOME: path.join(work, 'xdg-data'),
    };
    this.flags = [
      '--config', path.join(work, 'code-server.yaml'),
      '--user-data-dir', this.userData,
      '--extensions-dir', this.extensions,
    ];
  }

  async install(vsix, settings = {}) {
    fs.mkdirSync(path.join(this.userData, 'User'), { recursive: true });
    fs.writeFileSync(path.join(this.work, 'code-server.yaml'), 'auth: none\n');
    fs.writeFileSync(
      path.join(this.userData, 'User', 'settings.json'),
      JSON.stringify({ ...userSettings, ...settings }, null, 2),
    );
    await run(codeServer, [...this.flags, '--install-extension', vsix], this.env);
    const [installed] = fs.readdirSync(this.extensions).filter((name) => name.startsWith('varnel.'));
    if (!installed) throw new Error(`the extension was not installed into ${this.extensions}`);
    this.extensionFolder = path.join(this.extensions, installed);
  }

  async start() {
    this.port = await freePort();
    this.server = spawn(
      codeServer,
      [
        ...this.flags, '--auth', 'none', '--bind-addr', `127.0.0.1:${this.port}`,
        '--disable-telemetry', '--disable-update-check', '--disable-workspace-trust',
        '--disable-getting-started-override', '--ignore-last-opened',
      ],
      { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] },
    );
    this.serverOutput = '';
    this.server.stdout.on('data', (data) => (this.serverOutput += data));
    this.server.stderr.on('data', (data) => (this.serverOutput += data));
    for (let tries = 0; ; tries++) {
      try {
        const answer = await fetch(`http://127.0.0.1:${this.port}/healthz`);
        if (answer.ok) break;
      } catch {
        // not listening yet
      }
      if (tries > 300) throw new Error(`code-server did not start:\n${this.serverOutput}`);
      await sleep(100);
    }
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--disable-dev-shm-usage', '--disable-gpu'],
    });
    this.page = await this.browser.newPage({ viewport: { width: 1400, height: 1200 } });
  }

  async openFolder(folder) {
    await this.page.goto(`http://127.0.0.1:${this.port}/?folder=${encodeURIComponent(folder)}`);
    await this.page.waitForSelector('.monaco-workbench', { timeout: 30000 });
    await this.page.waitForSelector('.explorer-folders-view .monaco-list-row', { timeout: 30000 });
  }

  // Opens `name` from the explorer (a file of the folder's top level) and waits for its editor.
  async openFile(name) {
    const row = this.page.locator('.explorer-folders-view .monaco-list-row', { hasText: name }).first();
    await row.click();
    await this.page.waitForFunction(
      (name) => document.querySelector('.tab.active')?.textContent?.includes(name),
      name,
      { timeout: 15000 },
    );
    await this.page.waitForSelector('.editor-instance .monaco-editor .view-lines', { timeout: 15000 });
  }

  // The CSS colour the page computes for `color` (a #rrggbbaa), as shaded lines report it.
  async computedColour(color) {
    return this.page.evaluate((color) => {
      const probe = document.createElement('div');
      probe.style.backgroundColor = color;
      document.body.appendChild(probe);
      const computed = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return computed;
    }, color);
  }

  // The 1-based line numbers shown in the active editor whose whole-line decoration has the
  // background `colour` (a computed CSS colour). Only the lines on screen are in the page.
  async linesWithBackground(colour) {
    return this.page.evaluate((colour) => {
      const editor = document.querySelector('.editor-instance .monaco-editor');
      if (!editor) return [];
      const lineAt = new Map();
      for (const row of editor.querySelectorAll('.margin-view-overlays > div')) {
        const number = row.querySelector('.line-numbers');
        if (number) lineAt.set(row.style.top, Number(number.textContent));
      }
      const lines = new Set();
      for (const row of editor.querySelectorAll('.view-overlays > div')) {
        for (const decoration of row.querySelectorAll('div.cdr')) {
          if (getComputedStyle(decoration).backgroundColor === colour && lineAt.has(row.style.top)) {
            lines.add(lineAt.get(row.style.top));
          }
        }
      }
      return [...lines].sort((a, b) => a - b);
    }, colour);
  }

  // The extension host's log and every output channel's, concatenated per file.
  logs() {
    const found = [];
    const walk = (folder) => {
      if (!fs.existsSync(folder)) return;
      for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) walk(full);
        else if (entry.name.endsWith('.log')) found.push({ file: full, text: fs.readFileSync(full, 'utf8') });
      }
    };
    walk(path.join(this.userData, 'logs'));
    return found;
  }

  async stop() {
    await this.browser?.close().catch(() => {});
    if (this.server && this.server.exitCode === null) {
      const exited = new Promise((resolve) => this.server.once('exit', resolve));
      this.server.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (this.server.exitCode === null) this.server.kill('SIGKILL');
    }
  }
}

// A few requests to a language server program over its standard streams: initialize, open
// `text` as `uri`, each of `requests` ([method, params]) in turn, then shutdown and exit.
// Returns the results in order. How the test knows what the page should show.
export async function askServer(program, uri, text, requests, initializationOptions = undefined) {
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map();
  let buffer = Buffer.alloc(0);
  child.stdout.on('data', (data) => {
    buffer = Buffer.concat([buffer, data]);
    for (;;) {
      const headerEnd = buffer.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const length = Number(/Content-Length: (\d+)/i.exec(buffer.subarray(0, headerEnd).toString())[1]);
      if (buffer.length < headerEnd + 4 + length) return;
      const message = JSON.parse(buffer.subarray(headerEnd + 4, headerEnd + 4 + length).toString());
      buffer = buffer.subarray(headerEnd + 4 + length);
      if (message.id !== undefined && pending.has(message.id)) {
        pending.get(message.id)(message);
        pending.delete(message.id);
      }
    }
  });
  let nextId = 1;
  const send = (message) => {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
    child.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    child.stdin.write(body);
  };
  const request = (method, params) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, (message) => (message.error ? reject(new Error(message.error.message)) : resolve(message.result)));
      send({ id, method, params });
    });
  await request('initialize', { processId: null, rootUri: null, capabilities: {}, initializationOptions });
  send({ method: 'initialized', params: {} });
  send({ method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'go', version: 1, text } } });
  const results = [];
  for (const [method, params] of requests) results.push(await request(method, { textDocument: { uri }, ...params }));
  await request('shutdown', null);
  send({ method: 'exit' });
  await new Promise((resolve) => child.once('exit', resolve));
  return results;
}

// The 1-based lines of varnel/lockScopes' answer, sorted.
export function scopeLines(answer) {
  const lines = new Set();
  for (const scope of answer.scopes) for (let line = scope.startLine; line <= scope.endLine; line++) lines.add(line);
  return [...lines].sort((a, b) => a - b);
}

// The 1-based lines that varnel/heldRegions' answer holds, sorted.
export function heldLines(answer) {
  const lines = new Set();
  for (const region of answer.regions) {
    for (const range of region.held) for (let line = range.startLine; line <= range.endLine; line++) lines.add(line);
  }
  return [...lines].sort((a, b) => a - b);
}

export { sleep };

// Plays the terminal tests' sessions in the web page, in headless Chromium,
// as a person would: keys pressed on the browser's keyboard, and at each step
// the page's terminal compared with a second terminal of the same size that
// was written exactly what the session says should have been shown.
//
// Run by ctest with FRACTIONS_PAGE (the page's index.html),
// FRACTIONS_SCENARIOS (the sessions, written from the terminal tests' own
// tables) and FRACTIONS_NODE_MODULES (where npm ci put playwright-core).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize } from 'node:path';
import { pathToFileURL } from 'node:url';

const settings = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
};

export const scenarios = JSON.parse(readFileSync(settings('FRACTIONS_SCENARIOS'), 'utf8'));
export const texts = scenarios.texts;
export const pageUrl = pathToFileURL(settings('FRACTIONS_PAGE')).href;

const modules = createRequire(join(settings('FRACTIONS_NODE_MODULES'), 'noop.js'));
const { chromium } = modules('playwright-core');
export const axePath = modules.resolve('axe-core/axe.min.js');

// Only a safety net: a step that has not shown its text by then has failed.
export const patience = 5000;
// For one test, from opening the page to its last step.
export const testTimeout = 60000;

// Debian's Chromium, so that nothing downloads a browser; playwright gives
// each launch a fresh profile folder (its own --user-data-dir).
const browserSettings = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};
export function launch() {
  return chromium.launch(browserSettings);
}

// A browser with a profile of its own, for its settings (its Preferences).
export function launchWith(profile, settings) {
  return chromium.launchPersistentContext(profile, { ...browserSettings, ...settings });
}

// The bytes a key sends, as the browser key that sends them.
const keyNames = new Map([
  ['\r', 'Enter'],
  ['\x7f', 'Backspace'],
  ['\t', 'Tab'],
  ['\x1b', 'Escape'],
  ['\x1b[A', 'ArrowUp'],
  ['\x1b[D', 'ArrowLeft'],
  ['\x1bOP', 'F1'],
  ['\x1b[15~', 'F5'],
  ['\x1b[3~', 'Delete'],
  ['\x03', 'Control+c'],
  ['\x04', 'Control+d'],
  ['\x15', 'Control+u'],
  ['\x17', 'Control+w'],
]);

function keyName(bytes) {
  if (keyNames.has(bytes)) return keyNames.get(bytes);
  if (/^[\x20-\x7e]$/.test(bytes)) return bytes;
  throw new Error(`no key on the browser's keyboard sends ${JSON.stringify(bytes)}`);
}

export const erase = '\b \b';

// What a screen of that many columns shows of the program's text: a line
// wider than the screen is broken at its last blank that fits, its blanks
// there left out; a line framed by slashes (the title box) and a word wider
// than the screen are the terminal's to wrap. The first line of a text goes
// on from where the cursor is, and is left as it is.
export function brokenAtBlanks(text, cols) {
  return text.split('\n').map((line, index) => {
    if (index === 0 || /^\s*[\\/].*[\\/]\s*$/.test(line)) return line;
    const rows = [];
    let rest = line;
    while (rest.length > cols) {
      let cut = cols;
      while (cut > 0 && rest[cut] !== ' ') cut -= 1;
      while (cut > 0 && rest[cut - 1] === ' ') cut -= 1;
      if (cut === 0) break;
      rows.push(rest.slice(0, cut));
      rest = rest.slice(cut).trimStart();
    }
    return [...rows, rest].join('\n');
  }).join('\n');
}

// The page's folder over http, as a web server would serve it: a file that
// is not there is a 404.
export async function serve() {
  const folder = dirname(settings('FRACTIONS_PAGE'));
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                  '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    try {
      const body = await readFile(join(folder, path.endsWith('/') ? `${path}index.html` : path));
      response.writeHead(200, { 'content-type': types[extname(path)] ?? 'text/html' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return { url: `http://127.0.0.1:${server.address().port}/`,
           close: () => new Promise((done) => {
             server.close(() => done());
             server.closeAllConnections();
           }) };
}

// One page, opened at the start of a run of the program, in a browser
// context of its own (its settings: a phone's touch, less motion, ...).
export class Player {
  // init: a script run in the page before its own.
  static async open(browser, { url = pageUrl, init, ...settings } = {}) {
    const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, ...settings });
    const page = await context.newPage();
    const player = new Player(page);
    if (init) await page.addInitScript(init);
    await page.goto(url);
    await player.watch();
    return player;
  }

  // The reference terminal, and the bells rung and flashed, from here on.
  async watch() {
    await this.page.evaluate(() => {
      // The reference: told what should have been shown, and nothing else.
      const real = window.fractionsTerminal;
      window.expected = new Terminal({ cols: real.cols, rows: real.rows, convertEol: true,
                                       scrollback: real.options.scrollback,
                                       scrollOnEraseInDisplay: real.options.scrollOnEraseInDisplay,
                                       reflowCursorLine: real.options.reflowCursorLine });
      window.bellsRung = 0;
      real.onBell(() => { window.bellsRung += 1; });
      window.flashes = 0;
      const box = real.element.parentElement;
      new MutationObserver(() => {
        if (box.classList.contains('bell')) window.flashes += 1;
      }).observe(box, { attributes: true, attributeFilter: ['class'] });
    });
  }

  constructor(page) {
    this.page = page;
    this.bells = 0;
    // Nothing may go wrong in the page, in any test.
    this.errors = [];
    page.on('pageerror', (error) => this.errors.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') this.errors.push(`console error: ${message.text()}`);
    });
  }

  // What the reference should show next: the program's text, an echo.
  async shown(text) {
    this.bells += [...text].filter((c) => c === '\x07').length;
    const cols = await this.page.evaluate(() => window.expected.cols);
    await this.page.evaluate((t) => new Promise((done) => window.expected.write(t, done)),
                             brokenAtBlanks(text, cols));
  }

  // Both terminals' lines and cursors, and the bells rung.
  screens() {
    return this.page.evaluate(() => {
      const lines = (terminal) => {
        const buffer = terminal.buffer.active;
        const all = [];
        for (let i = 0; i < buffer.length; i += 1) all.push(buffer.getLine(i).translateToString(true));
        while (all.length > 0 && all[all.length - 1] === '') all.pop();
        return { text: all.join('\n'), cursor: [buffer.cursorX, buffer.baseY + buffer.cursorY] };
      };
      return { real: lines(window.fractionsTerminal), expected: lines(window.expected),
               bells: window.bellsRung, flashes: window.flashes };
    });
  }

  // Waits until the page shows what the reference does.
  async matches(what) {
    const deadline = Date.now() + patience;
    for (;;) {
      const s = await this.screens();
      // Bells rung in one go (a paste) are one flash.
      const flashed = this.bells === 0 ? s.flashes === 0 : s.flashes >= 1 && s.flashes <= this.bells;
      const same = s.real.text === s.expected.text && s.real.cursor.join() === s.expected.cursor.join()
        && s.bells === this.bells && flashed;
      if (same) return;
      if (Date.now() > deadline) {
        assert.fail(`${what}: the page did not show what was expected.\n`
          + `--- expected (cursor ${s.expected.cursor}, ${this.bells} bells)\n${s.expected.text}\n`
          + `--- shown (cursor ${s.real.cursor}, ${s.bells} bells, ${s.flashes} flashes)\n${s.real.text}`);
      }
      await this.page.waitForTimeout(20);
    }
  }

  async expect(text) {
    await this.shown(text);
    await this.matches(`showing ${JSON.stringify(text.slice(0, 60))}`);
  }

  async pressKey(bytes) {
    await this.page.keyboard.press(keyName(bytes));
  }

  // A line and Enter: echoed as typed, then a new line.
  async enterLine(text) {
    await this.typeText(text);
    await this.page.keyboard.press('Enter');
    await this.shown(`${text}\r\n`);
  }

  // Keys one at a time; the printable ones are echoed, Ctrl-D is not.
  async type(bytes) {
    for (const key of bytes.match(/\x1b\[[0-9;]*[~A-Z]|\x1bO.|[^]/g) ?? []) {
      if (/^[\x20-\x7e]$/.test(key)) await this.typeText(key);
      else await this.pressKey(key);
    }
    await this.shown(bytes.replace(/[^\x20-\x7e]/g, ''));
  }

  async typeText(text) {
    await this.page.keyboard.type(text);
  }

  // Pasted as a person pastes: a paste event on the terminal's text area.
  async paste(text) {
    await this.page.evaluate((t) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      const target = document.querySelector('.xterm-helper-textarea');
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                         cancelable: true }));
    }, text);
  }

  async play(steps) {
    for (const step of steps) {
      switch (step.act) {
        case 'shows': await this.expect(step.text); break;
        case 'press': await this.pressKey(step.text); break;
        case 'enter': await this.enterLine(step.text); break;
        case 'type': await this.type(step.text); break;
        default: throw new Error(`unknown step ${step.act}`);
      }
    }
  }

  // The page's own line once the program has ended.
  async expectEnd(status) {
    await this.expect(`\r\n\r\n[exit status ${status}] press any key to start again`);
  }

  // The lines of a text, as broken at blanks for the terminal's width, that
  // the terminal does not show whole once each of its lines has its wrapped
  // rows joined again, as they are read.
  async brokenLines(text) {
    const { cols } = await this.page.evaluate(() => ({ cols: window.fractionsTerminal.cols }));
    const shown = await this.page.evaluate(() => {
      const buffer = window.fractionsTerminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i += 1) {
        const line = buffer.getLine(i);
        const row = line.translateToString(!line.isWrapped && !buffer.getLine(i + 1)?.isWrapped);
        if (line.isWrapped) lines[lines.length - 1] += row;
        else lines.push(row);
      }
      return lines.map((l) => l.trimEnd());
    });
    return brokenAtBlanks(text, cols).split('\n').filter((line) => line.trim() && !shown.includes(line.trimEnd()));
  }

  async close() {
    await this.page.context().close();
    assert.deepEqual(this.errors, [], 'the page reported errors');
  }
}

// A session as data, as the terminal tests write one.
export const shows = (text) => ({ act: 'shows', text });
export const press = (text) => ({ act: 'press', text });
export const enter = (text) => ({ act: 'enter', text });
export const type = (text) => ({ act: 'type', text });

// A result as the program shows it; a calculation's operands, its result
// and the question after it.
export const result = (text, decimal) => texts.result_line + text + texts.decimal_line + decimal;
export const calculated = (operands, text, decimal) => [
  enter(operands),
  shows(texts.right_prompt + result(text, decimal) + texts.go_on_question),
];

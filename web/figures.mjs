// The web page's figures, printed, not judged: how long the page takes from
// its load to the title box in headless Chromium, beside the same page with
// the program replaced by a stand-in that writes the title box at once (the
// terminal alone); how much of a core the page uses while it waits for a
// key, beside xterm.js alone showing the same text, the cursor steady and
// blinking; the longest task while a paste of 2,000 calculations is worked
// through; the memory held after 20 runs in one tab; and how many bytes the
// whole page is, gzipped.
//   node web/figures.mjs BUILD_FOLDER [RUNS] [IDLE_ROUNDS] [--doc FILE]
// (after cmake --workflow --preset web). Pages compared are loaded in turns,
// so that both see the machine alike. With --doc, what is printed also
// replaces what stands between "<!-- figures -->" and "<!-- /figures -->" in
// FILE (doc/web.md), so that the figures there are one run's, as printed.

import { readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const args = process.argv.slice(2);
const docAt = args.indexOf('--doc');
const doc = docAt >= 0 ? args.splice(docAt, 2)[1] : undefined;
const [buildFolder, runsText = '21', idleRoundsText = '3'] = args;
if (!buildFolder || (docAt >= 0 && !doc)) {
  console.error('usage: node web/figures.mjs BUILD_FOLDER [RUNS] [IDLE_ROUNDS] [--doc FILE]');
  process.exit(2);
}
const printed = [];
const say = (line) => {
  console.log(line);
  printed.push(line);
};
const build = resolve(buildFolder);
const folder = join(build, 'page');
process.env.FRACTIONS_PAGE = join(folder, 'index.html');
process.env.FRACTIONS_SCENARIOS = join(build, 'web', 'scenarios.json');
process.env.FRACTIONS_NODE_MODULES = join(build, 'web', 'npm', 'node_modules');
const { launch, texts } = await import('./tests/player.mjs');

// The stand-in page loads the same files from the page's folder, and lives
// outside it, so that nothing is added to what is packed.
const programScript = '<script src="fractions.js"></script>';
const page = readFileSync(join(folder, 'index.html'), 'utf8');
if (!page.includes(programScript)) throw new Error(`index.html has no ${programScript}`);
const standIn = `<script>
  window.createFractions = () => Promise.resolve({
    ccall() {
      this.terminalWrite(new TextEncoder().encode(${JSON.stringify(texts.title_box)}));
      return new Promise(() => {});
    },
  });
</script>`;
const alone = join(build, 'web', 'terminal-alone.html');
writeFileSync(alone, page.replace(programScript, standIn)
  .replace('<head>', `<head>\n<base href="${pathToFileURL(folder).href}/">`));

// xterm.js as its own demonstration uses it, and nothing else: the title box
// written, the keyboard in the terminal.
const xtermAlone = join(build, 'web', 'xterm-alone.html');
writeFileSync(xtermAlone, `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>xterm.js alone</title>
<base href="${pathToFileURL(folder).href}/"><link rel="stylesheet" href="xterm.css">
<style>html, body { margin: 0; height: 100%; background: #000; } #terminal { height: 100%; }</style>
</head><body><div id="terminal"></div><script src="xterm.js"></script><script>
  const terminal = new Terminal({ convertEol: true, cursorBlink: false });
  terminal.open(document.getElementById('terminal'));
  terminal.write(${JSON.stringify(texts.title_box)});
  terminal.focus();
  window.fractionsTerminal = terminal;
</script></body></html>`);

// The moment the title box's last line is in the page, after navigation began.
const lastLine = texts.title_box.split('\n').pop();
async function loadTime(browser, file) {
  const tab = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await tab.addInitScript((marker) => {
    new MutationObserver((changes, observer) => {
      const rows = document.querySelector('.xterm-rows');  // what the terminal shows
      if (rows && rows.textContent.includes(marker)) {
        window.titleShownAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  }, lastLine);
  await tab.goto(pathToFileURL(file).href);
  await tab.waitForFunction(() => window.titleShownAt !== undefined, null, { timeout: 10000 });
  const time = await tab.evaluate(() => window.titleShownAt);
  await tab.close();
  return time;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) => `${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)} ms`;

// The share of one core that all of Chromium's processes use at the title
// box's key wait, on a tab of its own: first with the cursor steady, once the
// page's five seconds of blinking after the last output are over, then while
// it blinks (the page's blink, started again by giving the terminal the
// keyboard again; xterm.js's own, turned on).
const seconds = (ms) => new Promise((done) => { setTimeout(done, ms); });
async function idle(browser, file) {
  const tab = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await tab.goto(pathToFileURL(file).href);
  await tab.waitForFunction((last) => {
    const buffer = window.fractionsTerminal.buffer.active;
    for (let i = 0; i < buffer.length; i += 1) {
      if (buffer.getLine(i).translateToString(true).includes(last)) return true;
    }
    return false;
  }, lastLine, { timeout: 10000 });
  await seconds(6000);
  const cdp = await browser.newBrowserCDPSession();
  const cpu = async () => ({
    time: (await cdp.send('SystemInfo.getProcessInfo')).processInfo.reduce((sum, p) => sum + p.cpuTime, 0),
    at: performance.now(),
  });
  const share = async (ms) => {
    const before = await cpu();
    await seconds(ms);
    const after = await cpu();
    return (100 * (after.time - before.time)) / ((after.at - before.at) / 1000);
  };
  const steady = await share(10000);
  await tab.evaluate(() => {
    const input = window.fractionsTerminal.textarea;
    input.blur();
    input.focus();
    if (!document.getElementById('spoken')) window.fractionsTerminal.options.cursorBlink = true;
  });
  const blinking = await share(4500);
  await cdp.detach();
  await tab.close();
  return { steady, blinking };
}

// Waits for the text on the cursor's line of the page's terminal.
const onCursorLine = (tab, text, timeout = 10000) => tab.waitForFunction((t) => {
  const buffer = window.fractionsTerminal.buffer.active;
  return buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(true).includes(t);
}, text, { timeout });
// Pasted as a person pastes: a paste event on the terminal's text area.
const pasteInto = (tab, text) => tab.evaluate((t) => {
  const data = new DataTransfer();
  data.setData('text/plain', t);
  window.fractionsTerminal.textarea.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data,
                                                                           bubbles: true }));
}, text);

// The longest task of the page's renderer, from Chromium's trace, while a
// paste of 2,000 calculations is worked through, and how long that takes.
async function longPaste(browser) {
  const tab = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await tab.goto(pathToFileURL(process.env.FRACTIONS_PAGE).href);
  await onCursorLine(tab, lastLine);
  await browser.startTracing(tab, { categories: ['disabled-by-default-devtools.timeline'] });
  const start = performance.now();
  await pasteInto(tab, `tc${'a\r1/2 1/3\ry'.repeat(1999)}a\r1/2 1/3\rnk`);
  await onCursorLine(tab, '[exit status 0]', 60000);
  const took = performance.now() - start;
  const trace = JSON.parse((await browser.stopTracing()).toString());
  const events = trace.traceEvents ?? trace;
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && main.has(`${e.pid}:${e.tid}`))
    .map((e) => e.dur / 1000);
  await tab.close();
  return { took, longest: Math.max(...tasks), over50: tasks.filter((t) => t > 50).length };
}

// After the first run and after 20 more, each ended by a paste of a whole
// session and started again by a key: the WebAssembly memories still alive
// (followed from when each is made, without keeping them alive), the
// JavaScript heap, and the renderer's resident memory, all after a garbage
// collection.
async function memoryOverRuns(browser) {
  const tab = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await tab.addInitScript(() => {
    window.memoriesMade = [];
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async function follow(...args) {
      const made = await instantiate.apply(this, args);
      const { exports } = made.instance ?? made;
      window.memoriesMade.push(new WeakRef(Object.values(exports).find((e) => e instanceof WebAssembly.Memory)));
      return made;
    };
  });
  await tab.goto(pathToFileURL(process.env.FRACTIONS_PAGE).href);
  const cdp = await tab.context().newCDPSession(tab);
  const browserCdp = await browser.newBrowserCDPSession();
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const live = await tab.evaluate(() => window.memoriesMade.map((m) => m.deref()?.buffer.byteLength)
      .filter((bytes) => bytes !== undefined));
    const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
    const resident = processInfo.filter((p) => p.type === 'renderer').map((p) => {
      const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
      return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? NaN) * 1024;
    });
    return { wasm: live.reduce((sum, b) => sum + b, 0), instances: live.length, heap: usedSize,
             resident: Math.max(...resident) };
  };
  const runs = [];
  for (let run = 0; run <= 20; run += 1) {
    await onCursorLine(tab, lastLine);
    if (run === 0 || run === 20) runs.push(await measure());
    if (run === 20) break;
    await pasteInto(tab, 'kkx\rk\ra\r1/2 1/3\rys\r3/4 1/4\rnk');
    await onCursorLine(tab, '[exit status 0]');
    await tab.keyboard.press('k');
  }
  await browserCdp.detach();
  await tab.close();
  return runs;
}

const runs = Number(runsText);
const idleRounds = Number(idleRoundsText);
const browser = await launch();
try {
  const withProgram = [];
  const terminalAlone = [];
  await loadTime(browser, alone);  // the first load of all warms the browser up for both
  for (let run = 0; run < runs; run += 1) {
    // Each goes first every other turn.
    const order = run % 2 ? [['alone', alone], ['page', process.env.FRACTIONS_PAGE]]
                          : [['page', process.env.FRACTIONS_PAGE], ['alone', alone]];
    for (const [which, file] of order) {
      (which === 'page' ? withProgram : terminalAlone).push(await loadTime(browser, file));
    }
  }
  const ratio = median(withProgram) / median(terminalAlone);
  say(`load to the title box, median of ${runs} in turns:`);
  say(`  the page:           ${median(withProgram).toFixed(1)} ms (${spread(withProgram)})`);
  say(`  the terminal alone: ${median(terminalAlone).toFixed(1)} ms (${spread(terminalAlone)})`);
  say(`  ratio ${ratio.toFixed(2)} (goal: at most 1.1)`);

  const idlePage = [];
  const idleXterm = [];
  for (let round = 0; round < idleRounds; round += 1) {
    const order = round % 2 ? [[idleXterm, xtermAlone], [idlePage, process.env.FRACTIONS_PAGE]]
                            : [[idlePage, process.env.FRACTIONS_PAGE], [idleXterm, xtermAlone]];
    for (const [into, file] of order) into.push(await idle(browser, file));
  }
  const percent = (values) => `${median(values).toFixed(2)}% (${Math.min(...values).toFixed(2)} to `
    + `${Math.max(...values).toFixed(2)})`;
  say(`idle at a key wait, all of Chromium's processes, a core's share, median of ${idleRounds}`
              + ' in turns (goal: at most 1.1 times xterm.js alone):');
  for (const how of ['steady', 'blinking']) {
    const mine = idlePage.map((r) => r[how]);
    const theirs = idleXterm.map((r) => r[how]);
    say(`  cursor ${how.padEnd(8)} the page ${percent(mine)}, xterm.js alone ${percent(theirs)},`
                + ` ratio ${(median(mine) / median(theirs)).toFixed(2)}`);
  }

  const paste = await longPaste(browser);
  say(`a paste of 2,000 calculations: worked through in ${paste.took.toFixed(0)} ms, the longest task`
              + ` ${paste.longest.toFixed(1)} ms, ${paste.over50} tasks over 50 ms (goal: at most 100 ms)`);

  const [first, last] = await memoryOverRuns(browser);
  const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
  const memory = (m) => `${m.instances} WebAssembly memories alive (${mib(m.wasm)}), JavaScript heap`
    + ` ${mib(m.heap)}, the renderer's resident memory ${mib(m.resident)}`;
  say('memory, after a garbage collection:');
  say(`  at the first run:   ${memory(first)}`);
  say(`  after 20 restarts:  ${memory(last)}`);
} finally {
  await browser.close();
}

let total = 0;
say('bytes transferred, each file gzipped (-9):');
for (const name of ['index.html', 'fractions.js', 'xterm.js', 'xterm.css', 'icon.svg',
                    'manifest.webmanifest', 'sw.js']) {
  const size = gzipSync(readFileSync(join(folder, name)), { level: 9 }).length;
  total += size;
  say(`  ${name.padEnd(13)} ${String(size).padStart(7)} bytes`);
}
say(`  whole page    ${String(total).padStart(7)} bytes = ${(total / 1024).toFixed(1)} KiB`
            + ' (goal: at most 170 KB)');

if (doc) {
  const [begin, end] = ['<!-- figures -->', '<!-- /figures -->'];
  const text = readFileSync(doc, 'utf8');
  const from = text.indexOf(begin);
  const to = text.indexOf(end);
  if (from < 0 || to < from) throw new Error(`${doc} has no ${begin} ... ${end}`);
  const command = `node web/figures.mjs ${[buildFolder, runsText, idleRoundsText].join(' ')}`;
  const machine = `${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} at the end`;
  writeFileSync(doc, `${text.slice(0, from + begin.length)}\n\`${command}\`, ${new Date().toISOString().slice(0, 10)},`
    + ` ${machine}:\n\n\`\`\`text\n${printed.join('\n')}\n\`\`\`\n${text.slice(to)}`);
}

// The web page's figures, printed, not judged: how long the page takes from
// its load to the title box in headless Chromium, beside the same page with
// the program replaced by a stand-in that writes the title box at once (the
// terminal alone); how much of a core the page uses while it waits for a
// key; and how many bytes the whole page is, gzipped.
//   node web/figures.mjs BUILD_FOLDER [RUNS]     (after cmake --workflow --preset web)
// The two pages are loaded in turns, so that both see the machine alike.

import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const [buildFolder, runsText = '21'] = process.argv.slice(2);
if (!buildFolder) {
  console.error('usage: node web/figures.mjs BUILD_FOLDER [RUNS]');
  process.exit(2);
}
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

// The share of one core that Chromium's processes use over ten seconds at the
// title box's key wait, once xterm has caught up its rows for screen readers:
// all of them, and the page's own renderer.
async function idleCpu(browser, reducedMotion) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 }, reducedMotion });
  const tab = await context.newPage();
  await tab.goto(pathToFileURL(process.env.FRACTIONS_PAGE).href);
  await tab.waitForFunction((last) => document.querySelector('.xterm-accessibility-tree')
    ?.textContent.includes(last), lastLine, { timeout: 10000 });
  const cdp = await browser.newBrowserCDPSession();
  const cpu = async () => {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const total = (kind) => processInfo.filter((p) => !kind || p.type === kind)
      .reduce((sum, p) => sum + p.cpuTime, 0);
    return { all: total(), renderer: total('renderer'), at: performance.now() };
  };
  const before = await cpu();
  await new Promise((done) => { setTimeout(done, 10000); });
  const after = await cpu();
  await cdp.detach();
  await context.close();
  const seconds = (after.at - before.at) / 1000;
  const share = (kind) => (100 * (after[kind] - before[kind])) / seconds;
  return `${share('all').toFixed(2)}% of a core (the page's renderer ${share('renderer').toFixed(2)}%)`;
}

const runs = Number(runsText);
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
  console.log(`load to the title box, median of ${runs} in turns:`);
  console.log(`  the page:           ${median(withProgram).toFixed(1)} ms (${spread(withProgram)})`);
  console.log(`  the terminal alone: ${median(terminalAlone).toFixed(1)} ms (${spread(terminalAlone)})`);
  console.log(`  ratio ${ratio.toFixed(2)} (goal: at most 1.1)`);
  console.log('idle at a key wait, over 10 s (goal: at most 1% of a core):');
  console.log(`  cursor blinking:        ${await idleCpu(browser, 'no-preference')}`);
  console.log(`  reduced motion, steady: ${await idleCpu(browser, 'reduce')}`);
} finally {
  await browser.close();
}

let total = 0;
console.log('bytes transferred, each file gzipped (-9):');
for (const name of ['index.html', 'fractions.js', 'xterm.js', 'xterm.css', 'icon.svg',
                    'manifest.webmanifest', 'sw.js']) {
  const size = gzipSync(readFileSync(join(folder, name)), { level: 9 }).length;
  total += size;
  console.log(`  ${name.padEnd(13)} ${String(size).padStart(7)} bytes`);
}
console.log(`  whole page    ${String(total).padStart(7)} bytes = ${(total / 1024).toFixed(1)} KiB`
            + ' (goal: at most 170 KB)');

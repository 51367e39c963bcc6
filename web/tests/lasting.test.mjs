// The page over a longer life: a new version deployed while people come
// back to it, a server that answers with errors, and many runs in one tab.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { Player, launch, testTimeout, texts } from './player.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The page's folder as an ordinary server serves it: the page revalidated at
// each load, the other files kept an hour in the browser's HTTP cache. The
// test chooses what is served: version 1 (the page as built), version 2 (each
// file marked, and a service worker of its own), version 3 half uploaded (a
// service worker of its own, its terminal's script missing), or 503 for
// everything.
async function deployments() {
  const folder = dirname(process.env.FRACTIONS_PAGE);
  const names = ['index.html', 'fractions.js', 'xterm.js', 'xterm.css', 'manifest.webmanifest',
                 'icon.svg', 'sw.js', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png',
                 'apple-touch-icon.png'];
  const first = Object.fromEntries(names.map((name) => [name, readFileSync(join(folder, name),
    name.endsWith('.png') ? null : 'utf8')]));
  const marked = { ...first };
  marked['index.html'] = first['index.html'].replace('<head>', '<head>\n<meta name="page-version" content="2">');
  marked['xterm.css'] += '\n:root { --page-version: 2; }\n';
  marked['xterm.js'] += '\nwindow.terminalVersion = 2;\n';
  marked['fractions.js'] += '\nwindow.programVersion = 2;\n';
  marked['sw.js'] = `${first['sw.js'].replace(/const version = '[^']*'/, "const version = 'second'")}\n//\n`;
  const half = { ...marked, 'sw.js': `${marked['sw.js']}//\n` };
  delete half['xterm.js'];
  const versions = { 1: first, 2: marked, 3: half };
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                  '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
  let serving = 1;
  const server = createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname.slice(1) || 'index.html';
    const body = versions[serving]?.[name];
    if (serving === 503) response.writeHead(503).end('down for maintenance');
    else if (body === undefined) response.writeHead(404).end();
    else {
      response.writeHead(200, { 'content-type': types[extname(name)],
                                'cache-control': name === 'index.html' ? 'no-cache' : 'max-age=3600' });
      response.end(body);
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    serve: (which) => { serving = which; },
    close: () => new Promise((done) => {
      server.close(() => done());
      server.closeAllConnections();
    }),
  };
}

// The version of each of the page's parts, as the page has them.
const partsVersions = (page) => page.evaluate(() => ({
  page: document.querySelector('meta[name=page-version]')?.content ?? '1',
  style: getComputedStyle(document.documentElement).getPropertyValue('--page-version').trim() || '1',
  terminal: String(window.terminalVersion ?? 1),
  program: String(window.programVersion ?? 1),
}));

// A person who comes back sees one version or the other: the one kept, or,
// once it is kept whole, the new one; and a server in trouble does not stop
// the kept one from opening.
test('a new version is taken whole, never mixed with the one before, and errors fall back to the kept copy',
  { timeout: testTimeout }, async () => {
    const site = await deployments();
    try {
      const player = await Player.open(browser, { url: site.url });
      const { page } = player;
      const load = async (version, what) => {
        await page.reload();
        await player.watch();
        await player.expect(texts.title_box);
        const all = (v) => ({ page: v, style: v, terminal: v, program: v });
        assert.deepEqual(await partsVersions(page), all(version), what);
      };
      // As the browser does on a load, now rather than some time after it.
      const lookForUpdate = () => page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        await registration.update();
        const coming = registration.installing ?? registration.waiting;
        if (coming) {
          await new Promise((done) => {
            coming.addEventListener('statechange', () => {
              if (coming.state === 'activated' || coming.state === 'redundant') done();
            });
          });
        }
      });
      await page.evaluate(() => navigator.serviceWorker.ready);
      await load('1', 'version 1, kept');

      site.serve(2);
      await load('1', 'the load on which version 2 is found');
      await lookForUpdate();
      await load('2', 'once version 2 is kept');
      assert.deepEqual(await page.evaluate(async () => (await caches.keys()).length), 1,
                       'the version before is still kept');

      site.serve(503);
      await load('2', 'the server answering 503');

      site.serve(3);
      await lookForUpdate();
      await load('2', 'after a version that could not be fetched whole');
      await player.close();
    } finally {
      await site.close();
    }
  });

// Each run is a fresh instance of the program with 16 MiB of WebAssembly
// memory; once a run has ended, nothing may hold on to it. The memories are
// followed from the moment each is made, without keeping them alive.
test('thirty-five runs in one tab keep one run\'s memory', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, {
    init: () => {
      window.memoriesMade = [];
      const instantiate = WebAssembly.instantiate;
      WebAssembly.instantiate = async function follow(...args) {
        const made = await instantiate.apply(this, args);
        const { exports } = made.instance ?? made;
        window.memoriesMade.push(new WeakRef(Object.values(exports)
          .find((e) => e instanceof WebAssembly.Memory)));
        return made;
      };
    },
  });
  const { page } = player;
  const cdp = await page.context().newCDPSession(page);
  const measure = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const live = await page.evaluate(() => window.memoriesMade.map((m) => m.deref()?.buffer.byteLength)
      .filter((bytes) => bytes !== undefined));
    return { heap: usedSize, live };
  };
  const onScreen = (text) => page.waitForFunction((t) => {
    const buffer = window.fractionsTerminal.buffer.active;
    for (let i = 0; i < buffer.length; i += 1) {
      if (buffer.getLine(i).translateToString(true).includes(t)) return true;
    }
    return false;
  }, text);
  const lastLine = texts.title_box.split('\n').pop();
  let early;
  for (let run = 1; run <= 35; run += 1) {
    await onScreen(lastLine);
    if (run === 20) early = await measure();
    await player.paste('kkx\rk\ra\r1/2 1/3\rys\r3/4 1/4\rnk');
    await onScreen('[exit status 0]');
    await page.keyboard.press('k');
  }
  await onScreen(lastLine);
  const late = await measure();
  const label = JSON.stringify({ early, late });
  assert.equal(late.live.length, 1, `WebAssembly memories alive: ${label}`);
  assert.equal(early.live.length, 1, `WebAssembly memories alive: ${label}`);
  // Over the last fifteen runs: up to run 20 the heap still grows by some
  // 500 KB as the browser warms up (its code compiled as it is used), and
  // after it shrinks a little; a run's terminal screen kept each time (some
  // 40 KB) would pass the limit.
  assert.ok(late.heap - early.heap < 512 * 1024, `the JavaScript heap grew: ${label}`);
  await player.close();
});

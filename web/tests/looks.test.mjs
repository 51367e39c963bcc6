// How the page looks beyond the screen it starts on: printed, in a light
// scheme, and as an installed app's icon.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  Player, axePath, calculated, launch, press, scenarios, serve, shows, testTimeout, texts,
} from './player.mjs';

const { greeting, choosing } = scenarios;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The share of a screenshot's pixels that are light, and that are dark.
async function lightAndDark(player) {
  const image = (await player.page.screenshot({ fullPage: true })).toString('base64');
  return player.page.evaluate(async (png) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let light = 0;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) {
      const grey = (data[i] + data[i + 1] + data[i + 2]) / 3;
      if (grey > 230) light += 1;
      else if (grey < 60) dark += 1;
    }
    return { light: light / (data.length / 4), dark: dark / (data.length / 4) };
  }, image);
}

// A session long enough that its start has scrolled out of view; printed, it
// is all there, in black on white, with nothing of the screen around it.
test('printing gives the whole session, dark on light', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { viewport: { width: 1000, height: 400 }, colorScheme: 'dark' });
  await player.play([...greeting, ...choosing.Addition, ...calculated('1/2 1/3', '5/6', '0.833333'), press('y'),
                     ...choosing.Addition, ...calculated('1/4 1/4', '1/2', '0.5'), press('y'),
                     ...choosing.Addition, ...calculated('1/8 1/8', '1/4', '0.25')]);
  const inView = await player.page.evaluate(() => window.fractionsTerminal.buffer.active.viewportY);
  assert.ok(inView > 0, 'the session fits the screen: nothing to prove');

  // Chromium's own printing, as to a PDF: it takes the page's print copy
  // at the moment it prints, over as many sheets as it needs.
  await player.page.evaluate(() => window.addEventListener('afterprint', () => {
    window.printedThen = document.getElementById('printed')?.textContent;
  }));
  const pdf = (await player.page.pdf()).toString('latin1');
  const sheets = pdf.match(/\/Type\s*\/Page\b/g)?.length ?? 0;
  const printedThen = await player.page.evaluate(() => window.printedThen ?? '');
  assert.ok(printedThen.includes('0.25') && printedThen.includes(texts.title_box.split('\n')[1]),
            `not printed whole: ${JSON.stringify(printedThen.slice(0, 80))}`);
  assert.ok(sheets >= 2, `${sheets} sheets printed`);

  await player.page.emulateMedia({ media: 'print' });
  const printed = await player.page.evaluate(() => {
    const copy = document.getElementById('printed');
    const style = copy && getComputedStyle(copy);
    return { text: copy?.innerText ?? '', colour: style?.color, background: getComputedStyle(document.body).backgroundColor,
             terminalShown: window.fractionsTerminal.element.getBoundingClientRect().height > 0 };
  });
  const label = JSON.stringify({ ...printed, text: printed.text.slice(0, 80) });
  for (const text of [texts.title_box, texts.check_screen, texts.menu, texts.go_on_question]) {
    for (const line of text.replace(/\x1b\[[0-9;]*[A-Za-z]|\x07/g, '').split('\n').filter((l) => l.trim())) {
      assert.ok(printed.text.includes(line.trimEnd()), `not printed: ${JSON.stringify(line)}: ${label}`);
    }
  }
  assert.ok(printed.text.includes('REDUCED FRACTION>:  5/6'), label);
  assert.equal(printed.terminalShown, false, `the screen is printed too: ${label}`);
  assert.equal(printed.colour, 'rgb(0, 0, 0)', label);
  assert.equal(printed.background, 'rgb(255, 255, 255)', label);
  const seen = await lightAndDark(player);
  assert.ok(seen.light > 0.8 && seen.dark > 0.005, `not dark on light: ${JSON.stringify(seen)}`);
  await player.close();
});

// Both schemes as the system asks for them, each checked by axe (its
// contrast rule included) on the title box and the menu, and by the colours
// the terminal is drawn in.
test('a light scheme when the system asks for one; axe finds no fault in either scheme',
  { timeout: testTimeout }, async () => {
    const server = await serve();  // axe reads the stylesheets, which a file:// page may not
    try {
      for (const colorScheme of ['dark', 'light']) {
        const player = await Player.open(browser, { url: server.url, colorScheme });
        await player.page.addScriptTag({ path: axePath });
        const faults = [];
        for (const step of [shows(texts.title_box), ...greeting.slice(1), shows(texts.clear_screen + texts.menu)]) {
          await player.play([step]);
          if (step.act !== 'shows') continue;
          const found = await player.page.evaluate(async () => (await window.axe.run()).violations
            .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(', ')})`));
          faults.push(...found);
        }
        assert.deepEqual(faults, [], colorScheme);
        const seen = await lightAndDark(player);
        const label = `${colorScheme}: ${JSON.stringify(seen)}`;
        if (colorScheme === 'light') assert.ok(seen.light > 0.8 && seen.dark > 0.002, label);
        else assert.ok(seen.dark > 0.8 && seen.light > 0.002, label);
        await player.close();
      }
    } finally {
      await server.close();
    }
  });

// What a phone or a desktop takes for an installed app: PNG icons of the
// sizes the manifest gives, one a maskable icon with room for the mask,
// an apple-touch icon, all of them kept for use offline.
test('PNG, maskable and apple-touch icons, each of its size, kept offline',
  { timeout: testTimeout }, async () => {
    const server = await serve();
    try {
      const player = await Player.open(browser, { url: server.url });
      await player.expect(texts.title_box);
      const icons = await player.page.evaluate(async () => {
        const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
        const apple = document.querySelector('link[rel=apple-touch-icon]');
        const listed = [...manifest.icons.filter((i) => i.type === 'image/png'), ...(apple ? [{ src: apple.getAttribute('href'), sizes: '180x180',
                                                          type: 'image/png', purpose: 'apple' }] : [])];
        await navigator.serviceWorker.ready;
        const kept = await caches.open((await caches.keys()).find((k) => k.startsWith('fractions-')));
        return Promise.all(listed.map(async (icon) => {
          const url = new URL(icon.src, document.baseURI).href;
          const response = await fetch(url);
          const bitmap = await createImageBitmap(await response.blob());
          // The corner and the rim just inside the maskable safe circle.
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          const corner = context.getImageData(0, 0, 1, 1).data[3];
          let marksOutside = 0;
          const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
          const middle = bitmap.width / 2;
          for (let y = 0; y < bitmap.height; y += 1) {
            for (let x = 0; x < bitmap.width; x += 1) {
              const i = (y * bitmap.width + x) * 4;
              const far = Math.hypot(x - middle, y - middle) > 0.4 * bitmap.width;
              if (far && data[i] + data[i + 1] + data[i + 2] > 60) marksOutside += 1;
            }
          }
          return { ...icon, type: response.headers.get('content-type'), declared: icon.type,
                   width: bitmap.width, height: bitmap.height, corner, marksOutside,
                   kept: (await kept.match(url)) !== undefined };
        }));
      });
      const label = JSON.stringify(icons);
      const png = icons.filter((i) => i.declared === 'image/png');
      for (const icon of png) {
        assert.equal(icon.type, 'image/png', label);
        assert.equal(`${icon.width}x${icon.height}`, icon.sizes, label);
        assert.ok(icon.kept, `not kept offline: ${icon.src}`);
      }
      assert.ok(png.some((i) => i.width >= 512 && !i.purpose), `no large PNG icon: ${label}`);
      assert.ok(png.some((i) => i.width >= 192 && i.width < 512), `no 192 PNG icon: ${label}`);
      const maskable = png.filter((i) => i.purpose === 'maskable');
      assert.ok(maskable.length > 0 && maskable.every((i) => i.corner === 255 && i.marksOutside === 0),
                `no maskable icon, or one the mask would cut: ${label}`);
      const apple = png.filter((i) => i.purpose === 'apple');
      assert.ok(apple.length === 1 && apple[0].corner === 255, `no opaque apple-touch icon: ${label}`);
      await player.close();
    } finally {
      await server.close();
    }
  });

// The page on a phone and for people who set larger type in their browser:
// words kept whole on a narrow screen, the title box kept whole, a hint for
// touch, a finger drag that scrolls back, the prompt above an on-screen
// keyboard, and the browser's minimum and default font sizes.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Player, launch, launchWith, pageUrl, patience, testTimeout, texts } from './player.mjs';

const phone = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Waits until the terminal's buffer holds the text somewhere.
async function showing(player, text) {
  await player.page.waitForFunction((t) => {
    const buffer = window.fractionsTerminal.buffer.active;
    for (let i = 0; i < buffer.length; i += 1) {
      if (buffer.getLine(i).translateToString(true).includes(t)) return true;
    }
    return false;
  }, text, { timeout: patience });
}

// Every row of the buffer, whether it continues the row above, and the
// places where a word runs on from one row into the next where the row
// had a blank to break at.
function rows(player) {
  return player.page.evaluate(() => {
    const buffer = window.fractionsTerminal.buffer.active;
    const all = [];
    for (let i = 0; i < buffer.length; i += 1) {
      const line = buffer.getLine(i);
      all.push({ text: line.translateToString(false), wrapped: line.isWrapped });
    }
    return all;
  });
}
function brokenWords(all) {
  const broken = [];
  for (let i = 1; i < all.length; i += 1) {
    // A word wider than the screen, the whole row, has to be broken.
    const wider = !/ /.test(all[i - 1].text);
    if (all[i].wrapped && /\S$/.test(all[i - 1].text) && /^\S/.test(all[i].text) && !wider) {
      broken.push(`${all[i - 1].text.trimStart().split(' ').pop()}|${all[i].text.split(' ')[0]}`);
    }
  }
  return broken;
}
const words = (text) => text.split(/\s+/).filter(Boolean);

// A 360 by 640 phone at three device pixels to the CSS pixel: no word broken
// across rows in a whole session, the title box's rows each on one row, no
// word lost, a hint without desktop keys, and the scroll bar, which shows
// after output, beside the last column rather than over it.
test('on a phone: words and the title box whole, a hint for touch, the scroll bar clear',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser, phone);
    await showing(player, 'FRACTIONS!');
    const seen = await player.page.evaluate(() => {
      const t = window.fractionsTerminal;
      const screen = t.element.querySelector('.xterm-screen').getBoundingClientRect();
      const bar = t.element.querySelector('.scrollbar.vertical').getBoundingClientRect();
      return { fontSize: t.options.fontSize, cols: t.cols, lastColumnEnds: screen.left + screen.width,
               barStarts: bar.left, windowWidth: window.innerWidth,
               hint: document.getElementById('help').innerText };
    });
    const label = JSON.stringify(seen);
    assert.ok(seen.fontSize >= 12, `type too small: ${label}`);
    assert.ok(seen.cols < 53, `nothing to wrap: ${label}`);
    const box = texts.title_box.split('\n').filter((l) => /^\s*[\\/]/.test(l));
    const shown = (await rows(player)).map((r) => r.text.trimEnd());
    assert.deepEqual(box.filter((l) => !shown.includes(l.trimEnd())), [], `the title box is broken: ${label}`);
    assert.match(seen.hint, /Tap the terminal/);
    assert.doesNotMatch(seen.hint, /Shift|Ctrl|PageUp/, 'desktop keys in the hint on a touch screen');

    // The rest of a session, checked for broken words, lost words and the
    // scroll bar once it has been shown by output.
    const steps = [['x', 'Testing default'], ['x', 'Menu Choice'], ['a', 'Menu Choice'], ['Enter', 'Left Fraction']];
    for (const [key, text] of steps) {
      await player.page.keyboard.press(key);
      await showing(player, text);
    }
    await player.page.keyboard.type('1/2 1/3');
    await player.page.keyboard.press('Enter');
    await showing(player, '(Y / N)');
    const all = await rows(player);
    assert.deepEqual(brokenWords(all), [], `words broken across rows: ${label}`);
    // Each text's words, in order, none lost at a break.
    const shownWords = words(all.map((r) => r.text).join(' ')).join(' ');
    for (const text of [texts.title_box, texts.check_screen, texts.menu, texts.operand_prompt,
                        texts.go_on_question]) {
      const wanted = words(text.replace(/\x1b\[[0-9;]*[A-Za-z]|[\x00-\x1f]/g, ' ')).join(' ');
      assert.ok(shownWords.includes(wanted), `not shown whole: ${wanted}`);
    }
    const bar = await player.page.evaluate(() => {
      const element = window.fractionsTerminal.element.querySelector('.scrollbar.vertical');
      return { left: element.getBoundingClientRect().left, opacity: Number(getComputedStyle(element).opacity) };
    });
    assert.ok(bar.opacity > 0, 'the scroll bar did not show after output');
    assert.ok(bar.left >= seen.lastColumnEnds - 0.5,
              `the scroll bar (from ${bar.left}) covers the last column (to ${seen.lastColumnEnds})`);
    await player.close();
  });

// Turned from landscape to portrait halfway through typing a line: what was
// shown is broken at blanks again for the narrower screen, and the line
// being typed goes on where it was.
test('on a phone turned to portrait: words whole again, and the line typed goes on',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser, { ...phone, viewport: { width: 640, height: 360 } });
    await showing(player, 'FRACTIONS!');
    for (const [key, text] of [['x', 'Testing default'], ['x', 'Menu Choice'], ['a', 'Menu Choice'],
                               ['Enter', 'Left Fraction']]) {
      await player.page.keyboard.press(key);
      await showing(player, text);
    }
    await player.page.keyboard.type('1/2');
    await showing(player, 'Left Fraction:> 1/2');
    const wide = await player.page.evaluate(() => window.fractionsTerminal.cols);
    await player.page.setViewportSize({ width: 360, height: 640 });
    await player.page.waitForFunction((cols) => window.fractionsTerminal.cols < cols, wide);
    await player.page.keyboard.type(' 1/3');
    await player.page.keyboard.press('Enter');
    await showing(player, '(Y / N)');
    const all = await rows(player);
    const cols = await player.page.evaluate(() => window.fractionsTerminal.cols);
    const label = `from ${wide} to ${cols} columns`;
    assert.deepEqual(brokenWords(all), [], `words broken across rows ${label}`);
    const shown = all.map((r) => r.text.trimEnd());
    for (const line of ['  Left Fraction:> 1/2 1/3', 'REDUCED FRACTION>:  5/6', 'DECIMAL NOTATION>:  0.833333']) {
      assert.ok(shown.includes(line), `${JSON.stringify(line)} not shown ${label}`);
    }
    await player.close();
  });

// A finger as Chromium takes one from the device: touch points, moved in
// steps of 10 pixels.
async function drag(cdp, x, from, to) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y: from }] });
  const step = Math.sign(to - from) * 10;
  for (let y = from + step; step > 0 ? y <= to : y >= to; y += step) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y }] });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

test('on a phone: a finger drag scrolls back, and typing comes back to the bottom',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser, phone);
    await showing(player, 'FRACTIONS!');
    for (const [key, text] of [['x', 'Testing default'], ['x', 'Menu Choice']]) {
      await player.page.keyboard.press(key);
      await showing(player, text);
    }
    const place = () => player.page.evaluate(() => {
      const buffer = window.fractionsTerminal.buffer.active;
      return { top: buffer.viewportY, bottom: buffer.baseY };
    });
    const before = await place();
    assert.ok(before.bottom > 0 && before.top === before.bottom, JSON.stringify(before));
    const cdp = await player.page.context().newCDPSession(player.page);
    await drag(cdp, 180, 150, 450);
    const dragged = await place();
    assert.ok(dragged.top < before.top, `a drag down did not scroll back: ${JSON.stringify(dragged)}`);
    await drag(cdp, 180, 450, 300);
    const back = await place();
    assert.ok(back.top > dragged.top, `a drag up did not scroll forward: ${JSON.stringify(back)}`);
    await player.page.keyboard.press('a');
    await player.page.keyboard.press('Enter');
    await showing(player, 'Left Fraction');
    const typed = await place();
    assert.equal(typed.top, typed.bottom, 'typing did not come back to the bottom');
    await player.close();
  });

// No headless browser shows an on-screen keyboard: where the browser lays
// it over the page, all that the page sees of it is the visual viewport
// growing shorter, which is played here; where the browser makes the page
// smaller for it, as the viewport tag asks, that is a resize.
test('the prompt stays above an on-screen keyboard', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, {
    ...phone,
    init: () => {
      const real = window.visualViewport;
      const played = new EventTarget();
      let covered = 0;
      for (const name of ['width', 'offsetLeft', 'offsetTop', 'pageLeft', 'pageTop', 'scale']) {
        Object.defineProperty(played, name, { get: () => real[name] });
      }
      Object.defineProperty(played, 'height', { get: () => real.height - covered });
      played.cover = (height) => {
        covered = height;
        played.dispatchEvent(new Event('resize'));
      };
      Object.defineProperty(window, 'visualViewport', { value: played });
    },
  });
  await showing(player, 'FRACTIONS!');
  for (const [key, text] of [['x', 'Testing default'], ['x', 'Menu Choice'], ['a', 'Menu Choice'], ['Enter', 'Left Fraction']]) {
    await player.page.keyboard.press(key);
    await showing(player, text);
  }
  const cursor = () => player.page.evaluate(() => {
    const rect = document.querySelector('.xterm-rows .xterm-cursor').getBoundingClientRect();
    return { bottom: rect.bottom, inView: window.visualViewport.height };
  });
  const open = await cursor();
  const keyboard = 640 - open.bottom + 150;  // reaches well above the prompt
  await player.page.evaluate((height) => window.visualViewport.cover(height), keyboard);
  await player.page.waitForTimeout(100);
  const covered = await cursor();
  assert.ok(covered.bottom <= covered.inView,
            `the prompt is under the keyboard: ${JSON.stringify({ open, keyboard, covered })}`);
  // Typing still works, and shows above it.
  await player.page.keyboard.type('1/2 1/3');
  await player.page.keyboard.press('Enter');
  await showing(player, '(Y / N)');
  assert.ok((await cursor()).bottom <= covered.inView, 'the go-on question is under the keyboard');
  await player.page.evaluate(() => window.visualViewport.cover(0));
  const tag = await player.page.getAttribute('meta[name=viewport]', 'content');
  assert.match(tag, /interactive-widget=resizes-content/);
  await player.close();
});

// Chromium's own settings, as a person sets them, in a profile made for each.
async function withPreferences(prefs, settings, use) {
  const profile = mkdtempSync(join(tmpdir(), 'fractions-fonts-'));
  mkdirSync(join(profile, 'Default'));
  writeFileSync(join(profile, 'Default', 'Preferences'), JSON.stringify({ webkit: { webprefs: prefs } }));
  const context = await launchWith(profile, settings);
  try {
    const page = context.pages()[0] ?? await context.newPage();
    const player = new Player(page);
    await page.goto(pageUrl);
    await showing(player, 'FRACTIONS!');
    await use(player);
    assert.deepEqual(player.errors, [], 'the page reported errors');
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The type and its cells from the font size set, the letters not squeezed
// into cells made for a smaller font, and the hint in the default size too.
test('the browser\'s minimum and default font sizes are honoured, the cells sized from them',
  { timeout: testTimeout }, async () => {
    const settings = [
      ['a minimum of 24', { minimum_font_size: 24 }, 24, 24],
      ['a default of 20', { default_font_size: 20 }, 20, 16],
    ];
    for (const [what, prefs, fontSize, hintSize] of settings) {
      await withPreferences(prefs, { viewport: { width: 1280, height: 800 } }, async (player) => {
        const seen = await player.page.evaluate(() => {
          const t = window.fractionsTerminal;
          const row = t.element.querySelector('.xterm-rows > div:nth-child(2)');
          const span = row.querySelector('span');
          const screen = t.element.querySelector('.xterm-screen').getBoundingClientRect();
          return { fontSize: t.options.fontSize, cols: t.cols, shownSize: parseFloat(getComputedStyle(row).fontSize),
                   squeeze: parseFloat(getComputedStyle(span).letterSpacing) || 0,
                   textWidth: span.getBoundingClientRect().width, cells: span.textContent.length * screen.width / t.cols,
                   hint: parseFloat(getComputedStyle(document.getElementById('help')).fontSize) };
        });
        const label = `${what}: ${JSON.stringify(seen)}`;
        assert.ok(seen.fontSize >= fontSize, label);
        assert.equal(seen.shownSize, seen.fontSize, `the letters are not the cells' size: ${label}`);
        assert.ok(Math.abs(seen.squeeze) < 0.5 && Math.abs(seen.textWidth - seen.cells) < 2,
                  `the letters are squeezed: ${label}`);
        assert.ok(seen.cols >= 80, label);
        assert.ok(seen.hint >= hintSize, `the hint ignores the setting: ${label}`);
      });
    }
  });

// Large type on a phone leaves some twenty columns: the program's words are
// still whole, including text that follows on from a blank in an earlier
// write (the decimal after its label). The title box cannot be whole there;
// its rows wrap, each whole once joined.
test('a minimum font size of 24 on a phone: every word the program writes whole',
  { timeout: testTimeout }, async () => {
    await withPreferences({ minimum_font_size: 24 }, phone, async (player) => {
      const steps = [['x', 'Testing default'], ['x', 'Menu Choice'], ['a', 'Menu Choice'],
                     ['Enter', 'Left Fraction']];
      for (const [key, text] of steps) {
        await player.page.keyboard.press(key);
        await showing(player, text);
      }
      // Each operand on its own line, so that what is typed fits beside its prompt.
      for (const [operand, text] of [['1/2', 'Right Fraction'], ['1/3', '(Y / N)']]) {
        await player.page.keyboard.type(operand);
        await player.page.keyboard.press('Enter');
        await showing(player, text);
      }
      const { cols, fontSize } = await player.page.evaluate(() => ({
        cols: window.fractionsTerminal.cols, fontSize: window.fractionsTerminal.options.fontSize }));
      const label = JSON.stringify({ cols, fontSize });
      assert.ok(fontSize >= 24 && cols < 30, label);
      const all = await rows(player);
      const written = all.slice(all.findIndex((r) => r.text.includes('Testing default')));
      assert.deepEqual(brokenWords(written), [], `words broken across rows: ${label}`);
      const shownWords = words(written.map((r) => r.text).join(' ')).join(' ');
      for (const text of [texts.check_screen, texts.operand_prompt, texts.go_on_question,
                          `${texts.decimal_line}0.833333`]) {
        const wanted = words(text).join(' ');
        assert.ok(shownWords.includes(wanted), `not shown whole: ${wanted}`);
      }
      assert.deepEqual(await player.brokenLines(texts.title_box), [], label);
    });
  });

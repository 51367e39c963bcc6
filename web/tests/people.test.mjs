// The page as the people who use it meet it: copying and pasting, text that
// comes without keys, leaving the page or the terminal, an idle page, the
// bell, phones, screen readers, and the page served over http, offline too.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  Player, axePath, calculated as added, enter, erase, launch, press, result, scenarios, serve, shows,
  testTimeout, texts,
} from './player.mjs';

const { greeting, leaving, choosing } = scenarios;
const clipboard = ['clipboard-read', 'clipboard-write'];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The row of the terminal's buffer that holds the text, selected whole.
function selectRow(player, text) {
  return player.page.evaluate((t) => {
    const terminal = window.fractionsTerminal;
    const buffer = terminal.buffer.active;
    for (let row = buffer.length - 1; row >= 0; row -= 1) {
      if (buffer.getLine(row).translateToString(true).includes(t)) {
        terminal.selectLines(row, row);
        return terminal.getSelection();
      }
    }
    throw new Error(`no row shows ${t}`);
  }, text);
}

const readClipboard = (player) => player.page.evaluate(() => navigator.clipboard.readText());
const writeClipboard = (player, text) => player.page.evaluate((t) => navigator.clipboard.writeText(t), text);

// Each copy is checked in the clipboard; that the program never saw the key
// is checked by the screen and by the session going on as before.
test('Ctrl-C copies a selection, Ctrl-Shift-C always copies, and neither reaches the program',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser, { permissions: clipboard });
    await player.play([...greeting, ...choosing.Addition]);
    const copies = [
      ['in a line', [], [['Control+c', 'Left Fraction'], ['Control+Shift+C', 'Enter two']]],
      ['at a key wait', added('1/2 1/3', '5/6', '0.833333'),
       [['Control+c', 'Would you like'], ['Control+Shift+C', 'You picked']]],
    ];
    for (const [where, steps, keys] of copies) {
      await player.play(steps);
      for (const [key, text] of keys) {
        await writeClipboard(player, 'nothing copied');
        const selected = await selectRow(player, text);
        await player.page.keyboard.press(key);
        assert.equal(await readClipboard(player), selected, `${key} ${where}`);
        assert.equal(await player.page.evaluate(() => window.fractionsTerminal.hasSelection()),
                     false, `${key} ${where} leaves the selection`);
        await player.matches(`${key} ${where}`);
      }
    }
    // Without a selection, Ctrl-Shift-C copies nothing and is no key either.
    await player.page.keyboard.press('Control+Shift+C');
    await player.matches('Ctrl-Shift-C with nothing selected');
    await player.play(leaving);
    await player.expectEnd(0);
    await player.close();
  });

test('Ctrl-V pastes into a line', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { permissions: clipboard });
  await player.play([...greeting, ...choosing.Addition]);
  await writeClipboard(player, '1/2 1/3');
  await player.page.keyboard.press('Control+v');
  await player.expect('1/2 1/3');
  await player.page.keyboard.press('Enter');
  await player.play([shows(`\r\n${texts.right_prompt}${result('5/6', '0.833333')}${texts.go_on_question}`),
                     ...leaving]);
  await player.expectEnd(0);
  await player.close();
});

// As dictation, a character or emoji picker and handwriting give text: an
// input event with no key before it.
test('text that comes without keys reaches the program once, in screen reader mode',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play([...greeting, ...choosing.Addition]);
    assert.ok(await player.page.evaluate(() => window.fractionsTerminal.options.screenReaderMode));
    await player.page.keyboard.insertText('é½');
    await player.expect('é½');
    await player.pressKey('\x15');
    await player.expect(erase.repeat(2));
    await player.page.keyboard.insertText('1/2 1/3');
    await player.expect('1/2 1/3');
    await player.page.keyboard.press('Enter');
    await player.expect(`\r\n${texts.right_prompt}${result('5/6', '0.833333')}${texts.go_on_question}`);
    // A key wait takes it as the key.
    await player.page.keyboard.insertText('n');
    await player.play([shows(leaving[1].text), press('x')]);
    await player.expectEnd(0);
    await player.close();
  });

test('leaving the page asks first while a run is in progress, and not once it has ended',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    // A key typed first: browsers ask only on a page that was used.
    await player.play(greeting);
    const asked = player.page.waitForEvent('dialog');
    await player.page.close({ runBeforeUnload: true });
    const dialog = await asked;
    assert.equal(dialog.type(), 'beforeunload');
    await dialog.dismiss();
    // Staying, the run goes on.
    await player.play([...choosing.Addition, ...added('1/2 1/3', '5/6', '0.833333'), ...leaving]);
    await player.expectEnd(0);
    const dialogs = [];
    player.page.on('dialog', (d) => { dialogs.push(d.type()); d.accept(); });
    await Promise.all([player.page.waitForEvent('close'),
                       player.page.close({ runBeforeUnload: true })]);
    assert.deepEqual(dialogs, [], 'asked after the run had ended');
    await player.close();
  });

// At the go-on question Shift-Tab was an answer; now it only moves the
// keyboard out of the terminal, as the page says it does.
test('Shift-Tab leaves the terminal without reaching the program, and the page says how',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play([...greeting, ...choosing.Addition, ...added('1/2 1/3', '5/6', '0.833333')]);
    const focused = () => player.page.evaluate(() => document.activeElement.className);
    await player.page.keyboard.press('Shift+Tab');
    assert.notEqual(await focused(), 'xterm-helper-textarea', 'the keyboard is still in the terminal');
    await player.matches('after Shift-Tab');
    const told = await player.page.evaluate(() => {
      const input = document.querySelector('.xterm-helper-textarea');
      const help = document.getElementById(input.getAttribute('aria-describedby'));
      return { text: help.textContent, seen: help.getBoundingClientRect().height > 1 };
    });
    assert.match(told.text, /Shift-Tab leaves the\s+terminal/);
    assert.ok(told.seen, 'the way out is not shown');
    await player.page.mouse.click(100, 100);
    assert.equal(await focused(), 'xterm-helper-textarea');
    await player.play(leaving);
    await player.expectEnd(0);
    await player.close();
  });

// What the page restyles in two seconds at a key wait, from Chromium's own
// counts, once xterm has caught up its rows for screen readers (its last
// work on a new screen); the cursor's blink is two changes a second, or none.
test('an idle page restyles next to nothing, and nothing blinks for less motion',
  { timeout: testTimeout }, async () => {
    for (const reducedMotion of ['no-preference', 'reduce']) {
      const player = await Player.open(browser, { reducedMotion });
      await player.expect(texts.title_box);
      await player.page.waitForFunction((last) => document.querySelector('.xterm-accessibility-tree')
        .textContent.includes(last), texts.title_box.split('\n').pop());
      const cdp = await player.page.context().newCDPSession(player.page);
      await cdp.send('Performance.enable');
      const restyles = async () => (await cdp.send('Performance.getMetrics')).metrics
        .find((m) => m.name === 'RecalcStyleCount').value;
      await player.page.evaluate(() => {
        window.blinks = 0;
        new MutationObserver(() => { window.blinks += 1; })
          .observe(window.fractionsTerminal.element, { attributes: true, attributeFilter: ['class'] });
      });
      const before = await restyles();
      await player.page.waitForTimeout(2000);
      const restyled = (await restyles()) - before;
      const { blinks, endless } = await player.page.evaluate(() => ({
        blinks: window.blinks,
        endless: document.getAnimations().filter((a) => a.effect.getComputedTiming().iterations === Infinity)
          .length,
      }));
      const label = `${reducedMotion}: ${restyled} restyles, ${blinks} blinks, ${endless} endless animations`;
      assert.equal(endless, 0, label);
      if (reducedMotion === 'reduce') assert.equal(blinks, 0, label);
      else assert.ok(blinks >= 2 && blinks <= 5, label);
      assert.ok(restyled <= blinks + 2, label);
      await player.close();
    }
  });

// Sampled as the bell rings: a frame drawn over the terminal, which fades;
// for less motion, a thinner one that holds still until it goes; yellow on
// the dark page, a dark amber on the light one (5.2 to 1 against white).
test('the bell shows a frame a person notices, toned down for less motion',
  { timeout: testTimeout }, async () => {
    const looks = [['dark', 'no-preference'], ['dark', 'reduce'], ['light', 'no-preference'], ['light', 'reduce']];
    for (const [colorScheme, reducedMotion] of looks) {
      const player = await Player.open(browser, { reducedMotion, colorScheme });
      await player.page.evaluate(() => {
        window.rung = [];
        window.fractionsTerminal.onBell(() => {
          const box = window.fractionsTerminal.element.parentElement;
          const frame = getComputedStyle(box, '::after');
          const animation = box.getAnimations({ subtree: true })  // the scrollbar has its own
            .find((a) => a.effect.pseudoElement === '::after');
          window.rung.push({
            opacity: Number(frame.opacity), shadow: frame.boxShadow,
            fades: animation?.effect.getKeyframes().map((k) => Number(k.opacity)),
          });
        });
      });
      await player.play([...greeting, shows(texts.clear_screen + texts.menu)]);
      const [bell] = await player.page.evaluate(() => window.rung);
      const label = `${colorScheme}, ${reducedMotion}: ${JSON.stringify(bell)}`;
      assert.ok(bell.opacity > 0.9, label);
      const colour = colorScheme === 'dark' ? 'rgb\\(255, 212, 0\\)' : 'rgb\\(163, 90, 0\\)';
      const width = Number(new RegExp(`${colour} 0px 0px 0px (\\d+)px inset`).exec(bell.shadow)?.[1]);
      if (reducedMotion === 'reduce') {
        assert.equal(width, 3, label);
        assert.deepEqual(new Set(bell.fades), new Set([1]), label);
      } else {
        assert.equal(width, 6, label);
        assert.deepEqual(bell.fades, [1, 0], label);
      }
      // And it goes.
      await player.page.waitForFunction(
        () => !window.fractionsTerminal.element.parentElement.classList.contains('bell'));
      await player.close();
    }
  });

// 360 by 640, touch: type no smaller than 12 pixels, lines wrapped where the
// screen ends and joined again when read, and a hint that a tap brings up
// the keyboard; there is no such hint where there is no touch.
test('on a phone: readable type, lines wrapped whole, and a hint to tap',
  { timeout: testTimeout }, async () => {
    const phone = await Player.open(browser, { viewport: { width: 360, height: 640 },
                                               hasTouch: true, isMobile: true });
    await phone.expect(texts.title_box);
    const seen = await phone.page.evaluate(() => {
      const t = window.fractionsTerminal;
      const screen = t.element.querySelector('.xterm-screen').getBoundingClientRect();
      return { fontSize: t.options.fontSize, cols: t.cols, right: screen.right, windowWidth: window.innerWidth };
    });
    const label = JSON.stringify(seen);
    assert.ok(seen.fontSize >= 12 && seen.fontSize <= 16, label);
    assert.ok(seen.right <= seen.windowWidth, label);
    const widest = Math.max(...texts.title_box.split('\n').map((l) => l.length));
    assert.ok(widest > seen.cols, `nothing wraps at ${label}`);
    assert.deepEqual(await phone.brokenLines(texts.title_box), [], `lines not whole at ${label}`);
    const hint = phone.page.getByText('Tap the terminal to type');
    assert.ok(await hint.isVisible(), 'no hint to tap');
    await phone.page.evaluate(() => document.activeElement.blur());
    await phone.page.tap('.xterm-screen');
    assert.equal(await phone.page.evaluate(() => document.activeElement.className),
                 'xterm-helper-textarea', 'a tap does not give the terminal the keyboard');
    await phone.close();

    const desk = await Player.open(browser);
    assert.equal(await desk.page.getByText('Tap the terminal to type').isVisible(), false,
                 'a hint to tap where there is no touch');
    await desk.close();
  });

// axe-core finds nothing; what a screen reader says of a screen is there when
// the terminal has it, and said once.
test('screen readers: no axe violations, a named main landmark, a heading, and screens read at once',
  { timeout: testTimeout }, async () => {
    // Served, since axe reads the stylesheets, which a file:// page may not.
    const server = await serve();
    const player = await Player.open(browser, { url: server.url });
    await player.expect(texts.title_box);
    await player.page.addScriptTag({ path: axePath });
    const violations = await player.page.evaluate(async () => (await window.axe.run()).violations
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(', ')})`));
    assert.deepEqual(violations, []);
    assert.equal(await player.page.getByRole('main', { name: /fractions/ }).count(), 1);
    const heading = player.page.getByRole('heading', { level: 1, name: /fractions/ });
    assert.equal(await heading.count(), 1);
    assert.ok((await heading.boundingBox()).width <= 1, 'the heading is to be heard, not seen');

    const screens = [
      ['t', 'If you can read this, it was constructed properly.'],
      ['c', 'Please enter a choice:'],
    ];
    for (const [key, text] of screens) {
      await player.page.evaluate((t) => {
        window.saidWhenShown = undefined;
        const terminal = window.fractionsTerminal;
        const shown = terminal.onWriteParsed(() => {
          const buffer = terminal.buffer.active;
          for (let i = 0; i < buffer.length; i += 1) {
            if (buffer.getLine(i).translateToString(true).includes(t)) {
              shown.dispose();
              window.saidWhenShown = [...document.querySelectorAll('[aria-live]')]
                .filter((e) => e.getAttribute('aria-live') !== 'off' && e.textContent.includes(t))
                .length;
              return;
            }
          }
        });
      }, text);
      await player.pressKey(key);
      await player.page.waitForFunction(() => window.saidWhenShown !== undefined);
      assert.equal(await player.page.evaluate(() => window.saidWhenShown), 1,
                   `${JSON.stringify(text)} is said once, when shown`);
    }
    await player.close();
    await server.close();
  });

// The echo of a Backspace is "\b \b" within a row; from the start of a
// wrapped row it goes up to the end of the row above (cuu1, cuf1, as xterm's
// entry has them), and a row filled to its last column gets its last
// character written again, since only that gives the wrap back.
test('Backspace across a wrapped line erases on the row above', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { viewport: { width: 500, height: 400 } });
  await player.play([...greeting, ...choosing.Addition]);
  const { cols } = await player.page.evaluate(() => ({ cols: window.fractionsTerminal.cols }));
  const long = '9'.repeat(cols);  // from the prompt's end, over the row's end
  await player.typeText(long);
  await player.expect(long);
  const prompt = texts.operand_prompt.length - texts.operand_prompt.lastIndexOf('\n') - 1;
  for (let i = 0; i < 30; i += 1) await player.pressKey('\x7f');
  const toTheLastColumn = '\x1b[C'.repeat(cols - 1);
  await player.expect(erase.repeat(prompt - 1)
    + `\r\x1b[K\x1b[A${toTheLastColumn}\x1b[K9`  // up, the full row's last 9 again
    + `\r${toTheLastColumn}\x1b[K`                 // and erased
    + erase.repeat(30 - prompt - 1));
  await player.pressKey('\x15');
  await player.expect(erase.repeat(cols - 30));
  await player.play([...added('1/2 1/3', '5/6', '0.833333'), ...leaving]);
  await player.expectEnd(0);
  await player.close();
});

// Served from a folder, as a web server would: no request fails (a 404 is a
// console error), and once opened, it opens and runs with no network.
test('served over http: nothing missing, installable, and it opens again offline',
  { timeout: testTimeout }, async () => {
    const server = await serve();
    try {
      const player = await Player.open(browser, { url: server.url });
      await player.play(greeting);
      assert.deepEqual(player.errors, [], 'a request failed');
      const manifest = await player.page.evaluate(async () => {
        const link = document.querySelector('link[rel=manifest]');
        return (await fetch(link.href)).json();
      });
      assert.equal(manifest.display, 'standalone');
      assert.ok(manifest.name && manifest.start_url && manifest.icons.length > 0, JSON.stringify(manifest));
      await player.page.evaluate(() => navigator.serviceWorker.ready);
      await server.close();
      await player.page.context().setOffline(true);
      player.page.on('dialog', (dialog) => dialog.accept());  // leaving the run in progress
      await player.page.reload();
      await player.watch();
      await player.play([...greeting, ...choosing.Addition, ...added('1/2 1/3', '5/6', '0.833333'),
                         ...leaving]);
      await player.expectEnd(0);
      await player.close();
    } finally {
      await server.close();
    }
  });

// The page for people who see it differently or not at all: forced colours,
// a zoomed page, a screen reader's live region and the input's name, the
// keyboard alone for selecting and scrolling back, and the whole session as
// a screen reader would be told it, against a transcript kept beside this.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  Player, calculated, enter, erase, launch, patience, press, result, scenarios, shows, testTimeout, texts,
} from './player.mjs';

const { greeting, leaving, choosing } = scenarios;
const atMenu = [...greeting, shows(texts.clear_screen + texts.menu)];
const oneLine = (text) => text.replace(/\s+/g, ' ').trim();
const spokenText = (player) => player.page.evaluate(() => document.getElementById('spoken').textContent);
const inputName = (player) => player.page.evaluate(
  () => document.querySelector('.xterm-helper-textarea').getAttribute('aria-label'));

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The input's name once it has caught up with the prompt on the screen, as
// a screen reader says it when the keyboard comes back to the terminal.
async function named(player, prompt) {
  await player.page.evaluate(() => document.querySelector('.xterm-helper-textarea').blur());
  await player.page.evaluate(() => window.fractionsTerminal.focus());
  const deadline = Date.now() + patience;
  let name = await inputName(player);
  while (name !== `${prompt} (fractions)` && Date.now() < deadline) {
    await player.page.waitForTimeout(20);
    name = await inputName(player);
  }
  assert.equal(name, `${prompt} (fractions)`, `the input is not named after ${prompt}`);
}

// How much of a region of the page, as a screenshot shows it, is the colour
// of the page's background: all of an empty stretch, little of what stands
// out from it.
async function background(player, { x, y, width, height }) {
  const image = (await player.page.screenshot({ clip: { x, y, width, height }, scale: 'css' })).toString('base64');
  return player.page.evaluate(async (png) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    const page = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
    let same = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (page.every((value, channel) => Math.abs(data[i + channel] - value) <= 8)) same += 1;
    }
    return same / (data.length / 4);
  }, image);
}

// A contrast theme paints backgrounds with its own colours and drops shadows:
// the cursor, a selection (its text and its empty end) and the bell's frame
// must still stand out from the page's background, which an empty stretch
// of the terminal shows.
test('forced colours: the cursor, a selection and the bell can be seen', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { forcedColors: 'active', reducedMotion: 'reduce' });
  await player.play(atMenu);
  // Once the menu's bell has gone, which changes how the theme paints.
  await player.page.waitForFunction(() => !window.fractionsTerminal.element.parentElement.classList.contains('bell'));
  const places = await player.page.evaluate(() => {
    const terminal = window.fractionsTerminal;
    const cursor = terminal.element.querySelector('.xterm-rows .xterm-cursor').getBoundingClientRect();
    const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
    const box = terminal.element.parentElement.getBoundingClientRect();
    const cell = { width: cursor.width, height: cursor.height };
    const at = (column, row) => ({ x: screen.x + column * cell.width, y: screen.y + row * cell.height, ...cell });
    const buffer = terminal.buffer.active;
    const row = [...Array(terminal.rows).keys()]
      .find((r) => buffer.getLine(buffer.viewportY + r).translateToString(true) === '> Please enter a choice:');
    return { cursor: { x: cursor.x, y: cursor.y, ...cell }, empty: at(buffer.cursorX + 3, buffer.cursorY),
             row, text: { ...at(2, row), width: 6 * cell.width }, tail: at(terminal.cols - 2, row),
             edge: { x: box.x + box.width / 2, y: box.bottom - 5, width: 40, height: 4 } };
  });
  assert.ok(places.row !== undefined, 'no row asks for a choice');
  const seen = {};
  seen.empty = await background(player, places.empty);
  seen.cursor = await background(player, places.cursor);
  await player.page.evaluate((row) => {
    const terminal = window.fractionsTerminal;
    terminal.selectLines(terminal.buffer.active.viewportY + row, terminal.buffer.active.viewportY + row);
  }, places.row);
  await player.page.waitForTimeout(100);  // drawn on the next frame
  seen.selectedText = await background(player, places.text);
  seen.selectedEnd = await background(player, places.tail);
  await player.page.evaluate(() => window.fractionsTerminal.clearSelection());
  // The bell's frame, held where it starts.
  await player.page.evaluate(() => {
    const box = window.fractionsTerminal.element.parentElement;
    box.classList.add('bell');
    for (const animation of box.getAnimations({ subtree: true })) {
      animation.pause();
      animation.currentTime = 0;
    }
  });
  seen.bell = await background(player, places.edge);
  const label = JSON.stringify(seen);
  assert.equal(seen.empty, 1, label);
  for (const part of ['cursor', 'selectedText', 'selectedEnd', 'bell']) {
    assert.ok(seen[part] < 0.5, `${part} is hardly to be seen: ${label}`);
  }
  await player.close();
});

// Zoom raises the device pixel ratio and narrows the window in CSS pixels by
// as much: the type grows with it, and lines wrap where the screen ends,
// each whole again when its rows are joined, with nothing to scroll sideways.
test('zoomed to 200 % and 400 %: the type is 2 and 4 times as large, and lines wrap',
  { timeout: testTimeout }, async () => {
    const measure = async (zoom) => {
      const player = await Player.open(browser, { viewport: { width: 1280 / zoom, height: 800 / zoom },
                                                  deviceScaleFactor: zoom });
      await player.expect(texts.title_box);
      const seen = await player.page.evaluate(() => {
        const row = window.fractionsTerminal.element.querySelector('.xterm-rows > div');
        return { fontSize: parseFloat(getComputedStyle(row).fontSize), ratio: window.devicePixelRatio,
                 cols: window.fractionsTerminal.cols,
                 sideways: document.documentElement.scrollWidth - window.innerWidth };
      });
      seen.broken = await player.brokenLines(texts.title_box);
      await player.close();
      return seen;
    };
    const usual = await measure(1);
    assert.ok(usual.cols >= 80, JSON.stringify(usual));
    for (const zoom of [2, 4]) {
      const seen = await measure(zoom);
      const label = `${zoom * 100} %: ${JSON.stringify(seen)}`;
      assert.equal(seen.ratio, zoom, label);
      assert.ok(seen.fontSize * seen.ratio >= zoom * usual.fontSize, `the type is not ${zoom} times as large at ${label}`);
      assert.ok(seen.cols < 80 && seen.sideways <= 0 && seen.broken.length === 0, label);
    }
  });

// A clear keeps the screen before it in the scrollback, and Shift-PageUp
// shows it; typing comes back to the bottom.
test('the keyboard alone: Shift-PageUp scrolls back to the screens before a clear',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play([...atMenu, ...choosing.Addition.slice(1), ...calculated('1/2 1/3', '5/6', '0.833333')]);
    const view = () => player.page.evaluate(() => {
      const t = window.fractionsTerminal;
      const buffer = t.buffer.active;
      const rows = [];
      for (let r = 0; r < t.rows; r += 1) rows.push(buffer.getLine(buffer.viewportY + r).translateToString(true));
      return { scrolled: buffer.viewportY < buffer.baseY, rows: rows.join('\n') };
    });
    assert.equal((await view()).scrolled, false);
    for (let i = 0; i < 5 && !(await view()).rows.includes('Testing default Fraction Constructor'); i += 1) {
      await player.page.keyboard.press('Shift+PageUp');
      await player.page.waitForTimeout(50);
    }
    const back = await view();
    assert.ok(back.scrolled && back.rows.includes('Testing default Fraction Constructor'),
              `the screens before cannot be scrolled back to:\n${back.rows}`);
    await player.play(leaving);
    await player.expectEnd(0);
    assert.equal((await view()).scrolled, false, 'typing does not bring the screen back');
    await player.close();
  });


// What the live region holds: the program's words with the white space
// between them, none of the title box's and menu's decoration (which the
// screen keeps), what was pasted but not the echo of keys (the screen reader
// says those), and nothing taken away when a key is pressed.
test('screen readers: the spoken text keeps its spaces, leaves out decoration and keys, and stays',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.expect(texts.title_box);
    const title = oneLine(await spokenText(player));
    assert.match(title, /^Name: Tarvenquillost Class: Velquorandissimbeltrax .* Date: October 23rd, 98 PRESS ANY KEY/,
                 title);
    assert.ok((await player.screens()).real.text.includes(`\\${'*'.repeat(45)}/`), 'the screen lost its decoration');
    await player.play(greeting.slice(1));
    await player.expect(texts.clear_screen + texts.menu);
    const menu = oneLine(await spokenText(player));
    assert.equal(menu, 'ZANTHIVORQUELLIMBRAXOPTUNDIVELSE! > Please enter a choice: Multiplication '
                 + 'Addition Division Subtraction Menu Choice?>');
    assert.ok((await player.screens()).real.text.includes('---}  * * *'), 'the screen lost its decoration');

    await player.play(choosing.Addition.slice(1));
    await player.typeText('1');
    await player.expect('1');
    assert.match(oneLine(await spokenText(player)), /Left Fraction:>$/, 'a key emptied the spoken text');
    await player.typeText('/2 3/4');
    await player.page.keyboard.press('Enter');
    await player.expect(`/2 3/4\r\n${texts.right_prompt}${result('5/4', '1.25')}${texts.go_on_question}`);
    const typed = oneLine(await spokenText(player));
    assert.ok(!typed.includes('1/2'), `the echo of keys was read: ${typed}`);
    assert.match(typed, /Left Fraction:> Right Fraction:> REDUCED FRACTION>: 5\/4 DECIMAL NOTATION>: 1\.25 Would/,
                 typed);

    await player.play([press('y'), ...choosing.Addition]);
    await player.paste('1/2 3/4');
    await player.expect('1/2 3/4');
    assert.match(oneLine(await spokenText(player)), /Left Fraction:> 1\/2 3\/4$/, 'a paste was not read whole');
    await player.page.keyboard.press('Enter');
    await player.play([shows(`\r\n${texts.right_prompt}${result('5/4', '1.25')}${texts.go_on_question}`),
                       ...leaving]);
    await player.expectEnd(0);
    await player.close();
  });

// The input's name says which prompt waits, as a screen reader says when
// the keyboard comes back; what was typed ahead of a prompt is no part of
// its name. While the terminal has the keyboard, the screen says the prompt
// and the name does not say it again.
test('screen readers: the input is named after the prompt that waits', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  await player.expect(texts.title_box);
  await player.page.waitForTimeout(100);
  assert.doesNotMatch(await inputName(player), /PRESS ANY KEY/, 'the name says the title box\'s last line again');
  const steps = [
    [[], 'PRESS ANY KEY TO ENTER YOUR CHOICE OF FRACTIONS!'],
    [greeting.slice(1, 3), 'If you can read this, it was constructed properly. (press a key)'],
    [[press('c'), shows(texts.clear_screen + texts.menu)], 'Menu Choice?'],
    [[press('x'), enter(''), shows(`${texts.invalid_choice}`)], 'PRESS A KEY TO SELECT ANOTHER CHOICE'],
    [[press('k'), enter(''), shows(texts.clear_screen + texts.menu), ...choosing.Addition.slice(1)],
     'Left Fraction'],
    [[enter('1/2'), shows(texts.right_prompt)], 'Right Fraction'],
    [[enter('1/3'), shows(result('5/6', '0.833333') + texts.go_on_question)],
     'Would you like to manipulate some more fractions?! (Y / N)'],
    [[press('y'), shows(texts.clear_screen + texts.menu)], 'Menu Choice?'],
    [async () => {
      await player.paste('a\r1/2');
      await player.expect(`\r\n${choosing.Addition[3].text}1/2`);
    }, 'Left Fraction'],
    [[enter(''), shows(texts.right_prompt)], 'Right Fraction'],
    [[enter('1/4'), shows(result('3/4', '0.75') + texts.go_on_question)],
     'Would you like to manipulate some more fractions?! (Y / N)'],
    [leaving.slice(0, 2), 'Press any key to exit this reality'],
    [[press('x'), shows('\r\n\r\n[exit status 0] press any key to start again')], 'press any key to start again'],
  ];
  for (const [played, prompt] of steps) {
    if (typeof played === 'function') await played();
    else await player.play(played);
    await named(player, prompt);
  }
  await player.close();
});

// Past 4095 characters a key rings the bell; a screen reader hears it once,
// until the line has room again.
test('screen readers: a full line is told, once until it has room again', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  await player.play([...greeting, ...choosing.Addition]);
  await player.page.evaluate(() => {
    window.told = [];
    const notice = document.querySelector('[aria-live=assertive], [role=alert]');
    new MutationObserver(() => window.told.push(notice.textContent))
      .observe(notice, { childList: true, subtree: true, characterData: true });
  });
  const told = () => player.page.evaluate(() => window.told);
  await player.paste('1'.repeat(4100));
  await player.shown('1'.repeat(4095) + '\x07'.repeat(5));
  await player.matches('a line pasted past its end');
  await player.typeText('2');
  await player.shown('\x07');
  await player.matches('a key on a full line');
  assert.deepEqual(await told(), ['Line full: it takes no more characters']);
  await player.pressKey('\x7f');
  await player.shown(erase);
  await player.matches('a character erased');
  await player.typeText('34');
  await player.shown('3\x07');
  await player.matches('a full line again');
  assert.equal((await told()).length, 2, JSON.stringify(await told()));
  await player.close();
});

// Ctrl-Shift-A selects the rows in view, so that Ctrl-C copies a result
// without a mouse; Ctrl-A stays the program's, as on a terminal.
test('the keyboard alone: Ctrl-Shift-A selects a result for Ctrl-C', { timeout: testTimeout }, async () => {
    const player = await Player.open(browser, { permissions: ['clipboard-read', 'clipboard-write'] });
    await player.play([...atMenu, ...choosing.Addition.slice(1)]);
    // Ctrl-A takes the cursor to the line's start.
    await player.typeText('2/3');
    await player.expect('2/3');
    await player.page.keyboard.press('Control+a');
    await player.typeText('1');
    await player.expect('\x1b[3D\x1b[@1');
    await player.page.keyboard.press('End');
    await player.expect('\x1b[3C');
    await player.pressKey('\x15');
    await player.expect(erase.repeat(4));
    await player.play(calculated('1/2 1/3', '5/6', '0.833333'));
    await player.page.keyboard.press('Control+Shift+A');
    await player.page.keyboard.press('Control+c');
    const copied = await player.page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /REDUCED FRACTION>: {2}5\/6\s+DECIMAL NOTATION>: {2}0\.833333/, copied);
    assert.match(copied, /You picked Addition!/, copied);
    assert.match(await player.page.evaluate(() => document.getElementById('notice').textContent),
                 /rows selected/);
    await player.matches('after selecting and copying');
    await player.play(leaving);
    await player.expectEnd(0);
    await player.close();
  });


// What a screen reader is told over the whole session: each part said in the
// live region, each name the input is given, each notice; kept in
// spoken-session.txt (written again with FRACTIONS_WRITE_TRANSCRIPT=1).
test('screen readers: the whole session as told, against its transcript', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  await player.page.evaluate(() => {
    window.transcript = [];
    const note = (kind, text) => {
      const said = text.replace(/\s+/g, ' ').trim();
      if (said) window.transcript.push(`${kind}: ${said}`);
    };
    const input = document.querySelector('.xterm-helper-textarea');
    new MutationObserver(() => note('name', input.getAttribute('aria-label')))
      .observe(input, { attributes: true, attributeFilter: ['aria-label'] });
    note('name', input.getAttribute('aria-label'));
    for (const region of document.querySelectorAll('[aria-live]:not([aria-live=off])')) {
      for (const node of region.childNodes) note(region.id, node.textContent);
      new MutationObserver((changes) => {
        for (const change of changes) for (const node of change.addedNodes) note(region.id, node.textContent);
      }).observe(region, { childList: true });
    }
  });
  const steps = scenarios.wholeSession.flatMap((part) => part.steps);
  const last = steps[steps.length - 1];
  await player.play(last.act === 'shows' ? steps.slice(0, -1) : steps);
  if (last.act === 'shows') await player.shown(last.text);
  await player.expectEnd(0);
  await player.page.waitForTimeout(100);
  const told = `${(await player.page.evaluate(() => window.transcript)).join('\n')}\n`;
  const kept = new URL('spoken-session.txt', import.meta.url);
  if (process.env.FRACTIONS_WRITE_TRANSCRIPT) writeFileSync(kept, told);
  assert.equal(told, readFileSync(kept, 'utf8'));
  await player.close();
});

// What the web page does beyond the terminal tests' sessions: its line
// editing, a paste, the end of a run and the next, its decimals against the
// native build's, and the page itself (size, focus, screen reader mode).

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  Player, enter, erase, launch, press, scenarios, shows, testTimeout, texts,
} from './player.mjs';

const { greeting, leaving, choosing, picked } = scenarios;
const result = (text, decimal) => texts.result_line + text + texts.decimal_line + decimal;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Each key's echo is seen before the next key: an erased character must be
// gone from the screen, not only passed over. The editing is a Linux
// terminal's: Ctrl-W takes letters and digits, and a Tab goes to the next tab
// stop and is erased back to where it began (the prompt is 18 columns wide).
test('a line is edited before it is taken: Backspace, Ctrl-U, Ctrl-W, Tab',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play([...greeting, ...choosing.Addition]);
    const keys = [
      ['9/9 8/8', '9/9 8/8'], ['\x15', erase.repeat(7)], ['1/3', '1/3'], ['\x7f', erase],
      ['2 77', '2 77'], ['\x17', erase.repeat(2)], ['1/4', '1/4'], ['\t', '\t'],
      ['\x7f', '\b'.repeat(7)], ['\x7f', erase], ['3', '3'],
    ];
    for (const [key, echo] of keys) {
      if (/^[\x20-\x7e]+$/.test(key)) await player.typeText(key);
      else await player.pressKey(key);
      await player.shown(echo);
      await player.matches(`after ${JSON.stringify(key)}`);
    }
    await player.play([
      enter(''), shows(texts.right_prompt + result('5/6', '0.833333') + texts.go_on_question), ...leaving]);
    await player.expectEnd(0);
    await player.close();
  });

// Keys are taken as keys and lines as lines, in order; as on a terminal, the
// line text is edited and echoed when a line read takes it. What comes after the
// last key goes with the run: the next starts only on a key of its own.
test('a whole session pasted at the first key', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  await player.expect(texts.title_box);
  await player.paste('kkx\rk\ra\r1/2 1/3\rys\r3/4 1/4\rnkzz');
  const menu = texts.clear_screen + texts.menu;
  await player.shown(`${texts.check_screen}${menu}\r\n${texts.invalid_choice}\r\n${menu}\r\n`
    + `${picked.Addition}${texts.operand_prompt}1/2 1/3\r\n${texts.right_prompt}`
    + `${result('5/6', '0.833333')}${texts.go_on_question}${menu}\r\n`
    + `${picked.Subtraction}${texts.operand_prompt}3/4 1/4\r\n${texts.right_prompt}`
    + `${result('1/2', '0.5')}${texts.go_on_question}${texts.farewell}`);
  await player.expectEnd(0);
  await player.page.waitForTimeout(300);
  await player.matches('still ended after the paste');
  await player.close();
});

test('the end of a run shows its status, and a key starts a fresh one',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play([...greeting, ...choosing.Addition, enter('1/2'),
                       shows(texts.right_prompt), press('\x03')]);
    await player.shown('^C');
    await player.expectEnd(130);
    await player.pressKey('q');
    await player.page.evaluate(() => window.expected.reset());
    await player.play([...greeting, ...choosing.Multiplication,
                       ...[enter('2/3 9/4'), shows(texts.right_prompt + result('3/2', '1.5')
                                                   + texts.go_on_question)],
                       ...leaving]);
    await player.expectEnd(0);
    assert.equal(await player.page.evaluate(() => document.activeElement.className),
                 'xterm-helper-textarea', 'the keyboard goes to the terminal after a restart');
    await player.close();
  });

// The native build's text for each, as printf's %.6g writes the float.
test('decimals as the native build writes them', { timeout: testTimeout }, async () => {
  const rows = [
    ['Addition', '1/3 0/1', '1/3', '0.333333'],
    ['Addition', '100000/3 0/1', '100000/3', '33333.3'],
    ['Multiplication', '1000/1 1000/1', '1000000/1', '1e+06'],
    ['Division', '1/1000 100/1', '1/100000', '1e-05'],
    ['Multiplication', '123456789/1 1/1', '123456789/1', '1.23457e+08'],
    ['Division', '22/7 1/1', '22/7', '3.14286'],
    ['Multiplication', '2147483647/1 1/1', '2147483647/1', '2.14748e+09'],
    ['Division', '1/3 1000000/1', '1/3000000', '3.33333e-07'],
    ['Division', '0/1 1/1', '0/1', '0'],
    ['Division', '-1/2 0/1', '-1/0', '-inf'],
  ];
  const player = await Player.open(browser);
  await player.play(greeting);
  for (const [index, [operation, operands, text, decimal]] of rows.entries()) {
    await player.play([...choosing[operation], enter(operands),
                       shows(texts.right_prompt + result(text, decimal) + texts.go_on_question),
                       press(index + 1 < rows.length ? 'y' : 'n')]);
  }
  await player.play([shows(texts.farewell), press('x')]);
  await player.expectEnd(0);
  await player.close();
});

// At least 80 columns wherever a font of a readable size allows, the whole
// terminal inside the window and beside its scroll bar, screen reader mode on, keys kept in it.
test('the terminal fits the window and keeps the keyboard', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { viewport: { width: 1280, height: 800 } });
  const measure = () => player.page.evaluate(() => {
    const t = window.fractionsTerminal;
    const screen = t.element.querySelector('.xterm-screen').getBoundingClientRect();
    return { cols: t.cols, rows: t.rows, fontSize: t.options.fontSize, width: screen.width,
             height: screen.height, windowWidth: window.innerWidth,
             bar: t.element.querySelector('.scrollbar.vertical').getBoundingClientRect().width,
             windowHeight: window.innerHeight, screenReader: t.options.screenReaderMode,
             reader: document.querySelector('.xterm-accessibility') !== null,
             focused: document.activeElement.className };
  });
  // The title box as written at the widest, for the reference to reflow with the page.
  await player.play([shows(texts.title_box)]);
  const lastLine = texts.title_box.split('\n').pop();
  const sizes = [[1280, 800], [700, 500], [500, 400], [320, 480]];
  for (const [width, height] of sizes) {
    await player.page.setViewportSize({ width, height });
    await player.page.waitForTimeout(100);
    // The reference reflows the same way, for the screens compared below;
    // the cursor keeps its place in its line, where the page puts it, and
    // the reference's is put there too.
    const cursor = await player.page.evaluate(() => {
      const real = window.fractionsTerminal;
      window.expected.resize(real.cols, real.rows);
      const buffer = real.buffer.active;
      let start = buffer.baseY + buffer.cursorY;
      while (start > 0 && buffer.getLine(start).isWrapped) start -= 1;
      const offset = (buffer.baseY + buffer.cursorY - start) * real.cols + buffer.cursorX;
      window.expected.write(`\x1b[${buffer.cursorY + 1};${buffer.cursorX + 1}H`);
      return { offset, line: buffer.getLine(start).translateToString(true) };
    });
    assert.deepEqual(cursor, { offset: lastLine.length, line: lastLine.slice(0, cursor.line.length) },
                     `the cursor left its place at ${width}x${height}`);
    const m = await measure();
    const label = `${width}x${height}: ${JSON.stringify(m)}`;
    assert.ok(m.width <= m.windowWidth && m.height <= m.windowHeight, `overflows at ${label}`);
    // Beside the scroll bar, which shows over the terminal's right edge.
    assert.ok(m.width <= m.windowWidth - m.bar, `under the scroll bar at ${label}`);
    assert.ok(m.width > m.windowWidth - m.bar - m.width / m.cols - 1, `a column short at ${label}`);
    assert.ok(m.cols >= 80 || m.fontSize === 13, `fewer than 80 columns at ${label}`);
    assert.ok(m.screenReader && m.reader, `no screen reader mode at ${label}`);
  }
  await player.page.mouse.click(5, 5);
  assert.equal((await measure()).focused, 'xterm-helper-textarea', 'a click took the keyboard');
  // Still the program's, and still working, after all that resizing.
  await player.matches('the title box after all that resizing');
  await player.play([press('t'), shows(texts.check_screen)]);
  await player.close();
});

// Typing as people type beyond a desktop keyboard: a phone's keyboard,
// whose keys come without their text, and long pastes.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Player, erase, launch, press, scenarios, shows, testTimeout, texts } from './player.mjs';

const { greeting, leaving, choosing } = scenarios;
const result = (text, decimal) => texts.result_line + text + texts.decimal_line + decimal;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// An Android keyboard sends key 229 with no text, and the text after it in
// an input event, often some milliseconds later; Backspace likewise, as a
// deletion. Each digit, each erase, and a key wait's key arrive once, however
// late the text comes, and before or after the key is let go.
test('a phone keyboard: key 229, then its text, at any delay', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, { viewport: { width: 360, height: 640 },
                                              hasTouch: true, isMobile: true });
  const cdp = await player.page.context().newCDPSession(player.page);
  const key = { windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229, key: 'Unidentified' };
  const delays = [0, 10, 30, 'after the key is let go'];
  let turn = 0;
  const phoneKey = async (act) => {
    const delay = delays[turn % delays.length];
    turn += 1;
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
    if (delay === delays[3]) await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    else await player.page.waitForTimeout(delay);
    await act();
    if (delay !== delays[3]) await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
  };
  const phoneType = async (text) => {
    for (const c of text) await phoneKey(() => cdp.send('Input.insertText', { text: c }));
  };
  // A deletion and a line break as the keyboard asks for them: editing
  // commands, after a key 229 of their own.
  const phoneErase = () => phoneKey(() => player.page.evaluate(() => document.execCommand('delete')));

  await player.expect(texts.title_box);
  await phoneType('t');
  await player.play(greeting.slice(2));
  await player.play(choosing.Addition);
  const digits = '12345678901234567890';
  await phoneType(digits);
  await player.expect(digits);
  // Keys still, whose echo a screen reader does not hear again: the prompt's
  // text is read, the digits are not.
  const said = await player.page.textContent('#spoken');
  assert.match(said, /Left Fraction:>/);
  assert.doesNotMatch(said, /[5-9]/);
  for (let i = 0; i < 5; i += 1) await phoneErase();
  await player.expect(erase.repeat(5));
  await player.pressKey('\x15');
  await player.expect(erase.repeat(digits.length - 5));
  await phoneType('1/2 1/3');
  await player.expect('1/2 1/3');
  await phoneKey(() => player.page.evaluate(() => document.execCommand('insertLineBreak')));
  await player.expect(`\r\n${texts.right_prompt}${result('5/6', '0.833333')}${texts.go_on_question}`);
  await phoneType('n');
  await player.play([shows(leaving[1].text), press('x')]);
  await player.expectEnd(0);
  await player.close();
});

// A long paste is worked through in slices: the page answers and draws
// meanwhile, where it froze while the program took the whole paste in one
// task. The goal is 100 ms at most (web/figures.mjs measures it); this bound
// leaves room for a busy machine.
test('a paste of 2,000 calculations never holds the page for long', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser, {
    init: () => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        window.longTasks.push(...list.getEntries().map((task) => task.duration));
      }).observe({ type: 'longtask' });
    },
  });
  await player.expect(texts.title_box);
  const calculation = 'a\r1/2 1/3\ry';
  await player.paste(`tc${calculation.repeat(1999)}a\r1/2 1/3\rnk`);
  await player.page.waitForFunction(() => {
    const buffer = window.fractionsTerminal.buffer.active;
    return buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(true)
      .includes('[exit status 0]');
  }, null, { timeout: 30000 });
  const tasks = await player.page.evaluate(() => window.longTasks);
  const longest = Math.max(0, ...tasks);
  assert.ok(longest < 150, `the longest task took ${longest} ms (${tasks.length} over 50 ms)`);
  // Taken to its end: the last calculation, and the farewell.
  const shown = await player.page.evaluate(() => {
    const buffer = window.fractionsTerminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i += 1) lines.push(buffer.getLine(i).translateToString(true));
    return lines.join('\n');
  });
  assert.ok(shown.includes(`${texts.result_line}5/6`) && shown.includes('thanks for playing'), shown.slice(-500));
  await player.close();
});

// What a screen reader finds in the page between the program's screens: the
// line it reviews (the input's text and caret) and where the keyboard is
// after the screen was read in browse mode.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Player, calculated, launch, patience, press, scenarios, shows, testTimeout, texts } from './player.mjs';

const { greeting, choosing, leaving } = scenarios;
const atLeftPrompt = [...greeting, shows(texts.clear_screen + texts.menu), ...choosing.Addition.slice(1)];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The input as a screen reader reviews it, and the line as the screen shows
// it after the prompt: the part before the cursor, and the rest of the line's
// rows after it.
const lines = (player) => player.page.evaluate((prompt) => {
  const input = document.querySelector('.xterm-helper-textarea');
  const terminal = window.fractionsTerminal;
  const buffer = terminal.buffer.active;
  const cursorRow = buffer.baseY + buffer.cursorY;
  let before = '';
  for (let row = 0; row <= cursorRow; row += 1) {
    const line = buffer.getLine(row);
    const next = buffer.getLine(row + 1);
    const text = row === cursorRow ? line.translateToString(false).slice(0, buffer.cursorX)
      : line.translateToString(!next?.isWrapped);
    before += (line.isWrapped ? '' : '\n') + text;
  }
  let rest = buffer.getLine(cursorRow).translateToString(false).slice(buffer.cursorX);
  for (let row = cursorRow + 1; buffer.getLine(row)?.isWrapped; row += 1) {
    rest += buffer.getLine(row).translateToString(false);
  }
  before = before.slice(before.lastIndexOf(prompt) + prompt.length);
  const shown = before + rest.trimEnd();
  return { input: input.value, caret: [input.selectionStart, input.selectionEnd], shown, cursor: before.length };
}, texts.operand_prompt.replace(/^\n+/, ''));

// Once the page has caught up with the key: the input holds the line shown.
async function reviewed(player, what) {
  const deadline = Date.now() + patience;
  let seen = await lines(player);
  while ((seen.input !== seen.shown || seen.caret[0] !== seen.cursor) && Date.now() < deadline) {
    await player.page.waitForTimeout(20);
    seen = await lines(player);
  }
  assert.equal(seen.input, seen.shown, `after ${what}: ${JSON.stringify(seen)}`);
  assert.deepEqual(seen.caret, [seen.cursor, seen.cursor], `after ${what}: ${JSON.stringify(seen)}`);
  return seen.input;
}

test('screen readers: the line reviewed is the program\'s line, after each kind of edit',
  { timeout: testTimeout }, async () => {
    const player = await Player.open(browser);
    await player.play(atLeftPrompt);
    const edits = [
      ['typing', () => player.typeText('1/2 9/9'), '1/2 9/9'],
      ['Backspace', () => player.page.keyboard.press('Backspace'), '1/2 9/'],
      ['Ctrl-W', () => player.page.keyboard.press('Control+w')],
      ['more typing', () => player.typeText('3/4')],
      ['a paste', () => player.paste(' 5')],
      ['Ctrl-U', () => player.page.keyboard.press('Control+u'), ''],
      ['typing again', () => player.typeText('1/2 1/3'), '1/2 1/3'],
      ['Left', () => player.page.keyboard.press('ArrowLeft'), '1/2 1/3'],
      ['Home', () => player.page.keyboard.press('Home'), '1/2 1/3'],
      ['typing at the start', () => player.typeText('3'), '31/2 1/3'],
      ['Delete', () => player.page.keyboard.press('Delete'), '3/2 1/3'],
      ['Ctrl-Right', () => player.page.keyboard.press('Control+ArrowRight'), '3/2 1/3'],
      ['Ctrl-K', () => player.page.keyboard.press('Control+k'), '3/2'],
      ['Left and more typing', async () => {
        await player.page.keyboard.press('ArrowLeft');
        await player.typeText('1');
      }, '3/12'],
      ['End and more typing', async () => {
        await player.page.keyboard.press('End');
        await player.typeText(' 1/4');
      }, '3/12 1/4'],
    ];
    for (const [what, act, line] of edits) {
      await act();
      await player.page.waitForTimeout(50);
      const held = await reviewed(player, what);
      if (line !== undefined) assert.equal(held, line, what);
    }
    await player.page.keyboard.press('Enter');
    await player.page.waitForFunction(() => document.querySelector('.xterm-helper-textarea').value === '');
    await player.close();
  });

// Browse mode reads the screen's rows and puts the focus where it reads, as
// a click on a row does; the next keys still reach the program.
test('screen readers: keys typed after browse mode reach the program', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  await player.play(atLeftPrompt);
  const away = [
    ['a row of the screen', () => {
      const rows = document.querySelectorAll('.xterm-accessibility-tree > div');
      rows[Math.floor(rows.length / 2)].focus();
    }, calculated('1/2 1/3', '5/6', '0.833333')],
    ['the page itself', () => document.activeElement.blur(), calculated('1/4 1/4', '1/2', '0.5')],
  ];
  for (const [index, [where, move, steps]] of away.entries()) {
    if (index > 0) await player.play([press('y'), shows(texts.clear_screen + texts.menu), ...choosing.Addition.slice(1)]);
    await player.page.evaluate(move);
    await player.play(steps).catch((error) => { throw new Error(`keys after the focus went to ${where}: ${error.message}`); });
  }
  await player.play(leaving);
  await player.expectEnd(0);
  await player.close();
});

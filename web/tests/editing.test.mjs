// The line editing's keys on the page, as xterm.js sends them: the cursor
// moves within a line, and Up brings back the lines entered before.

import { after, before, test } from 'node:test';

import { Player, launch, scenarios, testTimeout, texts } from './player.mjs';

const { greeting, leaving, choosing } = scenarios;
const result = (text, decimal) => texts.result_line + text + texts.decimal_line + decimal;

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('cursor keys and history', { timeout: testTimeout }, async () => {
  const player = await Player.open(browser);
  const key = (name) => player.page.keyboard.press(name);
  await player.play(greeting);
  await player.play(choosing.Addition);
  // Left twice in 1/3, then 2: 12/3. The reference is told where the
  // cursor should be and what the row should hold.
  await player.typeText('1/3');
  await player.expect('1/3');
  await key('ArrowLeft');
  await key('ArrowLeft');
  await player.expect('\b\b');
  await player.typeText('2');
  await player.expect('\x1b[@2');
  await key('Enter');
  await player.expect(`\r\n${texts.right_prompt}`);
  // Up at the right operand's prompt: the left operand's line, which Home
  // and Delete then edit.
  await key('ArrowUp');
  await player.expect('12/3');
  await key('Home');
  await key('Delete');
  await player.expect('\x1b[4D\x1b[P');
  await key('End');
  await player.expect('\x1b[3C');
  await key('Enter');
  await player.expect(`\r\n${result('14/3', '4.66667')}${texts.go_on_question}`);
  await player.play(leaving);
  await player.expectEnd(0);
  await player.close();
});

// The terminal tests' sessions, played in the web page: the same tables,
// every screen compared at every step.

import { after, before, describe, test } from 'node:test';

import {
  Player, enter, launch, press, scenarios, shows, testTimeout, texts, type,
} from './player.mjs';

const { greeting, leaving, choosing } = scenarios;
const atMenu = [...greeting, shows(texts.clear_screen + texts.menu)];
const calculating = (operands, text, decimal) => [
  enter(operands),
  shows(texts.right_prompt + texts.result_line + text + texts.decimal_line + decimal
        + texts.go_on_question),
];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The session, then the program's end: what it shows last is seen together
// with the page's line after it.
async function played(steps, status = 0) {
  const player = await Player.open(browser);
  const last = steps[steps.length - 1];
  await player.play(last.act === 'shows' ? steps.slice(0, -1) : steps);
  if (last.act === 'shows') await player.shown(last.text);
  await player.expectEnd(status);
  await player.close();
}

test('the whole session, every operation, step by step', { timeout: testTimeout }, async () => {
  await played(scenarios.wholeSession.flatMap((part) => part.steps));
});

test('both operands on one line', { timeout: testTimeout }, async () => {
  await played([...greeting, ...choosing.Addition, ...calculating('1/2 3/4', '5/4', '1.25'),
                ...leaving]);
});

// Each is one key, and an invalid choice: none of its bytes is left over
// for the Enter after it.
describe('a key that sends several bytes is one key at the menu', () => {
  const keys = { 'an arrow': '\x1b[A', 'F1': '\x1bOP', 'F5': '\x1b[15~', 'Escape': '\x1b' };
  for (const [name, bytes] of Object.entries(keys)) {
    test(name, { timeout: testTimeout }, async () => {
      await played([...atMenu, press(bytes), enter(''), shows(texts.invalid_choice), press('k'),
                    enter(''), ...choosing.Division, ...calculating('1/2 1/4', '2/1', '2'),
                    ...leaving]);
    });
  }
});

test('Ctrl-C at a key wait is key 3', { timeout: testTimeout }, async () => {
  await played([...atMenu, press('\x03'), enter(''), shows(texts.invalid_choice), press('k'),
                enter(''), ...choosing.Subtraction, ...calculating('1/2 3/4', '-1/4', '-0.25'),
                press('\x03'), shows(texts.farewell), press('\x03')]);  // a "no", then the last key
});

test('Ctrl-C in a line ends the program as an interrupt does', { timeout: testTimeout }, async () => {
  await played([...greeting, ...choosing.Addition, type('1/2'), press('\x03'), shows('^C')], 130);
});

// Ctrl-D at the start of a line, wherever a line is read: the program ends
// the line it was on and returns 0.
describe('end of input', () => {
  for (const row of scenarios.endOfInput.filter((r) => r.atLineRead)) {
    test(row.name, { timeout: testTimeout }, async () => {
      await played([...row.steps, type('\x04'), shows('\n')]);
    });
  }
});

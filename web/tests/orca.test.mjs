// The page read by a real screen reader: Orca, reading Chromium under Xvfb,
// speaking through speech-dispatcher and espeak-ng into a null audio sink,
// typed at with X key events (xdotool), as a blind person would use it.
// What Orca says is judged from its debug log's SPEECH OUTPUT lines; when it
// was heard, from speech-dispatcher's log of each message's start and end.
// Every service is the test's own (display, session bus, sound, speech) and
// ends with it, so that it runs as root with no desktop, as CI does.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';

import { pageUrl } from './player.mjs';

const programs = ['Xvfb', 'dbus-daemon', 'pulseaudio', 'speech-dispatcher', 'orca', 'xdotool', 'chromium'];
const onPath = (name) => (process.env.PATH ?? '').split(delimiter).some((dir) => existsSync(join(dir, name)));
const missing = programs.filter((name) => !onPath(name));
const skip = missing.length > 0
  && `needs ${missing.join(', ')} (sh tools/install-missing.sh --for screen-reader)`;

// Only a safety net for each wait on a log: Orca's speech of a screen comes
// well within it.
const patience = 20000;

// A log file read as it grows.
class Log {
  constructor(path) {
    this.path = path;
    this.text = '';
    this.offset = 0;
  }

  read() {
    if (!existsSync(this.path)) return this.text;
    const file = openSync(this.path, 'r');
    const chunk = Buffer.alloc(1 << 20);
    for (let got; (got = readSync(file, chunk, 0, chunk.length, this.offset)) > 0;) {
      this.offset += got;
      this.text += chunk.toString('latin1', 0, got);
    }
    closeSync(file);
    return this.text;
  }

  async waitFor(pattern, what, longest = patience) {
    if (!(await this.comes(pattern, longest))) throw new Error(`${what}: not in ${this.path} after ${longest} ms`);
  }

  // Whether the pattern matches within that time.
  async comes(pattern, longest = patience) {
    const deadline = Date.now() + longest;
    while (!pattern.test(this.read())) {
      if (Date.now() > deadline) return false;
      await new Promise((wake) => { setTimeout(wake, 50); });
    }
    return true;
  }
}

// Orca's log: each utterance, with its time (the clock's, today, in UTC).
function utterances(log) {
  const day = new Date().toISOString().slice(0, 10);
  const said = [];
  const line = /^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '([\s\S]*?)' ?\[?\{'established/gm;
  for (const [, time, text] of Buffer.from(log.read(), 'latin1').toString('utf8').matchAll(line)) {
    said.push({ at: Date.parse(`${day}T${time.slice(0, 12)}Z`), text });
  }
  return said;
}

// What Chromium told Orca as AT-SPI events: text put into a section of the
// page (the live region and its blocks) or taken out, as Orca logs them
// (a long text cut short).
function textEvents(log) {
  const day = new Date().toISOString().slice(0, 10);
  const line = /^(\d\d:\d\d:\d\d\.\d+) - EVENT MANAGER: object:text-changed:(insert|delete) for \[section \| \] in \[application \| Chromium\] \((\d+), (\d+), (.*)\)$/gm;
  return [...Buffer.from(log.read(), 'latin1').toString('utf8').matchAll(line)]
    .map(([, time, kind, , length, text]) => ({ at: Date.parse(`${day}T${time.slice(0, 12)}Z`), kind,
                                                length: Number(length), text: text.replace(/ \(\.\.\.\)$/, '') }));
}

// What speech-dispatcher did, read from its log as it grows: each message
// it was given (its time, its letters, the index marks Orca put at the start
// of each word, named by the word's place in the utterance), and each mark
// it reached while playing, with a message's beginning and end as marks.
class SpeechLog extends Log {
  constructor(path) {
    super(path);
    this.parsed = 0;
    this.events = [];
  }

  update() {
    const text = this.read();
    const end = text.lastIndexOf('\n') + 1;
    if (end <= this.parsed) return this.events;
    const lines = Buffer.from(text.slice(this.parsed, end), 'latin1').toString('utf8').split('\n');
    this.parsed = end;
    for (const line of lines) {
      const [, date, micro] = /^\[\w+ (\w+ +\d+ \d\d:\d\d:\d\d \d+) : (\d+)\]/.exec(line) ?? [];
      if (!date) continue;
      const at = Date.parse(`${date} UTC`) + Number(micro) / 1000;
      if (line.includes('MSG before index marking: |')) {
        this.events.push({ at, queued: letters(line.slice(line.indexOf('|'))),
                           marks: [...line.matchAll(/<mark name="(\d+):\d+"\/>/g)].map((m) => Number(m[1])) });
      } else {
        const played = /speechd: +INDEX MARK: (\S+)/.exec(line)?.[1];
        if (played) this.events.push({ at, played });
        // What cuts speech short, for a failure's message.
        else if (/Cancel received|discard/i.test(line)) this.events.push({ at, note: line.replace(/^\[[^\]]*\] */, '') });
      }
    }
    return this.events;
  }

  // The last few things it did, for a failure's message.
  recent(count = 12) {
    return this.update().slice(-count).map((e) => `${new Date(e.at).toISOString().slice(11, 23)} `
      + (e.played ? `played ${e.played}` : e.note ?? `given ${e.queued.slice(0, 60)} (marks ${e.marks.join(' ')})`))
      .join('\n');
  }
}

// speech-dispatcher has the text as spoken ("2 minus 1"): its letters find it.
const letters = (text) => text.replace(/<[^>]*>|&\w+;|[^A-Za-z]/g, '');

// When speech-dispatcher played the words Orca said in an utterance: the
// mark at the word they start in, reached once the message holding it began.
// Undefined until then; null when the message was cut short or never played.
// The message is looked for from a moment before Orca logged the utterance,
// as the two logs are written by two processes.
function heardAt(speech, utterance, words) {
  const events = speech.update();
  const place = utterance.text.indexOf(words);
  const before = letters(utterance.text.slice(0, place)).slice(-24);
  const queued = events.findIndex((e) => e.queued !== undefined && e.at >= utterance.at - 2000
                                         && e.queued.includes(before));
  if (queued < 0) return undefined;
  const mark = events[queued].marks.filter((start) => start <= place).pop();
  let begun = false;
  for (const { at, played } of events.slice(queued + 1)) {
    if (played === '__spd_begin') begun = true;
    else if (begun && played?.startsWith(`${mark}:`)) return at;
    else if (begun && (played === '__spd_end' || played === '__spd_stopped')) return null;
  }
  return undefined;
}

// speech-dispatcher's log gave no answer in time: whether speech stalled or
// the log is late, the session says nothing about the page, and is played once more.
class SpeechUntold extends Error {}

async function readSession() {
  const scratch = mkdtempSync(join(tmpdir(), 'fractions-orca-'));
  const home = join(scratch, 'home');
  const run = join(scratch, 'run');
  mkdirSync(home);
  mkdirSync(run, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: run, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache'), LANG: 'C.UTF-8', TZ: 'UTC',
    NO_AT_BRIDGE: '0',
  };
  const started = [];
  const begin = (command, args, options = {}) => {
    const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'ignore', 'ignore'], ...options });
    started.push(child);
    return child;
  };
  const firstLine = (stream) => new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve(text.slice(0, text.indexOf('\n')).trim());
    });
    stream.on('end', () => reject(new Error(`ended before a line: ${text}`)));
  });
  const exists = async (path, what) => {
    const deadline = Date.now() + patience;
    while (!existsSync(path)) {
      if (Date.now() > deadline) throw new Error(`${what}: no ${path}`);
      await new Promise((wake) => { setTimeout(wake, 50); });
    }
  };
  try {
    const display = begin('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                          { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    env.DISPLAY = `:${await firstLine(display.stdio[3])}`;
    const bus = begin('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
                      { stdio: ['ignore', 'pipe', 'ignore'] });
    env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout);
    begin('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--load=module-null-sink',
                         '--load=module-native-protocol-unix']);
    await exists(join(run, 'pulse/native'), 'pulseaudio');
    const speechLog = join(scratch, 'speech');
    mkdirSync(speechLog);
    begin('speech-dispatcher', ['-s', '-t', '0', '-l', '5', '-L', speechLog]);
    await exists(join(run, 'speech-dispatcher/speechd.sock'), 'speech-dispatcher');
    const orcaLog = new Log(join(scratch, 'orca.log'));
    begin('orca', ['--debug-file', orcaLog.path]);
    await orcaLog.waitFor(/SPEECH OUTPUT: 'Screen reader on\.'/, 'Orca starting');
    begin('chromium', ['--no-sandbox', '--force-renderer-accessibility', '--no-first-run',
                       '--no-default-browser-check', '--disable-background-networking',
                       '--disable-component-update', '--disable-sync', '--password-store=basic',
                       `--user-data-dir=${join(scratch, 'profile')}`, '--window-position=0,0',
                       '--window-size=1280,1024', pageUrl]);
    const speech = new SpeechLog(join(speechLog, 'speech-dispatcher.log'));

    // Each step: the keys, and what is heard after them before the next;
    // a screen clear starts a new screen.
    const title = ['Name: Tarvenquillost', 'Date: October 23rd, 98', 'PRESS ANY KEY TO ENTER YOUR CHOICE OF FRACTIONS!'];
    const check = ['Testing default Fraction Constructor:', 'If you can read this, it was constructed properly.'];
    const menu = ['ZANTHIVORQUELLIMBRAXOPTUNDIVELSE!', 'Please enter a choice:',
                  'Multiplication Addition Division Subtraction', 'Menu Choice?>'];
    const operands = ['Enter two Fractions, in standard notation.', 'Left Fraction:>'];
    const question = 'Would you like to manipulate some more fractions?! (Y / N):';
    const farewell = ['From one fraction to another, thanks for playing!', 'Press any key to exit this reality'];
    const steps = [
      { keys: [], heard: title },
      { keys: [['key', 'space']], heard: check },
      { keys: [['key', 'space']], heard: menu },
      { keys: [['type', 'd'], ['key', 'Return']], heard: ['You picked Division!', ...operands] },
      { keys: [['type', '1/2 -1/4'], ['key', 'Return']], result: '2/\u22121',
        heard: ['Right Fraction:>', 'REDUCED FRACTION>: 2/\u22121', 'DECIMAL NOTATION>: \u22122', question] },
      { keys: [['key', 'y']], heard: menu },
      { keys: [['type', 'a'], ['key', 'Return']], heard: ['You picked Addition!', ...operands] },
      { keys: [['type', '1/2 1/3'], ['key', 'Return']], result: '5/6',
        heard: ['Right Fraction:>', 'REDUCED FRACTION>: 5/6', 'DECIMAL NOTATION>: 0.833333', question] },
      { keys: [['key', 'n']], heard: farewell, farewell: true },
      { keys: [['key', 'space']], heard: ['[exit status 0] press any key to start again'], farewell: true },
      { keys: [['key', 'space']], heard: title },
      { keys: [['key', 'space']], heard: check },
    ];
    const spokenSince = (at) => utterances(orcaLog).filter((u) => u.at >= at).map((u) => u.text)
      .join('\n').replace(/\s+/g, ' ');
    const count = (text, words) => text.split(words).length - 1;
    const problems = [];
    const times = [];
    // Whether speech-dispatcher has played all it was given, to its end.
    const quiet = () => {
      const text = speech.read();
      const given = text.lastIndexOf('MSG before index marking');
      return given >= 0 && Math.max(text.lastIndexOf('INDEX MARK: __spd_end'),
                                    text.lastIndexOf('INDEX MARK: __spd_stopped')) > given;
    };
    for (const [index, step] of steps.entries()) {
      // Operands are typed once the prompt has been heard to its end, as a
      // person listening does; Enter's result is timed from an Orca at rest.
      if (step.result && !(await speech.comes({ test: quiet }))) {
        throw new SpeechUntold(`step ${index}: the speech before it never ended:\n${speech.recent()}`);
      }
      const from = Date.now() - 1;
      for (const [how, keys] of step.keys) {
        if (how === 'key') execFileSync('xdotool', ['key', keys], { env });
        else execFileSync('xdotool', ['type', '--delay', '80', keys], { env });
      }
      step.from = from;
      step.entered = Date.now();
      const words = step.heard.map((text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
      // What is not heard in time is told at the end, with the rest.
      await orcaLog.comes({ test: () => words.every((w) => new RegExp(w).test(spokenSince(from))) });
      const utterance = step.result && utterances(orcaLog).find((u) => u.at >= from && u.text.includes(step.result));
      if (utterance) {
        // The next key would cut the speech short: it waits until the result is heard.
        if (!(await speech.comes({ test: () => heardAt(speech, utterance, step.result) !== undefined }, 60000))) {
          const said = utterances(orcaLog).filter((u) => u.at >= from).map((u) => u.text.slice(0, 80)).join('\n');
          throw new SpeechUntold(`the result ${step.result}: no sign of it played; Orca said since the keys:\n${said}\n`
                                 + `what speech-dispatcher did last:\n${speech.recent()}`);
        }
        const heard = heardAt(speech, utterance, step.result);
        times.push({ result: step.result, ms: heard && heard - step.entered });
      } else if (step.result) {
        times.push({ result: step.result, ms: null });
      }
    }
    // The last step's speech has come, so all before it has too: each
    // step's screen texts are heard once in its stretch of the log.
    for (const [index, step] of steps.entries()) {
      const until = steps[index + 1]?.from ?? Infinity;
      const said = utterances(orcaLog).filter((u) => u.at >= step.from && u.at < until);
      const text = said.map((u) => u.text).join('\n').replace(/\s+/g, ' ');
      for (const words of step.heard) {
        if (count(text, words) !== 1) problems.push(`step ${index}: "${words}" heard ${count(text, words)} times`);
      }
      if (step.farewell) {
        // Orca's echo of a key is the key's name alone.
        let other = said.filter((u) => !/^\S+ $/.test(u.text)).map((u) => u.text).join(' ').replace(/\s+/g, ' ');
        for (const words of step.heard) other = other.replace(words, '');
        if (other.trim()) problems.push(`step ${index}: heard after the farewell: ${other.trim().slice(0, 300)}`);
      }
    }
    // New text is told as new: never as text taken out again and put back
    // with more after it, which a screen reader reads whole again.
    const events = textEvents(orcaLog);
    for (const [index, step] of steps.entries()) {
      const until = steps[index + 1]?.from ?? Infinity;
      // The screen's own rows are sections too; they keep the decoration the live region leaves out.
      const told = events.filter((e) => e.at >= step.from && e.at < until && !/[-*{}<>\\/]{3}/.test(e.text));
      for (const put of told.filter((e) => e.kind === 'insert')) {
        const again = told.find((e) => e.kind === 'delete' && e.at <= put.at && e.length < put.length && e.text
                                 && put.text.startsWith(e.text.slice(0, Math.min(e.text.length, put.text.length))));
        if (again) problems.push(`step ${index}: told again as new: ${put.length} characters, "${put.text.slice(0, 60)}"`);
      }
    }
    // Each screen text, over the whole session, as many times as its screen came.
    const whole = spokenSince(0);
    for (const words of new Set(steps.flatMap((step) => step.heard))) {
      const screens = steps.filter((step) => step.heard.includes(words)).length;
      if (count(whole, words) !== screens) problems.push(`"${words}" heard ${count(whole, words)} times on ${screens} screens`);
    }
    console.log(`heard after Enter: ${times.map((t) => `${t.result} ${t.ms === null ? 'never' : `${Math.round(t.ms)} ms`}`).join(', ')}`);
    for (const t of times) {
      if (t.ms === null) problems.push(`the result ${t.result} was not heard, or cut short`);
      else if (t.ms > 5000) problems.push(`the result ${t.result} heard ${Math.round(t.ms)} ms after Enter`);
    }
    assert.deepEqual(problems, [], `Orca said:\n${utterances(orcaLog).map((u) => u.text).join('\n')}`);
  } finally {
    for (const child of started.reverse()) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch { /* already gone */ }
    }
    await new Promise((wake) => { setTimeout(wake, 500); });
    for (const child of started) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch { /* gone */ }
    }
    if (!process.env.FRACTIONS_KEEP_ORCA_LOGS) rmSync(scratch, { recursive: true, force: true });
    else console.log(`logs kept in ${scratch}`);
  }
}

test('Orca reads a whole session: each screen once, the result soon after Enter, nothing after the farewell',
  { skip, timeout: 400000 }, async () => {
    for (let attempt = 1; ; attempt += 1) {
      try {
        await readSession();
        return;
      } catch (error) {
        if (!(error instanceof SpeechUntold) || attempt === 2) throw error;
        console.log(`attempt ${attempt}: ${error.message}\nonce more`);
      }
    }
  });

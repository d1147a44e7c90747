// Following fast input without falling behind: work asked for many times
// within a frame runs once, with the newest state, and a held arrow key is
// told from presses, so the viewer loads nothing for the photos it passes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

// Frames the test runs by hand.
let callbacks = new Map();
let nextId = 1;
globalThis.requestAnimationFrame = (callback) => {
  callbacks.set(nextId, callback);
  return nextId++;
};
globalThis.cancelAnimationFrame = (id) => callbacks.delete(id);
function runFrame() {
  const due = callbacks;
  callbacks = new Map();
  for (const callback of due.values()) callback();
}

const { onceAFrame } = await import('../../web/js/frames.js');
const { KeyHold } = await import('../../web/js/key-hold.js');

test('a burst of requests within a frame runs once, with the state at the frame', () => {
  let target = 0;
  const shown = [];
  const follow = onceAFrame(() => shown.push(target));
  for (target = 1; target <= 5; target += 1) follow();
  target = 5;
  runFrame();
  assert.deepEqual(shown, [5], 'photos 1–4 were passed before the frame: never shown');
  runFrame();
  assert.deepEqual(shown, [5], 'nothing asked, nothing run');
  follow();
  follow.cancel();
  runFrame();
  assert.deepEqual(shown, [5], 'a canceled request does not run');
  follow();
  runFrame();
  assert.deepEqual(shown, [5, 5], 'requests after a cancel run again');
});

test('a held key is told from presses: by the engine\'s repeat flag, or by presses without a release in between', () => {
  const keys = new KeyHold();
  const cases = [
    // what happens, time, expected holding afterwards
    ['press', 0, false],
    ['press', 500, true], // the first repeat, after the desktop's delay
    ['press', 530, true],
    ['release', 540, false],
    ['press', 600, false], // a new press after the release
    ['release', 650, false],
    ['press', 700, false],
    ['press', 2000, false], // no release heard, but long after: a press again
  ];
  for (const [what, time, holding] of cases) {
    if (what === 'press') keys.press('ArrowRight', time);
    else keys.release('ArrowRight');
    assert.equal(keys.holding, holding, `${what} at ${time}`);
  }
  assert.equal(new KeyHold().press('ArrowLeft', 0, true), true, 'the engine says it repeats');
});

test('a hold ends when the repeats stop, though no release is heard; two keys hold until both are up', () => {
  const keys = new KeyHold();
  keys.press('ArrowRight', 0);
  keys.press('ArrowRight', 30);
  keys.quiet();
  assert.equal(keys.holding, false);

  keys.press('ArrowRight', 1000);
  keys.press('ArrowRight', 1030);
  keys.press('ArrowDown', 1040, true);
  keys.release('ArrowRight');
  assert.equal(keys.holding, true, 'ArrowDown is still held');
  keys.release('ArrowDown');
  assert.equal(keys.holding, false);
});

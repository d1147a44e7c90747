// Whether an arrow key is being held, so that a viewer can tell a held
// key's repeats from presses. A repeat is a press the engine marks as one,
// or a press of a key still down since a press less than a second before
// (longer than any desktop waits before it repeats). The hold ends with
// the release, or when the repeats stop for QUIET_MS (quiet()): a release
// the page never heard of, as when the window lost the focus meanwhile,
// does not hold the key for long.
export const QUIET_MS = 150;
const REPEAT_WINDOW_MS = 1000;

export class KeyHold {
  constructor() {
    this.quietMs = QUIET_MS;
    this.down = new Set();
    this.pressedAt = -Infinity;
    this.holding = false;
  }

  // Whether the press at `time` repeats a held key.
  press(key, time, repeat = false) {
    this.holding = repeat || (this.down.has(key) && time - this.pressedAt < REPEAT_WINDOW_MS);
    this.down.add(key);
    this.pressedAt = time;
    return this.holding;
  }

  release(key) {
    this.down.delete(key);
    if (!this.down.size) this.holding = false;
  }

  quiet() {
    this.holding = false;
  }
}

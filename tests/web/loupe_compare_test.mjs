// The viewer's loupe, the comparison of 2–4 photos and the filmstrip, as
// pure logic: where a zoomed photo lies, what the grid selects to compare,
// how a comparison's panes step past a pinned reference, and which photos
// the filmstrip shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FITTED, clampCentre, panBy, zoomAt, zoomedOffset } from '../../web/js/zoom-geometry.js';
import { comparable, rangeSelection, stepPanes, toggleSelection } from '../../web/js/compare-set.js';
import { filmstripWindow } from '../../web/js/filmstrip-window.js';

const image = { width: 2000, height: 1000 };
const box = { width: 1000, height: 500 };
const near = (actual, expected, what) => {
  for (const axis of ['x', 'y']) assert.ok(Math.abs(actual[axis] - expected[axis]) < 1e-9, `${what}: ${JSON.stringify(actual)}`);
};

test('zooming at a point keeps the photo\'s point under it, unless that would show beyond an edge', () => {
  const cases = [
    // what, fraction of the photo, point in the box, expected offset of the photo's corner
    ['the centre, as from the keyboard', { x: 0.5, y: 0.5 }, { x: 500, y: 250 }, { x: -500, y: -250 }],
    ['a point right of the middle', { x: 0.6, y: 0.4 }, { x: 700, y: 150 }, { x: -500, y: -250 }],
    ['off centre, stays under the pointer', { x: 0.4, y: 0.6 }, { x: 600, y: 300 }, { x: -200, y: -300 }],
    ['the top-left corner: the photo\'s edge stops at the box\'s', { x: 0, y: 0 }, { x: 0, y: 0 }, { x: 0, y: 0 }],
    ['near the bottom-right corner: the photo\'s edge stops there too', { x: 0.99, y: 0.99 }, { x: 600, y: 300 }, { x: -1000, y: -500 }],
  ];
  for (const [what, fraction, point, offset] of cases) {
    const view = zoomAt(fraction, point, image, box);
    assert.equal(view.zoomed, true, what);
    near(zoomedOffset(view, image, box), offset, what);
  }
});

test('a photo smaller than its box stays in the middle along that axis', () => {
  const narrow = { width: 600, height: 1000 };
  const view = zoomAt({ x: 0.1, y: 0.1 }, { x: 100, y: 250 }, narrow, box);
  assert.equal(view.centre.x, 0.5);
  near(zoomedOffset(view, narrow, box), { x: 200, y: 0 }, 'centred across, top edge down');
  near(clampCentre({ x: 0.9, y: 0.9 }, { width: 400, height: 200 }, box), { x: 0.5, y: 0.5 }, 'smaller both ways');
});

test('dragging moves the photo with the pointer and stops at its edges; a fitted photo does not move', () => {
  const start = zoomAt({ x: 0.5, y: 0.5 }, { x: 500, y: 250 }, image, box);
  const cases = [
    [[100, 50], { x: -400, y: -200 }],
    [[-100, 0], { x: -600, y: -250 }],
    [[5000, 5000], { x: 0, y: 0 }],
    [[-5000, -5000], { x: -1000, y: -500 }],
  ];
  for (const [[dx, dy], offset] of cases) near(zoomedOffset(panBy(start, dx, dy, image, box), image, box), offset, `${dx}, ${dy}`);
  assert.equal(panBy(FITTED, 100, 100, image, box), FITTED);
});

test('panes of different sizes share one view: each shows the same part of its photo, within its own edges', () => {
  const big = { width: 4000, height: 2000 };
  const view = panBy(zoomAt({ x: 0.25, y: 0.5 }, { x: 500, y: 250 }, image, box), -200, 0, image, box);
  near(view.centre, { x: 0.35, y: 0.5 }, 'the shared view');
  near(zoomedOffset(view, big, box), { x: 500 - 0.35 * 4000, y: 250 - 1000 }, 'the larger photo, same fractions');
  const small = { width: 1200, height: 400 };
  near(zoomedOffset(view, small, box), { x: 0, y: 50 }, 'the smaller photo, clamped to its left edge, centred down');
});

test('the grid selects 2–4 photos to compare, in the order shown', () => {
  const order = ['a', 'b', 'c', 'd', 'e', 'f'];
  const ranges = [
    ['b', 'b', ['b']],
    ['b', 'd', ['b', 'c', 'd']],
    ['d', 'b', ['b', 'c', 'd']],
    ['a', 'f', ['a', 'b', 'c', 'd']], // four counted from the anchor
    ['f', 'a', ['c', 'd', 'e', 'f']],
    ['gone', 'c', ['c']], // an anchor filtered out starts again
  ];
  for (const [anchor, target, expected] of ranges) assert.deepEqual(rangeSelection(order, anchor, target), expected, `${anchor}..${target}`);

  let selected = [];
  for (const id of ['d', 'a', 'c']) ({ selected } = toggleSelection(selected, id, order));
  assert.deepEqual(selected, ['a', 'c', 'd']);
  assert.deepEqual(toggleSelection(selected, 'c', order), { selected: ['a', 'd'], full: false }, 'again: out');
  ({ selected } = toggleSelection(selected, 'f', order));
  assert.deepEqual(toggleSelection(selected, 'b', order), { selected, full: true }, 'a fifth is refused');
  assert.deepEqual([[], ['a'], ['a', 'b'], ['a', 'b', 'c', 'd'], order].map(comparable), [false, false, true, true, false]);
});

test('the panes step through the walk past the pinned reference, and all stop at an end', () => {
  const walk = ['a', 'b', 'c', 'd', 'e', 'f'];
  const cases = [
    // panes, pinned pane, step, expected
    [['a', 'b', 'c'], 0, 1, ['a', 'c', 'd']],
    [['a', 'c', 'd'], 0, -1, ['a', 'b', 'c']],
    [['a', 'b', 'c'], 0, -1, null], // b would pass a, the walk's start
    [['c', 'b', 'd'], 0, 1, ['c', 'd', 'e']], // b passes over the pinned c
    [['c', 'b', 'd'], 0, -1, ['c', 'a', 'b']], // so does d, going back
    [['b', 'e', 'f'], 0, 1, null], // f is the last
    [['a', 'b'], -1, 1, ['b', 'c']], // nothing pinned: every pane moves
    [['c', 'x'], 0, 1, null], // a photo no longer shown
  ];
  for (const [panes, pinned, step, expected] of cases) {
    assert.deepEqual(stepPanes(walk, panes, pinned, step), expected, `${panes} pinned ${pinned} by ${step}`);
  }
});

test('the filmstrip shows only the cells that fit, the current photo in the middle but at the ends', () => {
  const cases = [
    // total, current, capacity, expected [first, end)
    [100, 50, 9, [46, 55]],
    [100, 50, 8, [47, 55]],
    [100, 0, 9, [0, 9]],
    [100, 3, 9, [0, 9]],
    [100, 99, 9, [91, 100]],
    [5, 2, 9, [0, 5]],
    [0, 0, 9, [0, 0]],
    [100, 10, 0, [10, 10]],
  ];
  for (const [total, current, capacity, [first, end]] of cases) {
    assert.deepEqual(filmstripWindow(total, current, capacity), { first, end }, `${current} of ${total} in ${capacity}`);
  }
});

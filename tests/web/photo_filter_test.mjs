// What the culling grid and the viewer walk: the quality signals as the
// page reads them, the filters with their counts, the search, the sorts,
// burst stacks and "保留这张，取消本组其余".
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_SIGNALS, parseSignals, signalsText } from '../../web/js/photo-signals.js';
import { filterCounts, productFilter, viewedPhotos } from '../../web/js/photo-filter.js';
import { burstOf, keepOnlyChanges, stackPhotos } from '../../web/js/photo-stacks.js';
import { MarkHistory } from '../../web/js/mark-history.js';
import { SelectionStore } from '../../web/js/selection-store.js';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const photo = (photoId, fileName) => ({ photoId, fileName });

// A line as the server lists it, and its signals.json as the host writes it.
const photos = [
  photo('a', 'IMG_0010.jpg'),
  photo('b', 'IMG_0009.JPG'),
  photo('c', 'img_0100.jpg'),
  photo('d', 'DSC_0001.jpg'),
  photo('e', 'IMG_0002.jpg'),
];
const signalsFile = JSON.stringify({
  version: 1,
  photos: [
    { photoId: 'a', edgeSteepness: 0.99, sharpnessBest: 300, soft: false, exposure: '', captureTime: '2026-05-01T10:00:02' },
    { photoId: 'b', edgeSteepness: 0.91, sharpnessBest: 20, soft: true, exposure: '', captureTime: '2026-05-01T10:00:01' },
    { photoId: 'c', edgeSteepness: 0.99, sharpnessBest: 500, soft: false, exposure: 'over', captureTime: null },
    { photoId: 'd', edgeSteepness: 0.85, sharpnessBest: 10, soft: true, exposure: 'under', captureTime: '2026-05-01T09:59:00' },
  ],
  groups: [{ kind: 'burst', photoIds: ['a', 'b'] }, { kind: 'bracket', photoIds: ['c', 'd'] }],
});
const signals = parseSignals(signalsFile);

function marksOf(picks, picked = []) {
  return { productsOf: (id) => picks[id] || [], isPicked: (id) => picked.includes(id), signalsOf: (id) => signals.byId.get(id) };
}
const ids = (list) => list.map((p) => p.photoId).join('');

test('the signals file as the page reads it; a damaged one means no signals, not an error', () => {
  assert.deepEqual(signals.byId.get('b'), { sharpness: 0.91, detail: 20, soft: true, exposure: '', captureTime: '2026-05-01T10:00:01' });
  assert.equal(signals.byId.get('c').captureTime, '');
  assert.deepEqual(signals.groupOf.get('b'), { id: 'a', kind: 'burst', photoIds: ['a', 'b'] });
  assert.equal(signals.groupOf.get('c').kind, 'bracket');
  assert.equal(signals.groupOf.get('e'), undefined);

  const damaged = [
    ['not JSON', '{"version":1,'],
    ['empty', ''],
    ['another version', JSON.stringify({ version: 2, photos: [{ photoId: 'a' }] })],
    ['no photo list', JSON.stringify({ version: 1, photos: {} })],
  ];
  for (const [name, text] of damaged) assert.equal(parseSignals(text), NO_SIGNALS, name);

  const odd = parseSignals(JSON.stringify({
    version: 1,
    photos: [{ photoId: 'a', edgeSteepness: '0.9', soft: 'yes', exposure: 'dark', captureTime: '10:00' }, { photoId: 'b' }, { photoId: 7 }, null],
    groups: [
      { kind: 'burst', photoIds: ['a', 'ghost'] }, // one known photo is no group
      { kind: 'pano', photoIds: ['a', 'b'] },
      { kind: 'burst', photoIds: ['b', 'a', 'b'] },
      { kind: 'bracket', photoIds: ['a', 'b'] }, // a photo is in one group at most
    ],
  }));
  assert.deepEqual(odd.byId.get('a'), { sharpness: null, detail: 0, soft: false, exposure: '', captureTime: '' });
  assert.equal(odd.byId.size, 2);
  assert.deepEqual(odd.groupOf.get('a'), { id: 'b', kind: 'burst', photoIds: ['b', 'a'] });
});

test('the viewer names what the signals know', () => {
  const cases = [
    [signals.byId.get('a'), '清晰度 99'],
    [signals.byId.get('d'), '清晰度 85 · 可能模糊 · 可能欠曝'],
    [{ sharpness: null, soft: false, exposure: 'over' }, '可能过曝'],
    [undefined, ''],
  ];
  for (const [known, text] of cases) assert.equal(signalsText(known), text);
});

test('each filter and search shows its photos, and counts what it would show', () => {
  const marks = marksOf({ a: [0], c: [0, 2], e: [8] }, ['b']);
  const cases = [
    [{ filter: 'all', search: '' }, 'abcde'],
    [{ filter: 'unmarked', search: '' }, 'd'],
    [{ filter: 'marked', search: '' }, 'abce'], // a pick is selected too
    [{ filter: productFilter(0), search: '' }, 'ac'],
    [{ filter: productFilter(2), search: '' }, 'c'],
    [{ filter: productFilter(1), search: '' }, ''],
    [{ filter: 'soft', search: '' }, 'bd'],
    [{ filter: 'exposure', search: '' }, 'cd'],
    [{ filter: 'all', search: ' img_0 ' }, 'abce'], // any case, spaces around ignored
    [{ filter: 'soft', search: 'IMG' }, 'b'],
    [{ filter: 'unknown', search: '' }, 'abcde'],
  ];
  for (const [view, shown] of cases) {
    assert.equal(ids(viewedPhotos(photos, { sort: 'line', ...view }, marks)), shown, JSON.stringify(view));
  }
  assert.deepEqual(filterCounts(photos, '', marks, 9), {
    all: 5, unmarked: 1, marked: 4, soft: 2, exposure: 2, products: [2, 0, 1, 0, 0, 0, 0, 0, 1],
  });
  assert.deepEqual(filterCounts(photos, 'dsc', marks, 9), {
    all: 1, unmarked: 1, marked: 0, soft: 1, exposure: 1, products: [0, 0, 0, 0, 0, 0, 0, 0, 0],
  });
  // Without signals the quality filters are empty, the others unchanged.
  const bare = { ...marks, signalsOf: () => undefined };
  assert.equal(ids(viewedPhotos(photos, { filter: 'soft', search: '', sort: 'line' }, bare)), '');
  assert.equal(filterCounts(photos, '', bare, 9).exposure, 0);
});

test('sorts: by name as people count, by capture time and by sharpness; what is unknown goes last', () => {
  const marks = marksOf({});
  const cases = [
    ['line', 'abcde'],
    ['name', 'debac'], // DSC before IMG; 2 < 9 < 10 < 100, case aside
    ['time', 'dbace'], // c and e carry no time: last, in line order
    ['sharpness', 'cabde'], // a tie goes to the finer detail; e unknown
  ];
  for (const [sort, order] of cases) {
    assert.equal(ids(viewedPhotos(photos, { filter: 'all', search: '', sort }, marks)), order, sort);
  }
  assert.equal(ids(viewedPhotos(photos, { filter: 'soft', search: '', sort: 'sharpness' }, marks)), 'bd',
    'the sort works within the filtered set');
});

test('a group shows as one stack until opened; the viewer walks every frame, each stack together', () => {
  const list = viewedPhotos(photos, { filter: 'all', search: '', sort: 'time' }, marksOf({})); // d b a c e
  const closed = stackPhotos(list, signals.groupOf, new Set());
  assert.equal(ids(closed.tiles), 'dbe', 'each stack by its first frame in the order shown');
  assert.equal(ids(closed.walk), 'dcbae', 'a stack\'s frames follow its first');
  assert.deepEqual(['a', 'b', 'c', 'd', 'e', 'x', ''].map(closed.tileIndex), [1, 1, 0, 0, 2, -1, -1],
    'a photo not shown (yet) has no tile');
  assert.deepEqual(closed.stackOf('b'), { group: signals.groupOf.get('a'), count: 2, open: false, first: true });
  assert.equal(closed.stackOf('e'), undefined);

  const opened = stackPhotos(list, signals.groupOf, new Set(['a']));
  assert.equal(ids(opened.tiles), 'dbae');
  assert.equal(ids(opened.walk), 'dcbae');
  assert.deepEqual(['a', 'b', 'c', 'd', 'e'].map(opened.tileIndex), [2, 1, 0, 0, 3]);
  assert.equal(opened.stackOf('a').first, false);

  // A filter that leaves one frame of a group shows it as a photo of its own.
  const soft = stackPhotos([photos[1], photos[3]], signals.groupOf, new Set());
  assert.equal(ids(soft.tiles), 'bd');
  assert.equal(soft.stackOf('b'), undefined);
});

test('保留这张，取消本组其余: the photo takes the group\'s products and pick, the others lose theirs; bursts only', () => {
  const burst = { id: 'p', kind: 'burst', photoIds: ['p', 'q', 'r'] };
  const marks = (products, verdict = '') => ({ products, verdict });
  const none = marks([]);
  const cases = [
    ['a product moves to the frame kept', { p: marks([1]) }, 'q', 0, { p: none, q: marks([1]) }],
    ['the products of all frames join', { p: marks([2]), q: marks([0]), r: marks([2, 5]) }, 'q', 0,
      { p: none, q: marks([0, 2, 5]), r: none }],
    ['a pick moves too; a reject of another frame stays', { p: marks([], 'pick'), r: marks([], 'reject') }, 'r', 0,
      { p: none, r: marks([], 'pick') }],
    ['the frame kept is no longer rejected', { q: marks([], 'reject'), r: marks([3]) }, 'q', 0,
      { q: marks([3]), r: none }],
    ['nothing marked: the product used last', {}, 'r', 4, { r: marks([4]) }],
    ['already so: nothing changes', { q: marks([3]), p: marks([], 'reject') }, 'q', 0, {}],
  ];
  for (const [name, before, kept, last, changes] of cases) {
    const result = keepOnlyChanges(burst, kept, (id) => before[id] || none, last);
    assert.deepEqual(Object.fromEntries(result), changes, name);
  }
  assert.equal(burstOf(signals.groupOf, 'b').id, 'a');
  assert.equal(burstOf(signals.groupOf, 'c'), null, 'a bracket is kept whole');
  assert.equal(burstOf(signals.groupOf, 'e'), null);
});

test('keeping one frame is one step of the marks\' history, undone and redone whole', () => {
  const store = new SelectionStore({ tenantId: '7', orderId: 'B1', orderLineId: 'L1', shootRound: 1 }, assert.fail);
  const history = new MarkHistory();
  const burst = { id: 'p', kind: 'burst', photoIds: ['p', 'q', 'r'] };
  history.mark(store, 'p', { kind: 'product', product: 2 });
  history.mark(store, 'r', { kind: 'pick' });
  const state = () => burst.photoIds.map((id) => store.marksOf(id));
  const before = state();
  assert.ok(history.setMarks(store, 'q', keepOnlyChanges(burst, 'q', (id) => store.marksOf(id), 0)));
  const kept = state();
  assert.deepEqual(kept.map((m) => `${m.products}/${m.verdict}`), ['/', '2/pick', '/']);
  assert.equal(history.undo(store), 'q');
  assert.deepEqual(state(), before);
  assert.equal(history.redo(store), 'q');
  assert.deepEqual(state(), kept);
  assert.equal(history.setMarks(store, 'q', new Map()), false, 'nothing to change is no step');
  assert.equal(history.undo(store), 'q');
});

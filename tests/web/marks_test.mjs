// Marks beyond the products: pick and reject, the keys for every mark, and
// taking marks back and doing them again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const { SelectionStore, lineKey, overQuotaText } = await import('../../web/js/selection-store.js');
const { MarkHistory, historyOf } = await import('../../web/js/mark-history.js');
const { markCommand } = await import('../../web/js/mark-keys.js');
const { exportItems } = await import('../../web/js/export-plan.js');

let lines = 0;
const freshLine = () => ({ tenantId: '7', orderId: `M${(lines += 1)}`, orderLineId: 'L1', shootRound: 1 });
const freshStore = () => new SelectionStore(freshLine(), assert.fail);
const photos = ['p1', 'p2'].map((photoId) => ({ photoId, fileName: `${photoId}.jpg` }));
const marks = (store, photoId = 'p1') => {
  const { products, verdict } = store.marksOf(photoId);
  return [...products.map((index) => index + 1), verdict].filter(Boolean).join(' ');
};

test('keys map to mark commands; typed text and other chords are left alone', () => {
  const key = (k, mods = {}) => markCommand({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods }, 4);
  const cases = [
    ['3', {}, { kind: 'product', product: 2 }],
    [' ', {}, { kind: 'product', product: 4 }],
    ['p', {}, { kind: 'pick' }],
    ['P', { shiftKey: true }, { kind: 'pick' }],
    ['x', {}, { kind: 'reject' }],
    ['0', {}, { kind: 'clear' }],
    ['z', { ctrlKey: true }, { kind: 'undo' }],
    ['Z', { ctrlKey: true, shiftKey: true }, { kind: 'redo' }],
    ['y', { ctrlKey: true }, { kind: 'redo' }],
    ['z', { metaKey: true }, { kind: 'undo' }],
    ['Y', { ctrlKey: true, shiftKey: true }, null],
    ['z', {}, null],
    ['1', { ctrlKey: true }, null],
    ['x', { altKey: true }, null],
    ['z', { ctrlKey: true, altKey: true }, null],
    ['Enter', {}, null],
    ['ArrowRight', {}, null],
  ];
  for (const [k, mods, expected] of cases) assert.deepEqual(key(k, mods), expected, `${JSON.stringify(mods)} ${k}`);
});

test('pick and reject exclude each other, and a reject and a product exclude each other', () => {
  // Each case: the commands on p1, then its marks (products by number).
  const cases = [
    ['pick', ['pick'], 'pick'],
    ['pick twice', ['pick', 'pick'], ''],
    ['reject after pick', ['pick', 'reject'], 'reject'],
    ['pick after reject', ['reject', 'pick'], 'pick'],
    ['reject takes the photo out of its products', [1, 3, 'reject'], 'reject'],
    ['a product takes the reject back', ['reject', 2], '2'],
    ['a pick keeps the products', [1, 'pick'], '1 pick'],
    ['products and a pick keep each other', ['pick', 1, 1], 'pick'],
    ['clear takes all', [1, 2, 'pick', 'clear'], ''],
  ];
  for (const [name, commands, expected] of cases) {
    const store = freshStore();
    for (const command of commands) {
      if (typeof command === 'number') store.toggle('p1', command - 1);
      else if (command === 'pick') store.togglePick('p1');
      else if (command === 'reject') store.toggleReject('p1');
      else store.clear('p1');
    }
    assert.equal(marks(store), expected, name);
    assert.equal(store.isPicked('p1'), expected.endsWith('pick'), name);
    assert.equal(store.isRejected('p1'), expected === 'reject', name);
  }
});

test('a rejected photo is not exported, and the marks survive reopening the line', () => {
  const line = freshLine();
  const store = new SelectionStore(line, assert.fail);
  store.toggle('p1', 0);
  store.toggle('p2', 0);
  store.togglePick('p2');
  store.toggleReject('p1');
  assert.deepEqual(exportItems(store, photos, 'original').map((item) => item.file_name), ['p2.jpg']);
  const reopened = new SelectionStore(line, assert.fail);
  assert.deepEqual([marks(reopened, 'p1'), marks(reopened, 'p2')], ['reject', '1 pick']);
  assert.equal(reopened.selectedCount(), 1);
});

test('stored selections from before verdicts, or with damaged ones, still read', () => {
  const cases = [
    ['no verdicts', { picks: { p1: [0] } }, '1', ''],
    ['unknown verdicts', { picks: {}, verdicts: { p1: 'maybe', p2: 3 } }, '', ''],
    ['verdicts not an object', { picks: { p1: [1] }, verdicts: 'pick' }, '2', ''],
    // Never written by the page: the products win over the reject.
    ['a reject beside products', { picks: { p1: [0] }, verdicts: { p1: 'reject', p2: 'reject' } }, '1', 'reject'],
  ];
  for (const [name, stored, p1, p2] of cases) {
    const line = freshLine();
    storage.set(`lum.selection:${lineKey(line)}`, JSON.stringify(stored));
    const store = new SelectionStore(line, assert.fail);
    assert.deepEqual([marks(store, 'p1'), marks(store, 'p2')], [p1, p2], name);
  }
});

test('marks are undone and redone in order, whatever their kind', () => {
  const line = freshLine();
  const store = new SelectionStore(line, assert.fail);
  const history = new MarkHistory();
  const steps = [['p1', { kind: 'product', product: 0 }], ['p1', { kind: 'product', product: 1 }], ['p2', { kind: 'pick' }], ['p1', { kind: 'reject' }], ['p2', { kind: 'clear' }]];
  const states = [[marks(store, 'p1'), marks(store, 'p2')]];
  for (const [photoId, command] of steps) {
    assert.ok(history.mark(store, photoId, command));
    states.push([marks(store, 'p1'), marks(store, 'p2')]);
  }
  assert.deepEqual(states.at(-2), ['reject', 'pick']);
  const undone = [];
  while (history.canUndo()) {
    undone.push(history.undo(store));
    assert.deepEqual([marks(store, 'p1'), marks(store, 'p2')], states[states.length - 1 - undone.length]);
  }
  assert.deepEqual(undone, ['p2', 'p1', 'p2', 'p1', 'p1'], 'each undo names the photo it changed');
  assert.equal(history.undo(store), '');
  assert.equal(history.redo(store), 'p1');
  assert.equal(history.redo(store), 'p1');
  assert.deepEqual([marks(store, 'p1'), marks(store, 'p2')], states[2]);
  // The undo survives reopening: it went through the store.
  assert.equal(marks(new SelectionStore(line, assert.fail), 'p1'), '1 2');

  // A new mark ends what could be redone; one that changes nothing is no step.
  assert.ok(history.mark(store, 'p2', { kind: 'reject' }));
  assert.equal(history.canRedo(), false);
  assert.equal(history.mark(store, 'p3', { kind: 'clear' }), false);
  assert.equal(history.undo(store), 'p2');
});

test('the history is bounded and belongs to its order line for the run', () => {
  const store = freshStore();
  const history = new MarkHistory(3);
  for (let product = 0; product < 5; product += 1) history.mark(store, 'p1', { kind: 'product', product });
  let undos = 0;
  while (history.undo(store)) undos += 1;
  assert.equal(undos, 3);
  assert.equal(marks(store), '1 2', 'the oldest changes are forgotten, not undone');

  const line = freshLine();
  const first = historyOf(new SelectionStore(line, assert.fail));
  assert.equal(historyOf(new SelectionStore(line, assert.fail)), first, 'reopened');
  assert.notEqual(historyOf(new SelectionStore({ ...line, shootRound: 2 }, assert.fail)), first, 'another round');
});

test('products over their quotas are named in the warning before export', () => {
  const store = freshStore();
  store.rename(0, '精修');
  store.setQuota(0, 1);
  store.setQuota(2, 1);
  store.toggle('p1', 0);
  store.toggle('p1', 2);
  assert.deepEqual(store.overQuota(), []);
  store.toggle('p2', 0);
  store.toggle('p2', 2);
  store.toggle('p2', 1);
  assert.deepEqual(store.overQuota().map(({ index, count, quota }) => [index, count, quota]), [[0, 2, 1], [2, 2, 1]]);
  assert.equal(overQuotaText(store.overQuota()), '以下商品超出张数：“精修” 2 / 1，“商品3” 2 / 1。仍要导出吗？');
});

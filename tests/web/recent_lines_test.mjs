// What the page remembers of the order lines across restarts: the last one
// opened, and where the cursor was in each.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const { lastLine, recentLines, rememberCursor, rememberLine, rememberedCursor } = await import('../../web/js/recent-lines.js');

const line = (tenantId, orderLineId, shootRound = 1) => ({ tenantId, orderId: 'O1', orderLineId, shootRound });

test('the last line opened for the tenant reopens', () => {
  const cases = [
    ['nothing opened yet', [], '7', null],
    ['the newest of several', [line('7', 'L1'), line('7', 'L2'), line('7', 'L1')], '7', line('7', 'L1')],
    ['another tenant opened since', [line('7', 'L2'), line('8', 'L3')], '7', line('7', 'L2')],
    ['only other tenants', [line('8', 'L3')], '7', null],
    ['another round of the same line', [line('7', 'L2', 1), line('7', 'L2', 2)], '7', line('7', 'L2', 2)],
  ];
  for (const [name, opened, tenant, expected] of cases) {
    storage.clear();
    for (const each of opened) rememberLine(each);
    assert.deepEqual(lastLine(tenant), expected, name);
  }
  // Reopening moves a line to the front without listing it twice.
  assert.deepEqual(recentLines().map((each) => each.shootRound), [2, 1]);
});

test('a damaged list reopens nothing', () => {
  const cases = ['{', '42', JSON.stringify([{ tenantId: '7', orderId: 'O1', orderLineId: 'L1', shootRound: 'x' }]),
    JSON.stringify([{ tenantId: '7', orderId: 'O1' }, null])];
  for (const stored of cases) {
    storage.set('lum.recentLines', stored);
    assert.equal(lastLine('7'), null, stored);
  }
});

test('each line keeps its own cursor photo', () => {
  storage.clear();
  rememberCursor(line('7', 'L1'), 'p2');
  rememberCursor(line('7', 'L1'), 'p3');
  rememberCursor(line('7', 'L2'), 'p9');
  const cases = [
    ['moved twice', line('7', 'L1'), 'p3'],
    ['another line', line('7', 'L2'), 'p9'],
    ['another round', line('7', 'L1', 2), ''],
    ['another tenant', line('8', 'L1'), ''],
  ];
  for (const [name, which, expected] of cases) assert.equal(rememberedCursor(which), expected, name);
});

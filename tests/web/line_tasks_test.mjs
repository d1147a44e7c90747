// Which cache task the page shows for an order line: the one started for
// it, across line switches and page reloads, or one filling its folder.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const { lineTask, rememberLineTask } = await import('../../web/js/line-tasks.js');

const line = { tenantId: '7', orderId: 'O1', orderLineId: 'L1', shootRound: 1 };
const DIR = '/cache/7/O1_L1_1';

function cacheTask(id, taskStatus, targetDir = DIR) {
  return { id, taskType: 'cache', orderId: 'O1', orderLineId: 'L1', targetDir, taskStatus, files: [] };
}

test('a line finds the cache task started for it, and no other line does', () => {
  storage.clear();
  rememberLineTask(line, 'T1');
  // Another round of the same line, started later, is listed first.
  rememberLineTask({ ...line, shootRound: 2 }, 'T2');
  const tasks = [cacheTask('T2', 'running', '/cache/7/O1_L1_2'), cacheTask('T1', 'running')];
  const cases = [
    ['the line itself, before its folder is known', line, '', 'T1'],
    ['its other round', { ...line, shootRound: 2 }, '', 'T2'],
    ['the same ids of another tenant', { ...line, tenantId: '8' }, '', null],
    ['another tenant, by its own folder', { ...line, tenantId: '8' }, '/cache/8/O1_L1_1', null],
    ['a line never cached', { ...line, orderLineId: 'L9' }, '', null],
  ];
  for (const [name, which, dir, expected] of cases) {
    const found = lineTask(tasks, which, dir);
    assert.equal(found ? found.id : null, expected, name);
  }
});

test('a line falls back to the unfinished task filling its folder', () => {
  const cases = [
    ['started here, still running', [cacheTask('T1', 'running')], ['T1'], '', 'T1'],
    ['started here, waiting', [cacheTask('T1', 'waiting')], ['T1'], '', 'T1'],
    ['started here, ended', [cacheTask('T1', 'success')], ['T1'], DIR, null],
    ['started here, cleared by a new run of the host', [], ['T1'], DIR, null],
    ['started elsewhere, filling the folder', [cacheTask('T5', 'running')], [], DIR, 'T5'],
    ['started elsewhere, folder not read yet', [cacheTask('T5', 'running')], [], '', null],
    ['the started one ended, another fills the folder', [cacheTask('T6', 'running'), cacheTask('T1', 'failed')], ['T1'], DIR, 'T6'],
    ['the latest start wins', [cacheTask('T3', 'running'), cacheTask('T1', 'running')], ['T1', 'T3'], '', 'T3'],
  ];
  for (const [name, tasks, started, dir, expected] of cases) {
    storage.clear();
    for (const id of started) rememberLineTask(line, id);
    const found = lineTask(tasks, line, dir);
    assert.equal(found ? found.id : null, expected, name);
  }
});

test('damaged or refused storage loses only the remembering', () => {
  for (const stored of ['{', '42', JSON.stringify([['x'], null, [1, 2]])]) {
    storage.set('lum.lineTasks', stored);
    assert.equal(lineTask([cacheTask('T1', 'running')], line, ''), null, stored);
    assert.equal(lineTask([cacheTask('T1', 'running')], line, DIR).id, 'T1', stored);
  }
  const setItem = globalThis.localStorage.setItem;
  globalThis.localStorage.setItem = () => { throw new Error('QuotaExceededError'); };
  try {
    rememberLineTask(line, 'T1');
  } finally {
    globalThis.localStorage.setItem = setItem;
  }
});

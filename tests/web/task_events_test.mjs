// How the page follows the host's tasks: the list, then one event per
// change, arriving late, twice or out of order.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const { TaskBook } = await import('../../web/js/task-events.js');
const { TaskWatcher } = await import('../../web/js/task-watcher.js');

function cacheTask(id, changes = {}) {
  return {
    id, taskType: 'cache', orderId: 'O1', orderLineId: 'L1', orderNo: 'O1', orderLineNo: null, orderStatus: null,
    targetDir: '/root/.local/share/lumixi/photo-cache/7/O1_L1_1', totalCount: 3, successCount: 0, duplicateCount: 0,
    failCount: 0, taskStatus: 'running', currentFileName: '', message: '', remark: '', startedTime: '1700000000000',
    finishedTime: '', ...changes,
  };
}

function file(index, taskStatus, changes = {}) {
  return { id: `f${index}`, fileName: `IMG_${index}.jpg`, sourcePath: `zet-photo://original/p${index}`, storagePath: '', taskStatus, message: '', ...changes };
}

function withFiles(task, files) {
  return { ...task, files };
}

// A header event; `fileChange` is [index, record] when it is about one file.
function event(task, revision, fileChange) {
  const { files, ...header } = task;
  const out = { ...header, revision };
  if (fileChange) out.file = { ...fileChange[1], index: fileChange[0], photoId: `p${fileChange[0]}` };
  return out;
}

const statuses = (task) => Array.from(task.files, (f) => f && f.taskStatus);

test('a later revision wins whichever order the events come in', () => {
  const at = (revision, successCount) => event(cacheTask('T1', { successCount, currentFileName: `IMG_${successCount}.jpg` }), revision);
  const cases = [
    ['in order', [at(1, 1), at(2, 2), at(3, 3)], 3],
    ['the last one first', [at(3, 3), at(1, 1), at(2, 2)], 3],
    ['swapped pair', [at(1, 1), at(3, 3), at(2, 2)], 3],
    ['the same revision twice', [at(2, 2), at(2, 9)], 2],
    ['revisions need not be consecutive', [at(10, 1), at(7, 9), at(11, 2)], 2],
  ];
  for (const [name, events, successCount] of cases) {
    const book = new TaskBook();
    book.replace([withFiles(cacheTask('T1'), [])]);
    for (const e of events) book.apply(e);
    assert.equal(book.get('T1').successCount, successCount, name);
    assert.equal(book.get('T1').currentFileName, `IMG_${successCount}.jpg`, name);
  }

  // A task known only from a list has no revision to compare with: even a
  // low one is taken, and from then on the rule holds.
  const book = new TaskBook();
  book.replace([withFiles(cacheTask('T1', { successCount: 2 }), [])]);
  assert.equal(book.apply(at(0, 1)).changed, true);
  assert.equal(book.get('T1').successCount, 1);
  assert.equal(book.apply(at(0, 2)).changed, false);
});

test('a finished file never goes back, and a stale header still brings its file', () => {
  const cases = [
    // [name, status the list gives, events as [revision, status, message], the file after]
    ['running after success (older replay)', 'success', [[4, 'running', 'x']], ['success', '']],
    ['waiting after failed', 'failed', [[4, 'waiting', 'x']], ['failed', '']],
    ['running after duplicate', 'duplicate', [[4, 'running', 'x']], ['duplicate', '']],
    ['one finished state after another', 'failed', [[4, 'success', 'retried']], ['success', 'retried']],
    ['waiting to running to success', 'waiting', [[1, 'running', 'a'], [2, 'success', 'b']], ['success', 'b']],
    ['success then its older running', 'waiting', [[2, 'success', 'b'], [1, 'running', 'a']], ['success', 'b']],
    ['running twice, the newer first', 'waiting', [[3, 'running', 'b'], [2, 'running', 'a']], ['running', 'b']],
  ];
  for (const [name, listed, events, expected] of cases) {
    const book = new TaskBook();
    book.replace([withFiles(cacheTask('T1'), [file(0, listed)])]);
    for (const [revision, status, message] of events) book.apply(event(cacheTask('T1'), revision, [0, file(0, status, { message })]));
    const { taskStatus, message } = book.get('T1').files[0];
    assert.deepEqual([taskStatus, message], expected, name);
  }

  // Two threads report: file 1's success (revision 5) arrives after file
  // 2's (revision 6). The header stays at 6, yet file 1 is not lost.
  const book = new TaskBook();
  book.replace([withFiles(cacheTask('T1'), [file(0, 'success'), file(1, 'running'), file(2, 'running')])]);
  book.apply(event(cacheTask('T1', { successCount: 3 }), 6, [2, file(2, 'success')]));
  const late = book.apply(event(cacheTask('T1', { successCount: 2 }), 5, [1, file(1, 'success', { storagePath: '/c/IMG_1.jpg' })]));
  assert.equal(late.changed, true);
  assert.equal(book.get('T1').successCount, 3);
  assert.deepEqual(statuses(book.get('T1')), ['success', 'success', 'success']);
  assert.equal(book.get('T1').files[1].storagePath, '/c/IMG_1.jpg');
  assert.equal(book.get('T1').files[1].photoId, 'p1', 'what the event adds to the file is kept');
  assert.equal('index' in book.get('T1').files[1], false);
});

// A cache task of three files as the host runs it: every change raises the
// revision and sends one event. states[r] is what list_photo_import_tasks
// would answer at revision r.
function runCacheTask() {
  const task = withFiles(cacheTask('T7', { taskStatus: 'waiting' }), [0, 1, 2].map((i) => file(i, 'waiting')));
  const states = [];
  const events = [];
  const emit = (index) => {
    events.push(event(structuredClone(task), events.length, index === undefined ? undefined : [index, structuredClone(task.files[index])]));
    states.push(structuredClone(task));
  };
  emit();
  task.taskStatus = 'running';
  emit();
  for (const i of [0, 1, 2]) {
    task.currentFileName = `IMG_${i}.jpg`;
    task.files[i].taskStatus = 'running';
    emit(i);
    task.files[i].taskStatus = i === 1 ? 'failed' : 'success';
    task.files[i].storagePath = i === 1 ? '' : `/c/IMG_${i}.jpg`;
    task.files[i].message = i === 1 ? '下载失败' : '';
    if (i === 1) task.failCount += 1;
    else task.successCount += 1;
    emit(i);
  }
  Object.assign(task, { taskStatus: 'partial_success', currentFileName: '', message: '完成 2 张，失败 1 张', finishedTime: '1700000060000' });
  emit();
  return { states, events };
}

test('events replayed over a list converge to the newest state, however they interleave', () => {
  const { states, events } = runCacheTask();
  const final = states.at(-1);
  const n = events.length;
  const shape = (task) => {
    const { files, ...header } = task;
    return { header, files: files.map((f) => [f.taskStatus, f.storagePath, f.message]) };
  };
  // Delivery orders: as sent, and each neighbouring pair swapped.
  const orders = [events, ...events.slice(1).map((_, i) => {
    const swapped = [...events];
    [swapped[i], swapped[i + 1]] = [swapped[i + 1], swapped[i]];
    return swapped;
  })];
  let scenarios = 0;
  for (const delivered of orders) {
    // `before` events reach the page before it asks for the list, the
    // list is taken at revision `taken` (-1: before the task began; never
    // before an event the page already has), and the events up to
    // `during` arrive while the list is on its way.
    for (let before = 0; before <= n; before += 1) {
      const seen = Math.max(-1, ...delivered.slice(0, before).map((e) => e.revision));
      for (let taken = seen; taken < n; taken += 1) {
        for (let during = before; during <= n; during += 1) {
          const book = new TaskBook();
          book.replace([]);
          for (const e of delivered.slice(0, before)) book.apply(e);
          book.replace(taken < 0 ? [] : [structuredClone(states[taken])]);
          book.replay(delivered.slice(before, during));
          for (const e of delivered.slice(during)) book.apply(e);
          const where = `order ${orders.indexOf(delivered)}, before ${before}, taken ${taken}, during ${during}`;
          assert.deepEqual(shape(book.get('T7')), shape(final), where);
          assert.deepEqual(Object.keys(book.get('T7')).sort(), Object.keys(final).sort(), where);
          scenarios += 1;
        }
      }
    }
  }
  assert.ok(scenarios > n * n, 'the loops ran');
});

test('a task started after the list shows from its first event, files filling in as they come', () => {
  const book = new TaskBook();
  book.replace([withFiles(cacheTask('T1', { taskStatus: 'success' }), [])]);
  const announced = book.apply(event(cacheTask('T2', { taskStatus: 'waiting', totalCount: 0 }), 0));
  assert.deepEqual(announced, { id: 'T2', changed: true, resync: false });
  assert.deepEqual(book.list().map((task) => task.id), ['T2', 'T1'], 'newest first');
  assert.deepEqual(book.get('T2').files, []);

  book.apply(event(cacheTask('T2', { totalCount: 3 }), 4, [2, file(2, 'running')]));
  assert.deepEqual(statuses(book.get('T2')), [undefined, undefined, 'running'], 'slots not heard of yet stay empty');

  // Ids order as text, as the host orders them.
  book.apply(event(cacheTask('T10', { taskStatus: 'waiting' }), 0));
  assert.deepEqual(book.list().map((task) => task.id), ['T2', 'T10', 'T1']);

  // Heard of first at a later revision: its start was missed.
  const missed = book.apply(event(cacheTask('T3'), 5));
  assert.equal(missed.changed, true, 'shown at once all the same');
  assert.equal(missed.resync, true);
});

test('a removed task goes, and late events do not bring it back', () => {
  const book = new TaskBook();
  book.replace([withFiles(cacheTask('T1', { taskStatus: 'success' }), []), withFiles(cacheTask('T2'), [])]);
  assert.deepEqual(book.apply({ id: 'T1', removed: true }), { id: 'T1', changed: true, resync: false });
  assert.deepEqual(book.apply({ id: 'T1', removed: true }), { id: 'T1', changed: false, resync: false }, 'twice is harmless');
  assert.deepEqual(book.apply(event(cacheTask('T1', { taskStatus: 'success' }), 99)), { id: 'T1', changed: false, resync: false });
  assert.equal(book.get('T1'), undefined);

  // Cleared while the page was not listening: the list no longer has it.
  book.replace([]);
  assert.equal(book.apply(event(cacheTask('T2'), 3)).changed, false);
  assert.deepEqual(book.list(), []);

  // An unknown id's removal is no change, and the list stays the truth.
  assert.equal(book.apply({ id: 'T9', removed: true }).changed, false);
  book.replace([withFiles(cacheTask('T9'), [])]);
  assert.equal(book.apply(event(cacheTask('T9', { successCount: 1 }), 1)).changed, true);
});

test('unknown members pass through; what cannot be placed asks for the list', () => {
  const book = new TaskBook();
  book.replace([withFiles(cacheTask('T1'), [file(0, 'waiting')])]);
  const extended = { ...event(cacheTask('T1', { successCount: 1 }), 1, [0, file(0, 'success', { checksum: 'abc' })]), bytesPerSecond: 1200, files: 'not the files' };
  assert.deepEqual(book.apply(extended), { id: 'T1', changed: true, resync: false });
  const task = book.get('T1');
  assert.equal(task.bytesPerSecond, 1200);
  assert.equal(task.files[0].checksum, 'abc');
  assert.equal(task.successCount, 1);
  for (const member of ['revision', 'file']) assert.equal(member in task, false, member);

  const cases = [
    ['unreadable payload', null],
    ['no id', { revision: 2, taskStatus: 'running' }],
    ['id not text', { id: 7, revision: 2 }],
    ['no revision', { ...cacheTask('T1') }],
    ['revision not a number', { ...cacheTask('T1'), revision: '3' }],
    ['file without index', { ...event(cacheTask('T1'), 4), file: file(0, 'failed') }],
    ['negative index', { ...event(cacheTask('T1'), 5), file: { ...file(0, 'failed'), index: -1 } }],
    ['file not an object', { ...event(cacheTask('T1'), 6), file: 'IMG_0.jpg' }],
  ];
  for (const [name, payload] of cases) {
    assert.equal(book.apply(payload).resync, true, name);
    assert.equal(book.get('T1').files[0].taskStatus, 'success', name);
  }
  assert.throws(() => book.replace({ tasks: [] }), TypeError);
  assert.equal(book.list().length, 1, 'a list that is not one changes nothing');
});

// The host's bridge as the watcher sees it: calls answered when the test
// says, events sent when it says, and frames run when it says.
function harness({ pushes = true } = {}) {
  const calls = [];
  const waiting = [];
  const listeners = [];
  const frames = [];
  const reports = [];
  const watcher = new TaskWatcher({
    call: (method, params) => new Promise((resolve, reject) => {
      calls.push({ method, params, resolve, reject });
      waiting.splice(0).forEach((wake) => wake());
    }),
    on: pushes ? (name, listener) => {
      listeners.push([name, listener]);
      return () => {};
    } : null,
    report: (error, context) => reports.push(context),
    schedule: (callback) => frames.push(callback),
  });
  const heard = [];
  // The next unanswered call of `method`, once the watcher has made it.
  const callOf = async (method) => {
    for (;;) {
      const found = calls.find((c) => c.method === method && !c.answered);
      if (found) {
        found.answered = true;
        return found;
      }
      await new Promise((wake) => waiting.push(wake));
    }
  };
  return {
    watcher, calls, reports, heard,
    listen: () => watcher.subscribe((tasks, change) => heard.push({ ids: tasks.map((t) => t.id), all: change.all, changed: [...change.ids] })),
    push: (payload) => listeners.forEach(([name, listener]) => name === 'task' && listener(payload)),
    lists: () => calls.filter((c) => c.method === 'list_photo_import_tasks'),
    answer: async (method, value) => (await callOf(method)).resolve(value),
    // Answers the list fetch in flight and waits for the watcher to take it.
    answerList: async (list) => {
      (await callOf('list_photo_import_tasks')).resolve(list);
      await watcher.refresh();
    },
    frame: () => frames.splice(0).forEach((callback) => callback()),
  };
}

test('the watcher fetches once, then follows events, telling subscribers once a frame', async () => {
  const page = harness();
  page.listen();
  page.listen();
  assert.equal(page.lists().length, 1, 'the first subscriber opens the watcher');
  await page.answerList([withFiles(cacheTask('T1'), [file(0, 'waiting')])]);
  page.frame();
  assert.deepEqual(page.heard, [{ ids: ['T1'], all: true, changed: [] }, { ids: ['T1'], all: true, changed: [] }]);

  page.heard.length = 0;
  page.push(event(cacheTask('T1'), 1, [0, file(0, 'running')]));
  page.push(event(cacheTask('T2', { taskStatus: 'waiting' }), 0));
  page.push(event(cacheTask('T1', { successCount: 1 }), 2, [0, file(0, 'success')]));
  page.push(event(cacheTask('T1'), 1)); // stale: no change to tell
  assert.equal(page.heard.length, 0, 'nothing before the frame');
  page.frame();
  assert.deepEqual(page.heard[0], { ids: ['T2', 'T1'], all: false, changed: ['T1', 'T2'] });
  assert.equal(page.heard.length, 2, 'one call per subscriber for the whole frame');
  assert.equal(page.watcher.find('T1').successCount, 1);

  page.heard.length = 0;
  const cancelled = page.watcher.cancel('T2');
  await page.answer('cancel_photo_import_task', null);
  await cancelled;
  page.push({ id: 'T2', removed: true });
  page.frame();
  assert.deepEqual(page.heard[0], { ids: ['T1'], all: false, changed: ['T2'] });
  assert.equal(page.lists().length, 1, 'no list fetched after the start');
});

test('events during a fetch wait for it; only live ones that cannot be placed ask again', async () => {
  const page = harness();
  page.listen();
  page.push(event(cacheTask('T1', { successCount: 2 }), 5, [1, file(1, 'success')]));
  page.push(null);
  page.push(event(cacheTask('T1', { successCount: 1 }), 4, [0, file(0, 'success')]));
  assert.equal(page.watcher.find('T1'), undefined, 'held while the list is on its way');
  // The list was taken between revisions 4 and 5.
  await page.answerList([withFiles(cacheTask('T1', { successCount: 1 }), [file(0, 'success'), file(1, 'running'), file(2, 'waiting')])]);
  assert.deepEqual(statuses(page.watcher.find('T1')), ['success', 'success', 'waiting']);
  assert.equal(page.watcher.find('T1').successCount, 2);
  assert.equal(page.lists().length, 1, 'what the replay could not place asks for no list');

  // Its start missed: the list is fetched again, once, however many such
  // events come while it is on its way.
  page.push(event(cacheTask('T3'), 8));
  page.push(event(cacheTask('T4'), 2));
  page.push(event(cacheTask('T5'), 9));
  assert.equal(page.lists().length, 2);
  assert.equal(page.watcher.refresh(), page.watcher.refresh(), 'the refresh button joins the fetch in flight');
  await page.answerList([withFiles(cacheTask('T3'), []), withFiles(cacheTask('T4'), []), withFiles(cacheTask('T1', { successCount: 2 }), [])]);
  assert.deepEqual(page.watcher.tasks.map((task) => task.id), ['T5', 'T4', 'T3', 'T1']);
  assert.equal(page.lists().length, 2);

  // A failed fetch keeps what the page had and still applies what came.
  page.watcher.refresh();
  page.push(event(cacheTask('T1', { taskStatus: 'success' }), 6));
  page.lists().at(-1).answered = true;
  page.lists().at(-1).reject(new Error('down'));
  await page.watcher.refresh();
  assert.equal(page.watcher.find('T1').taskStatus, 'success');
  assert.deepEqual(page.reports, ['读取任务列表失败']);
});

test('a shell without events is polled while a task is unfinished', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const page = harness({ pushes: false });
  page.listen();
  await page.answerList([withFiles(cacheTask('T1'), [])]);
  t.mock.timers.tick(499);
  assert.equal(page.lists().length, 1);
  t.mock.timers.tick(1);
  assert.equal(page.lists().length, 2);
  await page.answerList([withFiles(cacheTask('T1', { taskStatus: 'success' }), [])]);
  t.mock.timers.tick(5000);
  assert.equal(page.lists().length, 2, 'nothing unfinished, no polling');

  // Without events, what an action did is fetched.
  const cleared = page.watcher.clear('T1');
  await page.answer('clear_photo_import_task', null);
  await page.answerList([]);
  await cleared;
  assert.equal(page.lists().length, 3);
  page.watcher.started(['T2']);
  assert.equal(page.lists().length, 4, 'a started task is fetched');
});

test('a task just started is told again, in case its events beat the answer', async () => {
  const page = harness();
  page.listen();
  await page.answerList([]);
  page.frame();
  page.push(event(cacheTask('T1', { taskStatus: 'waiting' }), 0));
  page.push(event(cacheTask('T1', { taskStatus: 'failed', message: '没有照片' }), 1));
  page.frame();
  page.heard.length = 0;
  await page.watcher.started(['T1']);
  page.frame();
  assert.deepEqual(page.heard, [{ ids: ['T1'], all: false, changed: ['T1'] }]);
  assert.equal(page.lists().length, 1);
});

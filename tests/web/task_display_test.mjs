// How a task reads on its card: canceled apart from failed, how far its bar
// is, and a running cache task's speed and time left.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const { TaskPace, countsText, displayStatus, formatDuration, isCanceled, paceText, secondsLeft, taskProgress } = await import('../../web/js/task-display.js');

function task(changes = {}) {
  return {
    id: 'T1', taskType: 'cache', totalCount: 100, successCount: 0, duplicateCount: 0, failCount: 0,
    taskStatus: 'running', message: '', remark: '', ...changes,
  };
}

test('a task the person canceled shows as canceled, any other failure as failed', () => {
  const cases = [
    ['cache canceled', task({ taskStatus: 'failed', message: '用户取消缓存', remark: '用户取消缓存' }), 'canceled'],
    ['export canceled', task({ taskType: 'export', taskStatus: 'failed', message: '用户取消导出', remark: '用户取消导出' }), 'canceled'],
    ['a download failure', task({ taskStatus: 'failed', message: '下载失败', remark: '下载失败' }), 'failed'],
    ['the cancel text as message only', task({ taskStatus: 'failed', message: '用户取消缓存', remark: '' }), 'failed'],
    ['the cancel text as remark only', task({ taskStatus: 'failed', message: '磁盘已满', remark: '用户取消缓存' }), 'failed'],
    ['message and remark equal but empty', task({ taskStatus: 'failed' }), 'failed'],
    ['partly done, then canceled', task({ taskStatus: 'partial_success', message: '用户取消缓存', remark: '用户取消缓存' }), 'partial_success'],
    ['running', task(), 'running'],
  ];
  for (const [name, record, shown] of cases) {
    assert.equal(displayStatus(record), shown, name);
    assert.equal(isCanceled(record), shown === 'canceled', name);
  }
});

test('the bar counts thumbnails and previews both as work done', () => {
  // File records as the page holds them: from the events, with the local
  // paths; from a fetched list, without; sparse where no event came yet.
  const thumb = (status = 'running') => ({ taskStatus: status, photoId: 'p', localThumbPath: '/c/thumb/a.jpg' });
  const both = (status) => ({ ...thumb(status), localPreviewPath: '/c/preview/a.jpg' });
  const listed = (status) => ({ taskStatus: status });
  const cases = [
    // [name, task, progress]
    ['nothing landed yet', task({ totalCount: 4, files: [listed('running'), listed('waiting')] }), 0],
    ['half the thumbnails: an eighth a thumbnail', task({ totalCount: 4, files: [thumb(), thumb(), listed('running')] }), 0.25],
    ['every thumbnail, no preview yet', task({ totalCount: 4, files: [thumb(), thumb(), thumb(), thumb()] }), 0.5],
    ['a cached photo counts once, with both its images',
      task({ totalCount: 4, successCount: 1, files: [both('success'), thumb(), , listed('waiting')] }), 3 / 8],
    ['a photo failed after its thumbnail counts whole, not more',
      task({ totalCount: 2, failCount: 1, files: [thumb('failed'), thumb()] }), 3 / 4],
    ['photos kept from the cache are done', task({ totalCount: 4, duplicateCount: 2, files: [both('duplicate'), both('duplicate')] }), 0.5],
    ['a list without paths: the counters alone', task({ totalCount: 4, successCount: 1, files: [listed('success'), listed('running')] }), 0.25],
    ['failed with thumbnails landed: full', task({ taskStatus: 'failed', totalCount: 2, failCount: 2, files: [thumb(), thumb()] }), 1],
    ['canceled: what was completed', task({ taskStatus: 'failed', message: '用户取消缓存', remark: '用户取消缓存', totalCount: 4, successCount: 1, failCount: 3 }), 0.25],
    ['an export counts its files', task({ taskType: 'export', totalCount: 4, successCount: 3, files: [] }), 0.75],
    ['no photos yet', task({ totalCount: 0 }), 0],
    ['finished with no photos', task({ taskStatus: 'success', totalCount: 0 }), 1],
  ];
  for (const [name, record, progress] of cases) assert.ok(Math.abs(taskProgress(record) - progress) < 1e-9, `${name}: ${taskProgress(record)}`);
});

test('a canceled task counts what it completed, not its unfinished files as failures', () => {
  const canceled = { taskStatus: 'failed', message: '用户取消缓存', remark: '用户取消缓存' };
  assert.equal(countsText(task({ ...canceled, totalCount: 2002, successCount: 50, duplicateCount: 6, failCount: 1946 })), '已完成 56 / 2002，其余已取消');
  assert.equal(countsText(task({ totalCount: 40, successCount: 21, failCount: 19 })), '40 / 40，失败 19');
  assert.equal(countsText(task({ totalCount: 3, successCount: 1 })), '1 / 3');
});

// A pace fed `steps` of [ms, changes to the task].
function paceAfter(steps, windowMs) {
  const pace = new TaskPace(windowMs);
  let current = task();
  for (const [at, changes] of steps) {
    current = { ...current, ...changes };
    pace.observe(current, at);
  }
  return { pace, current };
}

test('the speed counts downloaded photos over the last window, or since the task began running', () => {
  const steady = (from, to, everyMs, start) => Array.from({ length: (to - from) / everyMs + 1 }, (_, i) => [from + i * everyMs, { successCount: start + i }]);
  const cases = [
    // [name, steps, now, photos a second (null: not known yet)]
    ['nothing done yet', [[0, {}]], 5000, null],
    ['not seen running yet', [[0, { taskStatus: 'waiting' }]], 5000, null],
    ['since it began running, not since it was queued', [[0, { taskStatus: 'waiting' }], [60000, { taskStatus: 'running' }], [64000, { successCount: 2 }]], 64000, 0.5],
    ['failures are done too', [[0, {}], [2000, { successCount: 1, failCount: 1 }]], 2000, 1],
    ['photos kept from the cache are not downloads', [[0, {}], [100, { duplicateCount: 90 }], [4000, { duplicateCount: 90, successCount: 2 }]], 4000, 0.5],
    ['under a second is too short to tell', [[0, {}], [400, { successCount: 3 }]], 400, null],
    ['the last window only', [...steady(0, 20000, 1000, 0), ...steady(20250, 30000, 250, 21)], 30000, 4],
    ['no progress for a whole window', [...steady(0, 4000, 1000, 0)], 20000, 0],
  ];
  for (const [name, steps, now, expected] of cases) {
    const { pace } = paceAfter(steps, 8000);
    const speed = pace.speed(now);
    if (expected === null) assert.equal(speed, null, name);
    else assert.ok(Math.abs(speed - expected) < 1e-9, `${name}: ${speed}`);
  }
});

test('the time left is what remains at that speed, shown roughly', () => {
  const cases = [
    // [name, task, speed, seconds left]
    ['half done at 0.25 a second', task({ successCount: 50 }), 0.25, 200],
    ['kept and failed photos are done', task({ successCount: 10, duplicateCount: 60, failCount: 10 }), 2, 10],
    ['no speed yet', task(), null, null],
    ['stalled', task({ successCount: 3 }), 0, null],
    ['nothing remains (the index is being written)', task({ successCount: 100 }), 5, null],
  ];
  for (const [name, record, speed, expected] of cases) assert.equal(secondsLeft(record, speed), expected, name);

  const durations = [[200, '约 3 分 20 秒'], [180, '约 3 分'], [59.2, '约 1 分'], [45.2, '约 46 秒'], [0.3, '约 1 秒'], [3725, '约 1 小时 2 分'], [7200, '约 2 小时']];
  for (const [seconds, text] of durations) assert.equal(formatDuration(seconds), text, String(seconds));
});

test('the card reads speed and time left, or that they are being estimated', () => {
  const estimating = paceAfter([[0, {}]]);
  assert.equal(paceText(estimating.current, estimating.pace, 3000), '正在估算速度…');

  const running = paceAfter([[0, {}], [8000, { successCount: 20 }]]);
  assert.equal(paceText(running.current, running.pace, 8000), '2.5 张/秒 · 剩余约 32 秒');

  const stalled = paceAfter([[0, {}], [4000, { successCount: 2 }]], 8000);
  assert.equal(paceText(stalled.current, stalled.pace, 30000), '0.00 张/秒', 'no time left without progress');

  // A count that goes back (a list older than the events it replaced) is
  // not a negative speed: the samples start over from it.
  const back = paceAfter([[0, {}], [4000, { successCount: 40 }], [9000, { successCount: 30 }], [13000, { successCount: 34 }]]);
  assert.equal(back.pace.speed(13000), 1);
});

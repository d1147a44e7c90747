import assert from 'node:assert/strict';
import { test } from 'node:test';

const { exportOutcome, splitByWritten } = await import('../../web/js/export-result.js');

const file = (name, taskStatus, message = '') => ({
  fileName: name, sourcePath: name === '选片详情.txt' ? '' : `zet-photo://original/${name}`,
  storagePath: `/out/精修/${name}`, taskStatus, message,
});
const detail = (taskStatus, message = '') => ({ ...file('选片详情.txt', taskStatus, message), storagePath: '/out/选片详情.txt' });
const task = (files, extra = {}) => ({ taskStatus: 'success', message: '', remark: '', targetDir: '/out', files, ...extra });
const refused = '照片服务端连接失败: Failed to connect to 127.0.0.1 port 9: Couldn\'t connect to server';

test('an export is green only when every file was written', () => {
  const cases = [
    ['all written', task([file('a.jpg', 'success'), detail('success')]), 'ok', '已导出全部 1 张照片和“选片详情.txt”', 0],
    ['server down', task([file('a.jpg', 'failed', refused), file('b.jpg', 'failed', refused), detail('success')], { taskStatus: 'partial_success' }),
      'failed', '导出失败：2 张照片都没有导出', 2],
    ['disk full midway', task([file('a.jpg', 'success'), file('b.jpg', 'failed', '磁盘空间不足'), detail('success')], { taskStatus: 'partial_success' }),
      'partial', '部分导出：已导出 1 张，1 个文件没有导出', 1],
    ['canceled', task([file('a.jpg', 'success'), file('b.jpg', 'waiting')], { taskStatus: 'failed', message: '用户取消导出', remark: '用户取消导出' }),
      'canceled', '已取消导出：已导出 1 张，1 张没有导出', 1],
  ];
  for (const [name, record, tone, title, failed] of cases) {
    const outcome = exportOutcome(record);
    assert.equal(outcome.tone, tone, name);
    assert.equal(outcome.title, title, name);
    assert.equal(outcome.failed.length, failed, name);
  }
});

test('failures name the file inside the target and say why, grouped by reason', () => {
  const outcome = exportOutcome(task([
    file('a.jpg', 'failed', refused), file('b.jpg', 'failed', refused), file('c.jpg', 'success'), detail('failed', 'Permission denied'),
  ]));
  assert.deepEqual(outcome.failed.map((f) => f.name), ['精修/a.jpg', '精修/b.jpg', '选片详情.txt']);
  assert.equal(outcome.reasons.length, 2);
  assert.equal(outcome.reasons[0].count, 2);
  assert.match(outcome.reasons[0].reason, /^连接被拒绝.*详情：照片服务端连接失败/);
  assert.match(outcome.reasons[1].reason, /^没有权限/);
});

test('a task that ended before its files were heard of is judged by its counts', () => {
  const refusedRoom = '导出文件夹所在磁盘空间不足：本次约需 9 MB，只剩 1 MB。请清理磁盘，或换一个导出文件夹';
  const outcome = exportOutcome({ taskStatus: 'failed', message: refusedRoom, remark: '', failCount: 4, successCount: 0 },
    { targetDir: '/out', photoCount: 3 });
  assert.equal(outcome.tone, 'failed');
  assert.equal(outcome.title, '导出失败：3 张照片都没有导出');
  assert.deepEqual(outcome.reasons, [{ reason: refusedRoom, count: 4 }]);
});

test('a retry sends what was not written and lists the rest as written before', () => {
  const items = ['a.jpg', 'b.jpg', 'c.jpg'].map((name) => ({ source_path: name, product_name: '精修', file_name: name }));
  const record = task([file('a.jpg', 'success'), file('b.jpg', 'failed', refused), file('c.jpg', 'waiting'), detail('success')]);
  const { written, missing } = splitByWritten(record, items);
  assert.deepEqual(written.map((item) => item.file_name), ['a.jpg']);
  assert.deepEqual(missing.map((item) => item.file_name), ['b.jpg', 'c.jpg']);
});

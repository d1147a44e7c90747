import assert from 'node:assert/strict';
import { test } from 'node:test';

const { explainError, readableError, tokenCheckText } = await import('../../web/js/explain.js');

test('system and HTTP failures get a Chinese explanation with the next step', () => {
  const cases = [
    ['照片服务端返回异常: HTTP 404', /没有这个订单行.*核对订单号/],
    ['下载 original/p1 失败: HTTP 404', /没有这张照片的原图/],
    ['照片服务端返回异常: HTTP 401', /拒绝了令牌.*连接设置/],
    ['照片服务端返回异常: HTTP 403', /拒绝了令牌/],
    ['照片服务端返回异常: HTTP 503', /内部出错/],
    ['照片服务端连接失败: Failed to connect to 127.0.0.1 port 46485 after 0 ms: Couldn\'t connect to server', /连接被拒绝.*已启动/],
    ['照片服务端连接失败: Connection timed out after 3001 milliseconds', /连接超时/],
    ['拉取照片清单超时（30 秒），请检查照片服务端是否正常', /连接超时/],
    ['Could not resolve host: studio.local', /找不到这个主机名/],
    ['No such file or directory', /不存在/],
    ['Permission denied', /没有权限/],
  ];
  for (const [message, expected] of cases) assert.match(explainError(message), expected, message);
  // A 4040 is no 404; a host message that says it all needs nothing.
  assert.equal(explainError('照片服务端返回异常: HTTP 4040'), '');
  assert.equal(explainError('磁盘空间不足，已中止剩余缓存下载，请清理本地磁盘后重新缓存'), '');
});

test('a readable error keeps the original as its detail and names its subject once', () => {
  assert.equal(readableError('No such file or directory', '/photos/a'),
    '文件或文件夹不存在：它可能已被移走或删除（/photos/a）。详情：No such file or directory');
  assert.equal(readableError("读取缓存照片失败 '/c/a.jpg'", '/c/a.jpg'), "读取缓存照片失败 '/c/a.jpg'");
  assert.equal(readableError('请选择导出文件夹'), '请选择导出文件夹');
});

test('the connection check tells a refused token from a missing server', () => {
  const cases = [
    [{ status: 'none' }, '照片服务端已应答，令牌有效'],
    [{ serverError: '照片服务端返回异常: HTTP 404' }, '照片服务端已应答，令牌有效'],
    [{ serverError: '照片服务端返回异常: HTTP 401' }, '照片服务端已应答，但拒绝了令牌：请检查上面的令牌'],
  ];
  for (const [status, text] of cases) assert.equal(tokenCheckText(status), text);
  assert.match(tokenCheckText({ serverError: '照片服务端连接失败: Connection refused' }), /^连接被拒绝/);
});

// A link from outside opens its order line only on the connected server.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { linkedLine } from '../../web/js/line-link.js';

const link = (server) => ({ server, orderId: 'DEMO-1001', orderLineId: 'L2', shootRound: 3 });

test('a link on the connected server opens its line', () => {
  for (const serverUrl of ['http://127.0.0.1:8080', 'https://127.0.0.1:8080', 'HTTP://127.0.0.1:8080/api']) {
    assert.deepEqual(linkedLine(link('127.0.0.1:8080'), serverUrl),
      { line: { orderId: 'DEMO-1001', orderLineId: 'L2', shootRound: 3 } }, serverUrl);
  }
  // The URL form drops a default port and lowers the host name on both sides.
  assert.ok(linkedLine(link('Photos.LAN:80'), 'http://photos.lan').line);
  assert.ok(linkedLine(link('[::1]:9000'), 'http://[::1]:9000').line);
});

test('a link to another server, or with none connected, is refused with the reason', () => {
  const cases = [
    ['127.0.0.1:8081', 'http://127.0.0.1:8080', '不是“连接设置”里的这台'],
    ['evil.example:8080', 'http://127.0.0.1:8080', '不是“连接设置”里的这台'],
    ['127.0.0.1:8080', '', '请先在“连接设置”里连接它'],
    ['127.0.0.1:8080', 'not a url at all', '不是“连接设置”里的这台'],
    ['127.0.0.1:8080', 'https://127.0.0.1', '不是“连接设置”里的这台'],
  ];
  for (const [server, serverUrl, reason] of cases) {
    const result = linkedLine(link(server), serverUrl);
    assert.equal(result.line, undefined, `${server} on ${serverUrl}`);
    assert.match(result.error, new RegExp(reason), `${server} on ${serverUrl}`);
    assert.ok(result.error.includes(server));
  }
});

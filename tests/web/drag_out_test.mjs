import assert from 'node:assert/strict';
import { test } from 'node:test';

const { dragOutData, fileUri, startDragOut } = await import('../../web/js/drag-out.js');

test('a file URI keeps a path readable and encodes every other byte', () => {
  for (const [path, uri] of [
    ['/home/studio/a.jpg', 'file:///home/studio/a.jpg'],
    ['/tmp/订单 1/IMG #2%.jpg', 'file:///tmp/%E8%AE%A2%E5%8D%95%201/IMG%20%232%25.jpg'],
    ['/a/b-c_d.e~f', 'file:///a/b-c_d.e~f'],
    ['/x/line\nbreak?&.jpg', 'file:///x/line%0Abreak%3F%26.jpg'],
  ]) assert.equal(fileUri(path), uri, path);
});

test('a drag hands over originals on disk, else cached previews, as a uri-list and as paths', () => {
  const photos = [
    { photoId: 'a', previewPath: '/c/preview/a.jpg' },
    { photoId: 'b', previewPath: '/c/preview/b.jpg', originalPath: '/c/originals/b.CR3' },
    { photoId: 'c', previewPath: '' },
  ];
  assert.deepEqual(dragOutData(photos), {
    uriList: 'file:///c/preview/a.jpg\r\nfile:///c/originals/b.CR3\r\n',
    text: '/c/preview/a.jpg\n/c/originals/b.CR3',
  });
  assert.equal(dragOutData([photos[2]]), null);
});

test('a drag with nothing to hand over does not start', () => {
  const set = new Map();
  const transfer = { setData: (type, value) => set.set(type, value), effectAllowed: 'all' };
  const told = [];
  const tell = (uriList) => told.push(uriList);
  assert.equal(startDragOut([{ photoId: 'c', previewPath: '' }], transfer, tell), false);
  assert.equal(set.size + told.length, 0);
  assert.equal(startDragOut([{ photoId: 'a', previewPath: '/p/a.jpg' }], transfer, tell), true);
  assert.equal(set.get('text/uri-list'), 'file:///p/a.jpg\r\n');
  assert.deepEqual(told, ['file:///p/a.jpg\r\n']);
  assert.equal(transfer.effectAllowed, 'copy');
});

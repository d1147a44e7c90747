// The viewer's capture details: what the line says from a preview and from
// an original, and that each file is read once.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DetailsCache, detailsParts } from '../../web/js/capture-details.js';

const full = {
  captureTime: '2026-12-18T09:14:00', camera: 'Canon EOS R5', lens: 'RF24-70mm F2.8 L IS USM',
  shutter: '1/250 s', aperture: 'f/2.8', iso: 400, width: 2400, height: 1600,
};

test('the details line reads as a photographer reads it, and a preview says where the rest comes from', () => {
  const cases = [
    // details, from the original, parts
    [full, true, ['2026-12-18 09:14:00', 'Canon EOS R5', 'RF24-70mm F2.8 L IS USM', '1/250 s', 'f/2.8', 'ISO 400', '2400 × 1600']],
    [full, false, ['2026-12-18 09:14:00', 'Canon EOS R5', 'RF24-70mm F2.8 L IS USM', '1/250 s', 'f/2.8', 'ISO 400']],
    [{ width: 2048, height: 1365 }, false, ['预览图不含拍摄信息，取原图（Z 两次）后显示']],
    [{ width: 2400, height: 1600 }, true, ['2400 × 1600']],
    [{ camera: 'SONY ILCE-7M3', shutter: '2 s' }, false, ['SONY ILCE-7M3', '2 s']],
    [{}, true, []],
    [null, false, []],
  ];
  for (const [details, fromOriginal, parts] of cases) {
    assert.deepEqual(detailsParts(details, fromOriginal), parts, JSON.stringify(details));
  }
});

test('each file is read once, an original replaces its preview, a failed read is tried again', async () => {
  const reads = [];
  let failNext = false;
  const cache = new DetailsCache(async (path) => {
    reads.push(path);
    if (failNext) {
      failNext = false;
      throw new Error('照片文件不存在');
    }
    return { path };
  });
  const [first, again] = await Promise.all([cache.get('p1', 'a.jpg'), cache.get('p1', 'a.jpg')]);
  assert.deepEqual([first, again], [{ path: 'a.jpg' }, { path: 'a.jpg' }]);
  assert.deepEqual(await cache.get('p1', 'originals/a.jpg'), { path: 'originals/a.jpg' });
  assert.deepEqual(reads, ['a.jpg', 'originals/a.jpg']);

  failNext = true;
  await assert.rejects(cache.get('p2', 'b.jpg'), /照片文件不存在/);
  assert.deepEqual(await cache.get('p2', 'b.jpg'), { path: 'b.jpg' });
  cache.clear();
  await cache.get('p1', 'originals/a.jpg');
  assert.deepEqual(reads, ['a.jpg', 'originals/a.jpg', 'b.jpg', 'b.jpg', 'originals/a.jpg']);
});

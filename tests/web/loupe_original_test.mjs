// The loupe's way to the original: what Z does, what the zoom label says,
// and that each original is fetched once.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { originalFetcher, zoomKeyStep, zoomLabel } from '../../web/js/loupe-original.js';

test('Z zooms the preview, then fetches the original, then fits', () => {
  const cases = [
    // zoomed, original, can fetch, step
    [false, '', true, 'zoom'],
    [true, '', true, 'original'],
    [true, '', false, 'fit'],
    [true, 'loading', true, 'fit'],
    [true, 'failed', true, 'fit'],
    [true, 'shown', true, 'fit'],
    [false, 'shown', true, 'zoom'],
  ];
  for (const [zoomed, original, canFetch, step] of cases) {
    assert.equal(zoomKeyStep(zoomed, original, canFetch), step, `${zoomed} ${original} ${canFetch}`);
  }
});

test('the zoom label says what is shown and when the original is on its way', () => {
  assert.equal(zoomLabel(false, ''), '适应窗口');
  assert.equal(zoomLabel(true, ''), '100 %');
  assert.equal(zoomLabel(true, 'failed'), '100 %');
  assert.equal(zoomLabel(true, 'loading'), '正在读取原图…');
  assert.equal(zoomLabel(true, 'shown'), '100 % 原图');
  assert.equal(zoomLabel(false, 'shown'), '适应窗口');
});

test('an original is fetched once per photo; a failed fetch may be tried again', async () => {
  const asked = [];
  let failing = true;
  const fetchOnce = originalFetcher(async (photoId) => {
    asked.push(photoId);
    if (photoId === 'p2' && failing) throw new Error('HTTP 503');
    return `lum://local/${photoId}`;
  });
  const [first, again] = await Promise.all([fetchOnce('p1'), fetchOnce('p1')]);
  assert.equal(first, 'lum://local/p1');
  assert.equal(again, first);
  assert.equal(await fetchOnce('p1'), first);
  await assert.rejects(fetchOnce('p2'), /HTTP 503/);
  failing = false;
  assert.equal(await fetchOnce('p2'), 'lum://local/p2');
  assert.deepEqual(asked, ['p1', 'p2', 'p2']);
});

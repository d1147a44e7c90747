// The page's selection logic, without an engine: what is kept per order
// line, and what an export of it asks the host for.
import assert from 'node:assert/strict';
import { test } from 'node:test';

// Local storage as the page sees it; `failWrites` stands for a full or
// refused store.
const storage = new Map();
let failWrites = false;
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => {
    if (failWrites) throw new Error('QuotaExceededError');
    storage.set(key, String(value));
  },
};

const { SelectionStore, lineKey } = await import('../../web/js/selection-store.js');
const { detailText, exportItems, previewsMissing } = await import('../../web/js/export-plan.js');

const line = { tenantId: '7', orderId: 'A01', orderLineId: 'L1', shootRound: 2 };
const photos = ['p1', 'p2', 'p3'].map((photoId, position) => ({
  photoId, position, fileName: `IMG_${position + 1}.jpg`, previewPath: `/cache/preview/IMG_${position + 1}.jpg`,
}));

test('a selection survives reopening its order line, and stays apart from other lines', () => {
  const store = new SelectionStore(line, assert.fail);
  store.rename(0, '精修');
  store.toggle('p1', 0);
  store.toggle('p2', 0);
  store.toggle('p1', 0); // a second press takes it out again
  store.toggle('p2', 1);
  const reopened = new SelectionStore(line, assert.fail);
  assert.deepEqual(reopened.productsOf('p1'), []);
  assert.deepEqual(reopened.productsOf('p2'), [0, 1]);
  assert.equal(reopened.label(0), '精修');
  assert.equal(reopened.label(1), '商品2');
  assert.equal(reopened.lastProduct, 1, 'Space toggles the product used last');
  assert.equal(reopened.count(0), 1);
  assert.equal(reopened.selectedCount(), 1);

  const otherRound = new SelectionStore({ ...line, shootRound: 3 }, assert.fail);
  assert.equal(otherRound.selectedCount(), 0);
  assert.notEqual(lineKey(line), lineKey({ ...line, tenantId: '8' }));
});

test('stored selections that are damaged or out of range are ignored, not fatal', () => {
  const cases = [
    ['not json', '{', 0],
    ['not an object', '42', 0],
    ['bad product numbers', JSON.stringify({ picks: { p1: [0, 9, -1, 'x', 1.5], p2: 'x' }, lastProduct: 12 }), 1],
  ];
  for (const [name, stored, selected] of cases) {
    const damaged = { ...line, orderId: name };
    storage.set(`lum.selection:${lineKey(damaged)}`, stored);
    const store = new SelectionStore(damaged, assert.fail);
    assert.equal(store.selectedCount(), selected, name);
    assert.equal(store.lastProduct, 0, name);
  }
});

test('a selection that cannot be saved is reported', () => {
  const messages = [];
  const store = new SelectionStore({ ...line, orderId: 'full' }, (message) => messages.push(message));
  failWrites = true;
  try {
    store.toggle('p1', 0);
  } finally {
    failWrites = false;
  }
  assert.equal(messages.length, 1);
  assert.match(messages[0], /没有保存/);
  assert.ok(store.has('p1', 0), 'the selection in the page is kept');
});

test('an export lists each photo once per product, in product and photo order', () => {
  const store = new SelectionStore({ ...line, orderId: 'export' }, assert.fail);
  store.rename(1, '相册');
  store.toggle('p3', 1);
  store.toggle('p2', 0);
  store.toggle('p1', 1);
  store.toggle('p2', 1);
  assert.deepEqual(exportItems(store, photos, 'original'), [
    { source_path: 'zet-photo://original/p2', product_name: '商品1', file_name: 'IMG_2.jpg' },
    { source_path: 'zet-photo://original/p1', product_name: '相册', file_name: 'IMG_1.jpg' },
    { source_path: 'zet-photo://original/p2', product_name: '相册', file_name: 'IMG_2.jpg' },
    { source_path: 'zet-photo://original/p3', product_name: '相册', file_name: 'IMG_3.jpg' },
  ]);
  assert.equal(exportItems(store, photos, 'preview')[0].source_path, '/cache/preview/IMG_2.jpg');
  // While the line is still being cached a chosen photo may have no preview
  // yet; it is named once even when it is in two products.
  assert.deepEqual(previewsMissing(store, photos), []);
  const caching = photos.map((photo) => (photo.photoId === 'p2' ? { ...photo, previewPath: '' } : photo));
  assert.deepEqual(previewsMissing(store, caching).map((photo) => photo.photoId), ['p2']);
  // A photo no longer in the order line is not exported.
  store.toggle('gone', 0);
  assert.equal(exportItems(store, photos, 'original').length, 4);

  const text = detailText({ ...line, orderId: 'export' }, store, photos, Date.UTC(2026, 0, 2, 3, 4));
  const lines = text.split('\n');
  assert.equal(lines[0], '订单 export · 订单行 L1 · 第 2 轮');
  assert.match(lines[1], /^导出时间 2026-01-0\d \d\d:\d\d$/);
  assert.deepEqual(lines.slice(2), ['', '商品1（1 张）', 'IMG_2.jpg', '', '相册（3 张）', 'IMG_1.jpg', 'IMG_2.jpg', 'IMG_3.jpg', '']);
});

test('local file URLs are written as convert_file_src writes them', async () => {
  const { localFileUrl } = await import('../../web/js/cached-photos.js');
  const cases = [
    ['/a', 'lum://local/%2Fa'],
    ['/Users/a/b c.jpg', 'lum://local/%2FUsers%2Fa%2Fb%20c%2Ejpg'],
    ['/缓存/照片-1_~.JPG', 'lum://local/%2F%E7%BC%93%E5%AD%98%2F%E7%85%A7%E7%89%87%2D1%5F%7E%2EJPG'],
    ['/a%2Fb?#', 'lum://local/%2Fa%252Fb%3F%23'],
  ];
  for (const [path, url] of cases) assert.equal(localFileUrl(path), url, path);
});

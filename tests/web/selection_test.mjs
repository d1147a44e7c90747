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

const { SelectionStore, countText, lineKey, productPresets, quotaValue, saveProductPresets } = await import('../../web/js/selection-store.js');
const { detailHeader, exportItems, exportSubfolderName, isDetailOf, previewsMissing } = await import('../../web/js/export-plan.js');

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

test('lines without products of their own take the studio presets, also ones saved later', () => {
  const presetLine = { ...line, orderId: 'presets' };
  const ownLine = { ...line, orderId: 'own' };
  const own = new SelectionStore(ownLine, assert.fail);
  own.rename(0, '精修');
  const before = new SelectionStore(presetLine, assert.fail);
  before.toggle('p1', 1); // picks alone do not make the names the line's own
  try {
    assert.ok(saveProductPresets({ names: ['相册', '摆台', ...Array(7).fill('')], quotas: [20, 0, 3, 0, 0, 0, 0, 0, 0] }));
    const cases = [
      ['a line with picks only', presetLine, ['相册', '摆台', '商品3'], [20, 0, 3]],
      ['a line never opened', { ...line, orderId: 'new' }, ['相册', '摆台', '商品3'], [20, 0, 3]],
      ['a line with its own names', ownLine, ['精修', '商品2', '商品3'], [0, 0, 0]],
    ];
    for (const [name, which, labels, quotas] of cases) {
      const store = new SelectionStore(which, assert.fail);
      assert.deepEqual([0, 1, 2].map((i) => store.label(i)), labels, name);
      assert.deepEqual(store.quotas.slice(0, 3), quotas, name);
    }
    assert.ok(new SelectionStore(presetLine, assert.fail).has('p1', 1));

    // Changing one product keeps the rest of the presets, as the line's own.
    const edited = new SelectionStore(presetLine, assert.fail);
    edited.setQuota(1, '4');
    saveProductPresets({ names: Array(9).fill('新'), quotas: Array(9).fill(0) });
    const reopened = new SelectionStore(presetLine, assert.fail);
    assert.deepEqual([reopened.label(0), reopened.label(1)], ['相册', '摆台']);
    assert.deepEqual(reopened.quotas.slice(0, 3), [20, 4, 3]);
  } finally {
    storage.delete('lum.productPresets');
  }
});

test('damaged presets are read as none', () => {
  for (const stored of ['{', 'null', JSON.stringify({ names: 'x', quotas: [-1, 'a', 2.7, null] })]) {
    storage.set('lum.productPresets', stored);
    const presets = productPresets();
    assert.deepEqual(presets.names, Array(9).fill(''), stored);
    assert.equal(presets.quotas.length, 9, stored);
    assert.ok(presets.quotas.every((quota) => Number.isInteger(quota) && quota >= 0), stored);
  }
  storage.delete('lum.productPresets');
  failWrites = true;
  try {
    assert.equal(saveProductPresets({ names: Array(9).fill(''), quotas: Array(9).fill(0) }), false);
  } finally {
    failWrites = false;
  }
});

test('a quota shows beside the count and tells when it is exceeded', () => {
  const values = [['3', 3], [' 12 ', 12], ['2.9', 2], ['', 0], ['0', 0], ['-4', 0], ['abc', 0]];
  for (const [typed, expected] of values) assert.equal(quotaValue(typed), expected, typed);
  assert.equal(countText(2, 0), '2');
  assert.equal(countText(5, 3), '5 / 3');

  const store = new SelectionStore({ ...line, orderId: 'quota' }, assert.fail);
  store.setQuota(0, 2);
  const over = [];
  for (const photoId of ['p1', 'p2', 'p3']) {
    store.toggle(photoId, 0);
    over.push(store.over(0));
  }
  assert.deepEqual(over, [false, false, true]);
  assert.equal(store.over(1), false, 'a product without a quota is never over');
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

  // An original's size from the cache index travels with it, for the room check.
  const sized = photos.map((photo) => ({ ...photo, fileSize: 2048 }));
  assert.equal(exportItems(store, sized, 'original')[0].file_size, 2048);
  assert.equal(exportItems(store, sized, 'preview')[0].file_size, undefined);

  const exported = { ...line, orderId: 'export' };
  const lines = detailHeader(exported, Date.UTC(2026, 0, 2, 3, 4)).split('\n');
  assert.equal(lines[0], '订单 export · 订单行 L1 · 第 2 轮');
  assert.match(lines[1], /^导出时间 2026-01-0\d \d\d:\d\d$/);
  assert.deepEqual(lines.slice(2), ['']);
});

test('an earlier export is recognised by its detail file and a new one gets a folder of its own', () => {
  const exported = { ...line, orderId: 'O/1' };
  const text = detailHeader({ ...exported, shootRound: 1 });
  assert.equal(isDetailOf(text, exported), true, 'any round of the line');
  assert.equal(isDetailOf(text, { ...exported, orderLineId: 'L10' }), false);
  assert.equal(isDetailOf('订单 O/1 · 订单行 L1', exported), false);
  const name = exportSubfolderName(exported, new Date(2026, 11, 18, 7, 5, 9).getTime());
  assert.equal(name, 'O_1_L1_20261218-070509');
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

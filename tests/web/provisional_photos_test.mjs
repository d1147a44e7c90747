// Culling while an order line is cached: its photos as the cache task's
// events bring them, before the cache index exists.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const { TaskBook } = await import('../../web/js/task-events.js');
const { ProvisionalPhotos, keptCursor, lineCacheTask, shownImage } = await import('../../web/js/provisional-photos.js');
const { localFileUrl } = await import('../../web/js/cached-photos.js');

const DIR = '/cache/7/O1_L1_1';

function task(changes = {}) {
  return {
    id: 'T1', taskType: 'cache', orderId: 'O1', orderLineId: 'L1', targetDir: DIR, totalCount: 4, successCount: 0,
    duplicateCount: 0, failCount: 0, taskStatus: 'running', message: '', remark: '', ...changes,
  };
}

// One file event as the host sends it: 'thumb' when the thumbnail has
// landed, 'both' when the preview has too.
function fileEvent(revision, index, taskStatus, paths = '', extra = {}) {
  const file = { index, photoId: `p${index}`, fileName: `IMG_${index}.jpg`, taskStatus, message: '', ...extra };
  if (paths) file.localThumbPath = `${DIR}/thumb/IMG_${index}.jpg`;
  if (paths === 'both') file.localPreviewPath = `${DIR}/preview/IMG_${index}.jpg`;
  return { ...task(), revision, file };
}

// The photos shown after `events`, through the page's copy of the task.
function shownAfter(events) {
  const book = new TaskBook();
  book.replace([]);
  const photos = new ProvisionalPhotos();
  for (const event of events) {
    book.apply(event);
    photos.update(book.get('T1').files);
  }
  return photos.list;
}

const ids = (photos) => photos.map((photo) => photo.photoId);

test('a photo shows once its thumbnail has landed, in line order, and leaves when it fails', () => {
  const cases = [
    ['started but nothing landed', [fileEvent(1, 0, 'running'), fileEvent(2, 1, 'running')], []],
    ['thumbnails landing out of order', [fileEvent(1, 2, 'running', 'thumb'), fileEvent(2, 0, 'running', 'thumb'), fileEvent(3, 3, 'running', 'thumb')], ['p0', 'p2', 'p3']],
    ['kept from the cache at once', [fileEvent(1, 3, 'duplicate', 'both'), fileEvent(2, 1, 'duplicate', 'both')], ['p1', 'p3']],
    ['failed after its thumbnail showed', [fileEvent(1, 0, 'running', 'thumb'), fileEvent(2, 1, 'running', 'thumb'), fileEvent(3, 0, 'failed', '', { message: '下载失败' })], ['p1']],
    ['failed before any image', [fileEvent(1, 1, 'failed', '', { message: '下载失败' }), fileEvent(2, 2, 'success', 'both')], ['p2']],
    ['an older event after the success changes nothing', [fileEvent(2, 0, 'success', 'both'), fileEvent(1, 0, 'running', 'thumb')], ['p0']],
    ['a failed photo retried into success', [fileEvent(1, 0, 'failed'), fileEvent(2, 0, 'success', 'both')], ['p0']],
  ];
  for (const [name, events, expected] of cases) assert.deepEqual(ids(shownAfter(events)), expected, name);
});

test('a preview that lands replaces only its own photo', () => {
  const book = new TaskBook();
  book.replace([]);
  const photos = new ProvisionalPhotos();
  book.apply(fileEvent(1, 0, 'running', 'thumb'));
  book.apply(fileEvent(2, 1, 'running', 'thumb'));
  assert.equal(photos.update(book.get('T1').files), true);
  const [first, second] = photos.list;
  assert.deepEqual(first, {
    position: 0, photoId: 'p0', fileName: 'IMG_0.jpg', thumbPath: `${DIR}/thumb/IMG_0.jpg`,
    thumbUrl: localFileUrl(`${DIR}/thumb/IMG_0.jpg`), previewPath: '', previewUrl: '', provisional: true,
  });
  assert.deepEqual(shownImage(first), { kind: 'thumb', url: first.thumbUrl });

  assert.equal(photos.update(book.get('T1').files), false, 'the same records again are no change');
  book.apply(fileEvent(3, 1, 'success', 'both'));
  const list = photos.list;
  assert.equal(photos.update(book.get('T1').files), true);
  assert.notEqual(photos.list, list, 'a new list, so that whoever shows it can tell');
  assert.equal(photos.list[0], first, 'the unchanged photo is the same object');
  assert.notEqual(photos.list[1], second);
  assert.deepEqual(shownImage(photos.list[1]), { kind: 'preview', url: localFileUrl(`${DIR}/preview/IMG_1.jpg`) });

  // The list fetched again has no paths: what the events told stays.
  book.replace([{ ...task(), files: [{ fileName: 'IMG_0.jpg', taskStatus: 'running' }, { fileName: 'IMG_1.jpg', taskStatus: 'success' }] }]);
  assert.equal(photos.update(book.get('T1').files), false);
  assert.deepEqual(ids(photos.list), ['p0', 'p1']);
  assert.equal(photos.list[1].previewPath, `${DIR}/preview/IMG_1.jpg`);
});

test('the viewer shows the preview when there is one, the thumbnail until then', () => {
  const cases = [
    ['provisional with a preview', { previewPath: '/p.jpg', previewUrl: 'lum://local/p', thumbUrl: 'lum://local/t' }, { kind: 'preview', url: 'lum://local/p' }],
    ['provisional before its preview', { previewPath: '', previewUrl: '', thumbUrl: 'lum://local/t' }, { kind: 'thumb', url: 'lum://local/t' }],
    ['indexed without a preview path', { previewPath: '', previewUrl: 'lum://local/', thumbUrl: 'lum://local/t' }, { kind: 'thumb', url: 'lum://local/t' }],
  ];
  for (const [name, photo, expected] of cases) assert.deepEqual(shownImage(photo), expected, name);
});

test('the cursor stays on its photo as the list changes under it', () => {
  const list = (...names) => names.map((photoId) => ({ photoId }));
  const cases = [
    ['a photo landed before it', list('a', 'c'), 1, list('a', 'b', 'c'), 2],
    ['read again from the index', list('a', 'b', 'c'), 2, list('a', 'b', 'c'), 2],
    ['its photo failed: the next takes its place', list('a', 'b', 'c'), 1, list('a', 'c'), 1],
    ['the last photo failed', list('a', 'b'), 1, list('a'), 0],
    ['nothing left', list('a'), 0, [], 0],
    ['nothing before', [], 0, list('a', 'b'), 0],
  ];
  for (const [name, before, cursor, after, expected] of cases) assert.equal(keptCursor(before, cursor, after), expected, name);
});

test('a running cache task is picked up only for the line whose folder it fills', () => {
  const line = { tenantId: '7', orderId: 'O1', orderLineId: 'L1', shootRound: 1 };
  const cases = [
    ['running', [task()], DIR, 'T1'],
    ['waiting', [task({ taskStatus: 'waiting' })], DIR, 'T1'],
    ['finished', [task({ taskStatus: 'success' })], DIR, null],
    ['another shoot round', [task({ targetDir: '/cache/7/O1_L1_2' })], DIR, null],
    ['an export of the line', [task({ taskType: 'export', targetDir: DIR })], DIR, null],
    ['another line', [task({ orderLineId: 'L2' })], DIR, null],
    ['the folder not known', [task()], '', null],
    ['the unfinished one among several', [task({ id: 'T2', taskStatus: 'failed' }), task({ id: 'T3' })], DIR, 'T3'],
  ];
  for (const [name, tasks, cacheDir, expected] of cases) {
    assert.equal(lineCacheTask(tasks, line, cacheDir)?.id ?? null, expected, name);
  }
});

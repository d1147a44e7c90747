// RAW+JPEG pairs: which files pair, and that the pair is one photo to the
// filters, the marks and their history, the quotas and the stacks, while an
// export writes both of its files.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const { filesOf, pairPhotos, pairedSignals } = await import('../../web/js/photo-pairs.js');
const { SelectionStore } = await import('../../web/js/selection-store.js');
const { MarkHistory } = await import('../../web/js/mark-history.js');
const { exportItems, previewsMissing } = await import('../../web/js/export-plan.js');
const { exportOutcome, splitByWritten } = await import('../../web/js/export-result.js');
const { filterCounts, viewedPhotos } = await import('../../web/js/photo-filter.js');
const { parseSignals } = await import('../../web/js/photo-signals.js');
const { keepOnlyChanges, stackPhotos } = await import('../../web/js/photo-stacks.js');

// Photos as the cache index lists them, each named after its file.
const filePhoto = (fileName, fileSize = 0) => ({
  photoId: fileName.toLowerCase(), fileName, fileSize, previewPath: `/cache/preview/${fileName}`,
});
// A listing as text: "IMG_1.jpg+IMG_1.dng" for a pair.
const shown = (list) => list.map((photo) => filesOf(photo).map((file) => file.fileName).join('+'));

let lines = 0;
const freshLine = () => ({ tenantId: '7', orderId: `P${(lines += 1)}`, orderLineId: 'L1', shootRound: 1 });

test('one RAW and one JPEG of a base name pair, in any case, where the first of them was', () => {
  const cases = [
    ['a Canon pair', ['IMG_0001.CR2', 'IMG_0001.JPG'], ['IMG_0001.JPG+IMG_0001.CR2']],
    ['case apart', ['img_0001.cr2', 'IMG_0001.jpeg'], ['IMG_0001.jpeg+img_0001.cr2']],
    ['the JPEG first, others between', ['B.jpg', 'C.jpg', 'B.NEF'], ['B.jpg+B.NEF', 'C.jpg']],
    ['two RAWs: no pair', ['A.CR2', 'A.NEF', 'A.JPG'], ['A.CR2', 'A.NEF', 'A.JPG']],
    ['two JPEGs: no pair', ['A.jpg', 'A.jpeg', 'A.dng'], ['A.jpg', 'A.jpeg', 'A.dng']],
    ['a RAW alone', ['A.dng', 'B.jpg'], ['A.dng', 'B.jpg']],
    ['not RAW: TIFF, HEIC, PNG', ['A.tif', 'A.jpg', 'B.heic', 'B.jpg', 'C.png', 'C.dng'],
      ['A.tif', 'A.jpg', 'B.heic', 'B.jpg', 'C.png', 'C.dng']],
    ['other files of the base name stay apart', ['A.png', 'A.dng', 'A.jpg'], ['A.png', 'A.jpg+A.dng']],
    ['the whole base name counts', ['IMG_1.jpg', 'IMG_10.dng', 'a.b.jpg', 'a.b.arw', 'a.arw'],
      ['IMG_1.jpg', 'IMG_10.dng', 'a.b.jpg+a.b.arw', 'a.arw']],
  ];
  for (const [name, files, expected] of cases) {
    const { photos, aliases } = pairPhotos(files.map((file) => filePhoto(file)));
    assert.deepEqual(shown(photos), expected, name);
    const paired = photos.filter((p) => p.raw);
    assert.deepEqual([...aliases], paired.map((p) => [p.raw.photoId, p.photoId]), name);
  }
});

test('a pair stays the same object while its files do, so the viewer reloads only what changed', () => {
  const [jpeg, raw, other] = ['A.jpg', 'A.dng', 'B.jpg'].map((file) => filePhoto(file));
  const first = pairPhotos([jpeg, raw, other]).photos;
  assert.equal(pairPhotos([raw, jpeg, other]).photos[0], first[0]);
  const arrived = { ...raw, previewPath: '/cache/preview/A.dng (new)' };
  assert.notEqual(pairPhotos([jpeg, arrived]).photos[0], first[0]);
  assert.equal(pairPhotos([jpeg, arrived]).photos[0].raw, arrived);
});

// The line of every case below: a pair and two photos of their own.
const files = [filePhoto('IMG_1.jpg', 100), filePhoto('IMG_1.CR2', 2000), filePhoto('IMG_2.jpg', 110), filePhoto('IMG_3.jpg', 120)];
const { photos, aliases } = pairPhotos(files);
const pair = photos[0];
const rawId = pair.raw.photoId;

function pairedStore(line = freshLine()) {
  const store = new SelectionStore(line, assert.fail);
  store.setPairs(aliases);
  return store;
}

// What the filters ask of a photo's marks (no signals here).
const marksIn = (store) => ({ productsOf: (id) => store.productsOf(id), isPicked: (id) => store.isPicked(id), signalsOf: () => undefined });

test('a mark on a pair is one mark: by either file, counted once, undone whole', () => {
  const store = pairedStore();
  const history = new MarkHistory();
  store.setQuota(0, 1);
  const steps = [
    ['1 on the pair', () => history.mark(store, pair.photoId, { kind: 'product', product: 0 }), [0], '', 1],
    ['2 by the RAW\'s id', () => history.mark(store, rawId, { kind: 'product', product: 1 }), [0, 1], '', 1],
    ['P', () => history.mark(store, pair.photoId, { kind: 'pick' }), [0, 1], 'pick', 1],
    ['X takes it out of its products', () => history.mark(store, rawId, { kind: 'reject' }), [], 'reject', 0],
    ['undo', () => history.undo(store), [0, 1], 'pick', 1],
    ['0 clears', () => history.mark(store, pair.photoId, { kind: 'clear' }), [], '', 0],
    ['undo', () => history.undo(store), [0, 1], 'pick', 1],
    ['redo', () => history.redo(store), [], '', 0],
    ['undo', () => history.undo(store), [0, 1], 'pick', 1],
  ];
  for (const [name, act, products, verdict, count] of steps) {
    act();
    for (const id of [pair.photoId, rawId]) assert.deepEqual(store.marksOf(id), { products, verdict }, `${name}: ${id}`);
    assert.equal(store.count(0), count, `${name}: the pair counts once`);
    assert.equal(store.selectedCount(), count, name);
  }
  store.toggle(photos[1].photoId, 0);
  assert.deepEqual(store.overQuota().map(({ count, quota }) => `${count}/${quota}`), ['2/1'], 'the quota counts the pair once');
  const counts = filterCounts(photos, '', marksIn(store), 9);
  assert.deepEqual([counts.all, counts.marked, counts.unmarked, counts.products[0]], [3, 2, 1, 2]);
});

test('a selection saved before the pair was known still loads: the RAW\'s marks join the pair\'s', () => {
  const marks = (products, verdict = '') => ({ products, verdict });
  const cases = [
    ['the RAW alone was marked', marks([]), marks([2], 'pick'), marks([2], 'pick')],
    ['both in products', marks([0]), marks([0, 3]), marks([0, 3])],
    ['the JPEG\'s verdict first', marks([], 'pick'), marks([], 'reject'), marks([], 'pick')],
    ['a reject yields to products', marks([], 'reject'), marks([1]), marks([1])],
    ['nothing on the RAW', marks([4]), undefined, marks([4])],
  ];
  for (const [name, jpegMarks, rawMarks, expected] of cases) {
    const line = freshLine();
    const saved = new SelectionStore(line, assert.fail);
    saved.setMarks(pair.photoId, jpegMarks);
    if (rawMarks) saved.setMarks(rawId, rawMarks);
    const store = pairedStore(line);
    assert.deepEqual(store.marksOf(pair.photoId), expected, name);
    const record = JSON.parse(storage.get(store.key));
    assert.ok(!(rawId in record.picks) && !(rawId in record.verdicts), `${name}: saved under the pair`);
    assert.deepEqual(new SelectionStore(line, assert.fail).marksOf(pair.photoId), expected, `${name}: read again`);
  }
});

test('an export writes both of a pair\'s originals, each by its own name, and one preview', () => {
  const store = pairedStore();
  store.rename(0, '精修');
  store.toggle(rawId, 0);
  store.toggle(photos[1].photoId, 0);
  store.toggle(pair.photoId, 1);
  const item = (name, product, size) => ({
    source_path: `zet-photo://original/${name.toLowerCase()}`, product_name: product, file_name: name, file_size: size,
  });
  assert.deepEqual(exportItems(store, photos, 'original'), [
    item('IMG_1.jpg', '精修', 100), item('IMG_1.CR2', '精修', 2000), item('IMG_2.jpg', '精修', 110),
    item('IMG_1.jpg', '商品2', 100), item('IMG_1.CR2', '商品2', 2000),
  ]);
  assert.deepEqual(exportItems(store, photos, 'preview').map((i) => `${i.product_name}/${i.file_name} ${i.source_path}`), [
    '精修/IMG_1.jpg /cache/preview/IMG_1.jpg', '精修/IMG_2.jpg /cache/preview/IMG_2.jpg', '商品2/IMG_1.jpg /cache/preview/IMG_1.jpg',
  ]);
  const arriving = pairPhotos([{ ...files[0], previewPath: '' }, files[1]]).photos;
  assert.deepEqual(previewsMissing(store, arriving).map((p) => p.fileName), ['IMG_1.jpg'], 'a pair waits for its JPEG\'s preview');
});

test('a pair\'s RAW that fails is a file not exported, and a retry sends it alone', () => {
  const store = pairedStore();
  store.toggle(pair.photoId, 0);
  const items = exportItems(store, photos, 'original');
  const record = (name, taskStatus, message = '') => ({
    fileName: name, sourcePath: `zet-photo://original/${name}`, storagePath: `/out/商品1/${name}`, taskStatus, message,
  });
  const task = {
    taskStatus: 'partial_success', message: '', targetDir: '/out',
    files: [record('IMG_1.jpg', 'success'), record('IMG_1.CR2', 'failed', 'HTTP 404'),
      { ...record('选片详情.txt', 'success'), sourcePath: '', storagePath: '/out/选片详情.txt' }],
  };
  const outcome = exportOutcome(task, { targetDir: '/out', photoCount: items.length });
  assert.equal(outcome.tone, 'partial');
  assert.equal(outcome.title, '部分导出：已导出 1 张，1 个文件没有导出');
  assert.deepEqual(outcome.failed.map((f) => f.name), ['商品1/IMG_1.CR2']);
  assert.deepEqual(splitByWritten(task, items).missing.map((i) => i.file_name), ['IMG_1.CR2']);
});

test('the search finds a pair by either name; the sort and the walk see it once', () => {
  const marks = marksIn(pairedStore());
  const view = (search, sort = 'line') => shown(viewedPhotos(photos, { filter: 'all', search, sort }, marks));
  assert.deepEqual(view('cr2'), ['IMG_1.jpg+IMG_1.CR2']);
  assert.deepEqual(view('IMG_1'), ['IMG_1.jpg+IMG_1.CR2']);
  assert.deepEqual(view('', 'name'), ['IMG_1.jpg+IMG_1.CR2', 'IMG_2.jpg', 'IMG_3.jpg']);
  assert.equal(filterCounts(photos, 'cr2', marks, 9).all, 1);
});

test('the two files of a pair are no burst; a burst holding a pair keeps it as one frame', () => {
  const signals = parseSignals(JSON.stringify({
    version: 1,
    photos: files.map((file) => ({ photoId: file.photoId, edgeSteepness: 0.9 })),
    groups: [{ kind: 'burst', photoIds: [rawId, pair.photoId] }, { kind: 'burst', photoIds: ['img_2.jpg', 'img_3.jpg'] }],
  }));
  const paired = pairedSignals(signals, aliases);
  assert.equal(paired.groupOf.get(pair.photoId), undefined, 'the pair alone is no group');
  assert.deepEqual(stackPhotos(photos, paired.groupOf, new Set()).tiles.map((p) => p.photoId), [pair.photoId, 'img_2.jpg']);
  assert.equal(pairedSignals(signals, new Map()), signals, 'no pairs, nothing to change');

  const burst = parseSignals(JSON.stringify({
    version: 1,
    photos: files.map((file) => ({ photoId: file.photoId })),
    groups: [{ kind: 'burst', photoIds: [rawId, pair.photoId, 'img_2.jpg'] }],
  }));
  const group = pairedSignals(burst, aliases).groupOf.get(pair.photoId);
  assert.deepEqual(group, { id: pair.photoId, kind: 'burst', photoIds: [pair.photoId, 'img_2.jpg'] });
  const store = pairedStore();
  store.toggle('img_2.jpg', 3);
  const history = new MarkHistory();
  history.setMarks(store, pair.photoId, keepOnlyChanges(group, pair.photoId, (id) => store.marksOf(id), 0));
  assert.deepEqual(store.marksOf(rawId), { products: [3], verdict: '' }, 'K on the pair keeps it, both files');
  assert.deepEqual(store.marksOf('img_2.jpg'), { products: [], verdict: '' });
});

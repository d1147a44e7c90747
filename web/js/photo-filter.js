import { filesOf } from './photo-pairs.js';

// Which of a line's photos the grid and the viewer walk, and in what order:
// a filter by marks or by quality signal, a search by file name, and a
// sort. `marks` answers about each photo: productsOf(photoId) -> product
// indexes, isPicked(photoId), signalsOf(photoId) -> its signals or
// undefined.

// Selected: in a product, or picked (选用). 未选 is all the rest, rejects
// included, so that 已选 and 未选 make up 全部.
function isSelected(photo, marks) {
  return marks.productsOf(photo.photoId).length > 0 || marks.isPicked(photo.photoId);
}

export const FILTERS = {
  all: { label: '全部', test: () => true },
  unmarked: { label: '未选', test: (photo, marks) => !isSelected(photo, marks) },
  marked: { label: '已选', test: isSelected },
  soft: { label: '可能模糊', test: (photo, marks) => Boolean(marks.signalsOf(photo.photoId)?.soft) },
  exposure: { label: '曝光问题', test: (photo, marks) => Boolean(marks.signalsOf(photo.photoId)?.exposure) },
};

// The filter of product `index` (0-8).
export function productFilter(index) {
  return `product-${index + 1}`;
}

function filterTest(filter) {
  const product = /^product-([1-9])$/.exec(filter);
  if (product) {
    const index = Number(product[1]) - 1;
    return (photo, marks) => marks.productsOf(photo.photoId).includes(index);
  }
  return (FILTERS[filter] || FILTERS.all).test;
}

// A RAW+JPEG pair (photo-pairs.js) is found by either file's name.
function matchesSearch(photo, search) {
  const wanted = search.trim().toLowerCase();
  return !wanted || filesOf(photo).some((file) => file.fileName.toLowerCase().includes(wanted));
}

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Unknown (null) after every value known.
const unknownLast = (compare) => (x, y) => {
  if (x === null || y === null) return (x === null) - (y === null);
  return compare(x, y);
};

// Each reads a key of a photo once and compares two keys; a tie keeps the
// line's order (the sort is stable). Photos without the signal a sort needs
// go after those with. The line's own order needs no sort.
export const SORTS = {
  line: { label: '原始顺序' },
  name: { label: '文件名', key: (photo) => photo.fileName, compare: byName.compare },
  time: {
    label: '拍摄时间',
    key: (photo, marks) => marks.signalsOf(photo.photoId)?.captureTime || null,
    compare: unknownLast((x, y) => (x < y ? -1 : Number(x > y))),
  },
  sharpness: {
    label: '清晰度',
    key: (photo, marks) => {
      const signals = marks.signalsOf(photo.photoId);
      return typeof signals?.sharpness === 'number' ? signals : null;
    },
    compare: unknownLast((x, y) => y.sharpness - x.sharpness || y.detail - x.detail),
  },
};

// The photos of `photos` (in line order) that `view` ({ filter, search,
// sort }) shows, in its order.
export function viewedPhotos(photos, view, marks) {
  const test = filterTest(view.filter);
  const shown = photos.filter((photo) => matchesSearch(photo, view.search) && test(photo, marks));
  const { key, compare } = SORTS[view.sort] || SORTS.line;
  if (!key) return shown;
  const keyed = shown.map((photo) => ({ photo, key: key(photo, marks) }));
  keyed.sort((a, b) => compare(a.key, b.key));
  return keyed.map(({ photo }) => photo);
}

// How many photos each filter would show with the search as it is:
// { all, unmarked, marked, soft, exposure, products: [9 counts] }.
export function filterCounts(photos, search, marks, productCount) {
  const counts = { products: Array(productCount).fill(0) };
  for (const key of Object.keys(FILTERS)) counts[key] = 0;
  for (const photo of photos) {
    if (!matchesSearch(photo, search)) continue;
    for (const [key, { test }] of Object.entries(FILTERS)) if (test(photo, marks)) counts[key] += 1;
    for (const index of marks.productsOf(photo.photoId)) if (index < productCount) counts.products[index] += 1;
  }
  return counts;
}

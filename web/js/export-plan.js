import { formatTime } from './dom.js';
import { filesOf } from './photo-pairs.js';
import { PRODUCT_COUNT } from './selection-store.js';

// The file beside the exported photos that says what was chosen.
export const DETAIL_FILE = '选片详情.txt';

// The files a chosen photo exports: a RAW+JPEG pair's two originals, each
// under its own name; of the cached previews only the JPEG's, since the
// RAW's preview is that picture again as a JPEG, not the RAW.
function exportedFiles(photo, source) {
  return source === 'original' ? filesOf(photo) : [photo];
}

// The export items of a selection: one per file and product, in product
// order; originals come from the photo server, previews from the cache.
// An original's size, when the cache knows it, lets the host check for room.
export function exportItems(store, photos, source) {
  const items = [];
  for (let product = 0; product < PRODUCT_COUNT; product += 1) {
    for (const photo of store.photosIn(product, photos)) {
      for (const file of exportedFiles(photo, source)) {
        const item = {
          source_path: source === 'preview' ? file.previewPath : `zet-photo://original/${file.photoId}`,
          product_name: store.label(product),
          file_name: file.fileName,
        };
        if (source === 'original' && file.fileSize > 0) item.file_size = file.fileSize;
        items.push(item);
      }
    }
  }
  return items;
}

// The chosen photos whose cached preview has not landed yet (while the line
// is still being cached): exporting previews must wait for them.
export function previewsMissing(store, photos) {
  const missing = new Map();
  for (let product = 0; product < PRODUCT_COUNT; product += 1) {
    for (const photo of store.photosIn(product, photos)) if (!photo.previewPath) missing.set(photo.photoId, photo);
  }
  return [...missing.values()];
}

function lineHeading(line) {
  return `订单 ${line.orderId} · 订单行 ${line.orderLineId}`;
}

// The head of the selection-detail file; the host writes the photos it
// exported below it, and those it could not, with why.
export function detailHeader(line, now = Date.now()) {
  return `${lineHeading(line)} · 第 ${line.shootRound} 轮\n导出时间 ${formatTime(now)}\n`;
}

// Whether a detail file's text is that of an export of `line` (any round).
export function isDetailOf(text, line) {
  return String(text).startsWith(`${lineHeading(line)} · `);
}

// A folder name of its own for exporting `line` again at `now`, so that an
// earlier export beside it stays as it was.
export function exportSubfolderName(line, now = Date.now()) {
  const time = new Date(now);
  const two = (n) => String(n).padStart(2, '0');
  const stamp = `${time.getFullYear()}${two(time.getMonth() + 1)}${two(time.getDate())}-${two(time.getHours())}${two(time.getMinutes())}${two(time.getSeconds())}`;
  const safe = (text) => String(text).replace(/[/\\\0:*?"<>|]/g, '_').trim() || '_';
  return `${safe(line.orderId)}_${safe(line.orderLineId)}_${stamp}`;
}

import { formatTime } from './dom.js';
import { PRODUCT_COUNT } from './selection-store.js';

// The export items of a selection: one per photo and product, in product
// order; originals come from the photo server, previews from the cache.
export function exportItems(store, photos, source) {
  const items = [];
  for (let product = 0; product < PRODUCT_COUNT; product += 1) {
    for (const photo of store.photosIn(product, photos)) {
      items.push({
        source_path: source === 'preview' ? photo.previewPath : `zet-photo://original/${photo.photoId}`,
        product_name: store.label(product),
        file_name: photo.fileName,
      });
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

// The selection-detail text written beside the exported photos.
export function detailText(line, store, photos, now = Date.now()) {
  const lines = [
    `订单 ${line.orderId} · 订单行 ${line.orderLineId} · 第 ${line.shootRound} 轮`,
    `导出时间 ${formatTime(now)}`,
  ];
  for (let product = 0; product < PRODUCT_COUNT; product += 1) {
    const chosen = store.photosIn(product, photos);
    if (!chosen.length) continue;
    lines.push('', `${store.label(product)}（${chosen.length} 张）`, ...chosen.map((photo) => photo.fileName));
  }
  return `${lines.join('\n')}\n`;
}

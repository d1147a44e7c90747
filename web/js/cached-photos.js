import { call } from './host.js';

// An order line as the cache methods take it.
export function orderPayload(line) {
  return { orderId: line.orderId, orderLineId: line.orderLineId, shootRound: line.shootRound };
}

// The photos cached for `line`, in the server's order, read from the order
// line's index file (cache-index.json); [] when nothing is cached.
export async function loadCachedPhotos(line) {
  const [entry] = await call('check_local_cache_status', { payload: { tenantId: line.tenantId, orders: [orderPayload(line)] } });
  if (!entry || !entry.hasCache) return { cacheDir: entry ? entry.cacheDir : '', photos: [] };
  const url = await call('convert_file_src', { path: `${entry.cacheDir}/cache-index.json` });
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`读取缓存索引失败：HTTP ${response.status}`);
  const index = await response.json();
  const photos = (Array.isArray(index.photos) ? index.photos : [])
    .filter((photo) => photo && typeof photo.photoId === 'string')
    .map((photo, position) => ({
      position,
      photoId: photo.photoId,
      fileName: String(photo.fileName || photo.photoId),
      thumbPath: String(photo.localThumbPath || ''),
      previewPath: String(photo.localPreviewPath || ''),
    }));
  return { cacheDir: entry.cacheDir, photos };
}

// lum://local URLs of cached images, asked of the host once per file.
export class LocalUrls {
  constructor() {
    this.urls = new Map();
  }

  get(path) {
    let url = this.urls.get(path);
    if (!url) {
      url = call('convert_file_src', { path });
      this.urls.set(path, url);
      url.catch(() => this.urls.delete(path));
    }
    return url;
  }
}

// Why a cached image does not show: the host's own word on it (the file was
// removed, the cache is incomplete...).
export async function cachedImageProblem(line, photo, kind) {
  try {
    await call('read_photo_cache_image_path', {
      payload: { tenantId: line.tenantId, ...orderPayload(line), photoId: photo.photoId, kind },
    });
    return '无法显示这张照片';
  } catch (error) {
    return error.message || String(error);
  }
}

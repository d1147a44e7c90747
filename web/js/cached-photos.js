import { call } from './host.js';
import { percentEncodePath } from './path-encoding.js';

// An order line as the cache methods take it.
export function orderPayload(line) {
  return { orderId: line.orderId, orderLineId: line.orderLineId, shootRound: line.shootRound };
}

// The photos cached for `line`, in the server's order, read from the order
// line's index file (cache-index.json); [] when nothing is cached.
export async function loadCachedPhotos(line) {
  const [entry] = await call('check_local_cache_status', { payload: { tenantId: line.tenantId, orders: [orderPayload(line)] } });
  if (!entry || !entry.hasCache) return { cacheDir: entry ? entry.cacheDir : '', photos: [] };
  const response = await fetch(localFileUrl(`${entry.cacheDir}/cache-index.json`), { cache: 'no-store' });
  if (!response.ok) throw new Error(`读取缓存索引失败：HTTP ${response.status}`);
  return { cacheDir: entry.cacheDir, photos: photosFromIndex(await response.json()) };
}

// The photos of a parsed cache-index.json, as the host writes it (its
// photos' photoId, fileName, localThumbPath and localPreviewPath): a test
// feeds this an index the host wrote.
export function photosFromIndex(index) {
  return (Array.isArray(index && index.photos) ? index.photos : [])
    .filter((photo) => photo && typeof photo.photoId === 'string')
    .map((photo, position) => ({
      position,
      photoId: photo.photoId,
      fileName: String(photo.fileName || photo.photoId),
      thumbUrl: localFileUrl(String(photo.localThumbPath || '')),
      previewPath: String(photo.localPreviewPath || ''),
      previewUrl: localFileUrl(String(photo.localPreviewPath || '')),
      fileSize: Number(photo.fileSize) > 0 ? Number(photo.fileSize) : 0,
    }));
}

// The lum://local URL of a local file, exactly as convert_file_src writes
// it: every byte of the UTF-8 path that is not an ASCII letter or digit as
// %XX. Made here because a grid of thousands of photos would otherwise wait
// on a bridge call per thumbnail; the scheme still checks every path.
const ALNUM = /[A-Za-z0-9]/;

export function localFileUrl(path) {
  return `lum://local/${percentEncodePath(path, ALNUM)}`;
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

// The local path of the photo's original, which the host fetches from the
// photo server `access` ({ serverUrl, serverToken }) into the line's cache,
// or finds there.
export function fetchOriginal(line, photoId, access) {
  return call('fetch_photo_original', {
    payload: { tenantId: line.tenantId, ...orderPayload(line), photoId, ...access },
  });
}

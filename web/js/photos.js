// Which files are photos, and how the page shows each kind.

// Formats the web view decodes itself: shown from their lum://local URL.
const BROWSER_FORMATS = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'avif']);
// Camera RAW, which the host reads through LibRaw.
const RAW_FORMATS = new Set([
  '3fr', 'arw', 'cr2', 'cr3', 'crw', 'dng', 'erf', 'iiq', 'kdc', 'mef', 'mos', 'mrw', 'nef',
  'nrw', 'orf', 'pef', 'raf', 'raw', 'rw2', 'rwl', 'sr2', 'srf', 'srw', 'x3f',
]);
// Camera RAW and other formats the web view cannot show: the host makes a
// JPEG preview of them.
const PREVIEW_FORMATS = new Set([...RAW_FORMATS, 'heic', 'heif', 'tif', 'tiff']);
const JPEG_FORMATS = new Set(['jpg', 'jpeg']);

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function isCameraRaw(name) {
  return RAW_FORMATS.has(extensionOf(name));
}

export function isJpeg(name) {
  return JPEG_FORMATS.has(extensionOf(name));
}

// 'browser', 'preview', or null for a file that is not a photo.
export function photoKind(name) {
  const extension = extensionOf(name);
  if (BROWSER_FORMATS.has(extension)) return 'browser';
  if (PREVIEW_FORMATS.has(extension)) return 'preview';
  return null;
}

export function formatSize(bytes) {
  if (typeof bytes !== 'number') return '';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? value : value.toFixed(1)} ${units[unit]}`;
}

// The folders and photos of a listing, and how many other files it holds.
export function sortListing(entries) {
  const folders = entries.filter((entry) => entry.is_dir && !entry.name.startsWith('.'));
  const photos = [];
  let others = 0;
  for (const entry of entries) {
    if (entry.is_dir) continue;
    const kind = photoKind(entry.name);
    if (kind) photos.push({ ...entry, kind });
    else others += 1;
  }
  return { folders, photos, others };
}

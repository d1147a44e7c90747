// A photo's capture details as the viewer shows them: the host reads them
// from the file's header (`read_photo_details`), from the cached preview
// until the original is on disk, then from the original. Photo servers
// often strip a preview's EXIF, so a preview may say nothing of the shot.

// The parts of the details line, in the order a photographer reads them:
// time, camera, lens, shutter, aperture, ISO, then the size. A preview's
// size is not the photo's and is left out; a preview that carries nothing
// of the shot says where the details will come from.
export function detailsParts(details, fromOriginal) {
  if (!details) return [];
  const parts = [];
  if (details.captureTime) parts.push(details.captureTime.replace('T', ' '));
  for (const field of ['camera', 'lens', 'shutter', 'aperture']) if (details[field]) parts.push(details[field]);
  if (details.iso) parts.push(`ISO ${details.iso}`);
  if (fromOriginal && details.width && details.height) parts.push(`${details.width} × ${details.height}`);
  if (!parts.length && !fromOriginal) parts.push('预览图不含拍摄信息，取原图（Z 两次）后显示');
  return parts;
}

// Each photo's details read once per file: a read under way or done is
// shared, a failed one is forgotten so that the next look tries again. A
// photo's newer file (its original, once fetched) replaces the older one's.
// read(path) -> Promise<details>.
export class DetailsCache {
  constructor(read) {
    this.read = read;
    this.byPhoto = new Map(); // photoId -> { path, promise }
  }

  get(photoId, path) {
    const known = this.byPhoto.get(photoId);
    if (known && known.path === path) return known.promise;
    const promise = Promise.resolve().then(() => this.read(path));
    this.byPhoto.set(photoId, { path, promise });
    promise.catch(() => {
      if (this.byPhoto.get(photoId)?.promise === promise) this.byPhoto.delete(photoId);
    });
    return promise;
  }

  clear() {
    this.byPhoto.clear();
  }
}

import { localFileUrl } from './cached-photos.js';
import { isUnfinished } from './task-events.js';

// An order line's photos while its cache task runs, made from the task's
// file records: the cache index is written only when the task ends, and
// the person culls before that.

function text(value) {
  return typeof value === 'string' ? value : '';
}

// The photo as the grid and the viewer take it, with the same members as a
// photo read from the cache index.
function linePhoto(index, photoId, fileName, thumbPath, previewPath) {
  return {
    position: index,
    photoId,
    fileName: fileName || photoId,
    thumbPath,
    thumbUrl: localFileUrl(thumbPath),
    previewPath,
    previewUrl: previewPath ? localFileUrl(previewPath) : '',
    provisional: true,
  };
}

// The photos whose thumbnail has landed, in line order (the file index).
// A photo that failed is left out, even when its thumbnail was shown. A
// record without paths (a fetched list has none) takes nothing away: what
// the events told is kept.
export class ProvisionalPhotos {
  constructor() {
    this.byIndex = new Map();
    this.list = [];
    // The record each index was last read from. The page replaces a record
    // when its file changes and never alters one, so a record seen before
    // is passed over: a frame of a running task reads only what its events
    // brought, not the whole line again.
    this.read = [];
  }

  // Takes the task's files, sparse and by index, as the page has them;
  // answers whether the list changed. A photo's object changes only with
  // its record, so the grid and the viewer can tell what changed by it.
  update(files) {
    let changed = false;
    files.forEach((file, index) => {
      if (this.read[index] === file) return;
      this.read[index] = file;
      if (!file || typeof file !== 'object') return;
      const before = this.byIndex.get(index);
      if (file.taskStatus === 'failed') {
        if (before) {
          this.byIndex.delete(index);
          changed = true;
        }
        return;
      }
      const photoId = text(file.photoId);
      const thumbPath = text(file.localThumbPath);
      if (!photoId || !thumbPath) return;
      const previewPath = text(file.localPreviewPath);
      const fileName = text(file.fileName);
      if (before && before.photoId === photoId && before.thumbPath === thumbPath && before.previewPath === previewPath
        && before.fileName === (fileName || photoId)) return;
      this.byIndex.set(index, linePhoto(index, photoId, fileName, thumbPath, previewPath));
      changed = true;
    });
    if (changed) this.list = [...this.byIndex.keys()].sort((a, b) => a - b).map((index) => this.byIndex.get(index));
    return changed;
  }
}

// The image the viewer shows of a photo: its preview once it exists, its
// thumbnail until then.
export function shownImage(photo) {
  return photo.previewPath ? { kind: 'preview', url: photo.previewUrl } : { kind: 'thumb', url: photo.thumbUrl };
}

// Where the cursor goes when the list changes under it: to the same photo,
// or, when that one left, to the photo now in its place.
export function keptCursor(before, cursor, after) {
  if (!after.length) return 0;
  const photo = before[cursor];
  const found = photo ? after.findIndex((other) => other.photoId === photo.photoId) : -1;
  return found >= 0 ? found : Math.max(0, Math.min(cursor, after.length - 1));
}

// The unfinished cache task filling `line`'s folder (`cacheDir`, as
// check_local_cache_status answers it), if any. The folder tells the
// tenant and the shoot round apart, which the task's ids do not.
export function lineCacheTask(tasks, line, cacheDir) {
  if (!line || !cacheDir) return null;
  return tasks.find((task) => task.taskType === 'cache' && isUnfinished(task) && task.orderId === line.orderId
    && task.orderLineId === line.orderLineId && task.targetDir === cacheDir) || null;
}

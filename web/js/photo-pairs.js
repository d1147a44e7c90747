import { groupIndex } from './photo-signals.js';
import { isCameraRaw, isJpeg } from './photos.js';

// A camera shooting RAW+JPEG writes two files of one picture under the same
// base name (IMG_0001.CR2 and IMG_0001.JPG). The customer chooses the
// picture, so the page shows, counts and marks the pair as one photo: the
// JPEG's, which the engine can show, carrying the RAW as `raw`. An export
// writes both files (export-plan.js).

function baseName(fileName) {
  const dot = fileName.lastIndexOf('.');
  return (dot > 0 ? fileName.slice(0, dot) : fileName).toLowerCase();
}

// The same two photo objects make the same pair object, so the grid and the
// viewer see a pair change only when one of its files does.
const made = new WeakMap(); // JPEG photo -> { raw, pair }

function pairOf(jpeg, raw) {
  const known = made.get(jpeg);
  if (known && known.raw === raw) return known.pair;
  const pair = { ...jpeg, raw };
  made.set(jpeg, { raw, pair });
  return pair;
}

// The RAW and the JPEG of each base name that has exactly one of each; two
// RAWs, two JPEGs or a RAW alone make no pair.
function membersByBase(photos) {
  const byBase = new Map(); // base name -> { raws, jpegs }
  for (const photo of photos) {
    const kind = isCameraRaw(photo.fileName) ? 'raws' : isJpeg(photo.fileName) ? 'jpegs' : '';
    if (!kind) continue;
    const base = baseName(photo.fileName);
    if (!byBase.has(base)) byBase.set(base, { raws: [], jpegs: [] });
    byBase.get(base)[kind].push(photo);
  }
  const pairs = new Map(); // member photo -> { raw, jpeg }
  for (const { raws, jpegs } of byBase.values()) {
    if (raws.length !== 1 || jpegs.length !== 1) continue;
    const members = { raw: raws[0], jpeg: jpegs[0] };
    pairs.set(members.raw, members).set(members.jpeg, members);
  }
  return pairs;
}

// The line's photos (in line order) with each pair as one photo, where
// the first of its two files was; and `aliases`: each paired RAW's photoId
// -> its pair's (the JPEG's), under which the pair's marks are kept.
export function pairPhotos(photos) {
  const pairs = membersByBase(photos);
  const shown = [];
  const aliases = new Map();
  const placed = new Set();
  for (const photo of photos) {
    const members = pairs.get(photo);
    if (!members) {
      shown.push(photo);
    } else if (!placed.has(members)) {
      placed.add(members);
      shown.push(pairOf(members.jpeg, members.raw));
      aliases.set(members.raw.photoId, members.jpeg.photoId);
    }
  }
  return { photos: shown, aliases };
}

// The quality signals (photo-signals.js) with each group speaking of a pair
// by the pair's photoId: the two files of one picture are no burst, and a
// group left with fewer than two photos is none.
export function pairedSignals(signals, aliases) {
  if (!aliases.size) return signals;
  const groups = [...new Set(signals.groupOf.values())]
    .map(({ kind, photoIds }) => ({ kind, photoIds: photoIds.map((id) => aliases.get(id) || id) }));
  return { byId: signals.byId, groupOf: groupIndex(groups) };
}

// The files a photo stands for: the photo itself, or a pair's JPEG and RAW.
export function filesOf(photo) {
  return photo.raw ? [photo, photo.raw] : [photo];
}

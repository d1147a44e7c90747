import { readTextFile } from './host.js';

// The quality signals the host writes beside a cached line's index
// (signals.json): per photo how sharp it is, whether it looks soft, an
// exposure problem and the capture time, and the groups of frames taken of
// one moment. They are hints for the person: a filter, a sort, a stack,
// never a mark of their own.

// byId: photoId -> { sharpness, detail, soft, exposure, captureTime };
// groupOf: photoId -> { id, kind, photoIds }.
export const NO_SIGNALS = Object.freeze({ byId: new Map(), groupOf: new Map() });

const EXPOSURES = new Set(['over', 'under']);
const GROUP_KINDS = new Set(['burst', 'bracket']);
// "YYYY-MM-DDTHH:MM:SS", which sorts as text in time order.
const CAPTURE_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/;

function finite(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function photoSignals(photo) {
  return {
    // Edge steepness (0..1) decides softness whatever the contrast; the
    // Laplacian's best tile only breaks its ties.
    sharpness: finite(photo.edgeSteepness),
    detail: finite(photo.sharpnessBest) ?? 0,
    soft: photo.soft === true,
    exposure: EXPOSURES.has(photo.exposure) ? photo.exposure : '',
    captureTime: typeof photo.captureTime === 'string' && CAPTURE_TIME.test(photo.captureTime) ? photo.captureTime : '',
  };
}

// The signals of the file's text; NO_SIGNALS for a file that is damaged or
// of another version. A group keeps only the photos the file describes, and
// a photo belongs to one group at most; a group is known by its first
// photo, which stays when the file is read again.
export function parseSignals(text) {
  let root;
  try {
    root = JSON.parse(text);
  } catch {
    return NO_SIGNALS;
  }
  if (!root || root.version !== 1 || !Array.isArray(root.photos)) return NO_SIGNALS;
  const byId = new Map();
  for (const photo of root.photos) {
    if (photo && typeof photo.photoId === 'string' && photo.photoId) byId.set(photo.photoId, photoSignals(photo));
  }
  const groups = (Array.isArray(root.groups) ? root.groups : [])
    .filter((group) => group && GROUP_KINDS.has(group.kind) && Array.isArray(group.photoIds));
  return { byId, groupOf: groupIndex(groups, (id) => byId.has(id)) };
}

// photoId -> its group, of `groups` ({ kind, photoIds }): a group keeps
// the photos `known` lets through that no group before holds, and one left
// with fewer than two is none. A group is known by its first photo.
export function groupIndex(groups, known = () => true) {
  const groupOf = new Map();
  for (const group of groups) {
    const photoIds = [...new Set(group.photoIds)].filter((id) => known(id) && !groupOf.has(id));
    if (photoIds.length < 2) continue;
    const kept = { id: photoIds[0], kind: group.kind, photoIds };
    photoIds.forEach((id) => groupOf.set(id, kept));
  }
  return groupOf;
}

// The signals of the line cached in `cacheDir`; none when the file is not
// there (yet) or cannot be read.
export async function readSignals(cacheDir) {
  if (!cacheDir) return NO_SIGNALS;
  try {
    return parseSignals(await readTextFile(`${cacheDir}/signals.json`));
  } catch {
    return NO_SIGNALS;
  }
}

const EXPOSURE_TEXT = { over: '可能过曝', under: '可能欠曝' };

// The signals as the viewer shows them: "清晰度 97 · 可能模糊 · 可能过曝";
// '' when none is known.
export function signalsText(signals) {
  if (!signals) return '';
  return [
    signals.sharpness === null ? '' : `清晰度 ${Math.round(signals.sharpness * 100)}`,
    signals.soft ? '可能模糊' : '',
    EXPOSURE_TEXT[signals.exposure] || '',
  ].filter(Boolean).join(' · ');
}

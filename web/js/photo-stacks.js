import { PICK } from './selection-store.js';

// Frames taken of one moment (the signals' groups) as one stack in the
// grid: a stack shows its first frame with how many it holds, and opens
// into its frames in a row. The viewer walks every frame, stacks unrolled,
// so the frames of a burst are compared by flipping through them.

// `list`: the photos the grid shows, in order; `groupOf`: photoId ->
// { id, kind, photoIds }; `expanded`: ids of the groups opened. A group with fewer
// than two photos in `list` stacks nothing. Answers
//   tiles: the grid's photos (a closed stack by its first frame),
//   walk: the viewer's photos (every frame, each stack's together),
//   stackOf(photoId) -> { group, count, open, first } or undefined,
//   tileIndex(photoId): the tile showing the photo (its stack's, if closed).
export function stackPhotos(list, groupOf, expanded) {
  const frames = new Map(); // group -> its photos in `list`
  for (const photo of list) {
    const group = groupOf.get(photo.photoId);
    if (!group) continue;
    if (frames.has(group)) frames.get(group).push(photo);
    else frames.set(group, [photo]);
  }
  const tiles = [];
  const walk = [];
  const stacks = new Map();
  const tileIndexes = new Map();
  const show = (photo, tile = photo) => {
    walk.push(photo);
    if (tile === photo) tiles.push(photo);
    tileIndexes.set(photo.photoId, tiles.length - 1);
  };
  for (const photo of list) {
    const group = groupOf.get(photo.photoId);
    const members = group ? frames.get(group) : [photo];
    if (members.length < 2) {
      show(photo);
      continue;
    }
    if (members[0] !== photo) continue; // placed with its stack's first
    const open = expanded.has(group.id);
    members.forEach((member, i) => {
      stacks.set(member.photoId, { group, count: members.length, open, first: i === 0 });
      show(member, open ? member : photo);
    });
  }
  return {
    tiles,
    walk,
    stackOf: (photoId) => stacks.get(photoId),
    tileIndex: (photoId) => tileIndexes.get(photoId) ?? -1,
  };
}

// "保留这张，取消本组其余": the photo `photoId` of a burst takes the
// products the group's frames had (its own and the others') and a pick
// any of them had, or the product used last when none had either; the
// others lose their products and picks (a reject stays: it is no
// selection). `marksOf(photoId)` -> { products, verdict }. Answers the
// marks each changed photo ends with, as a Map.
export function keepOnlyChanges(group, photoId, marksOf, lastProduct) {
  const before = new Map(group.photoIds.map((id) => [id, marksOf(id)]));
  const products = new Set();
  let picked = false;
  for (const marks of before.values()) {
    marks.products.forEach((product) => products.add(product));
    picked ||= marks.verdict === PICK;
  }
  if (!products.size && !picked) products.add(lastProduct);
  const kept = { products: [...products].sort((a, b) => a - b), verdict: picked ? PICK : '' };
  const changes = new Map();
  for (const [id, marks] of before) {
    const next = id === photoId ? kept : { products: [], verdict: marks.verdict === PICK ? '' : marks.verdict };
    if (next.verdict !== marks.verdict || next.products.join() !== marks.products.join()) changes.set(id, next);
  }
  return changes;
}

// The burst the photo belongs to, to which "保留这张，取消本组其余" applies
// (a bracket's frames are meant to be kept together); null for none.
export function burstOf(groupOf, photoId) {
  const group = groupOf.get(photoId);
  return group && group.kind === 'burst' ? group : null;
}

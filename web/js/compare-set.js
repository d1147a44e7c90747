// The photos chosen in the grid to compare side by side, and how the panes
// of a comparison step through the photos the viewer walks.

export const MIN_COMPARED = 2;
export const MAX_COMPARED = 4;

// Shift+arrows or Shift+click: the photos from the anchor to the target in
// the order shown, at most MAX_COMPARED of them counted from the anchor.
export function rangeSelection(order, anchorId, targetId) {
  const from = order.indexOf(anchorId);
  const to = order.indexOf(targetId);
  if (from < 0 || to < 0) return to < 0 ? [] : [targetId];
  const step = to >= from ? 1 : -1;
  const length = Math.min(Math.abs(to - from) + 1, MAX_COMPARED);
  const range = Array.from({ length }, (_, i) => order[from + i * step]);
  return step > 0 ? range : range.reverse();
}

// Ctrl+click: the photo in or out, in the order shown; a photo beyond
// MAX_COMPARED is refused (`full`).
export function toggleSelection(selected, photoId, order) {
  if (selected.includes(photoId)) return { selected: selected.filter((id) => id !== photoId), full: false };
  if (selected.length >= MAX_COMPARED) return { selected, full: true };
  const rank = (id) => order.indexOf(id);
  return { selected: [...selected, photoId].sort((a, b) => rank(a) - rank(b)), full: false };
}

export const comparable = (selected) => selected.length >= MIN_COMPARED && selected.length <= MAX_COMPARED;

// The panes' photos after `step` (±1) through `walk` (photo ids in order):
// each pane but the pinned one (an index into `panes`, or -1) moves one
// photo on, passing over the pinned photo; null when one of them would
// leave the walk, or is no longer in it.
export function stepPanes(walk, panes, pinned, step) {
  const skip = pinned >= 0 ? walk.indexOf(panes[pinned]) : -1;
  const next = panes.map((photoId, pane) => {
    if (pane === pinned) return photoId;
    const at = walk.indexOf(photoId);
    if (at < 0) return null;
    let to = at + step;
    if (to === skip) to += step;
    return to >= 0 && to < walk.length ? walk[to] : null;
  });
  return next.includes(null) ? null : next;
}

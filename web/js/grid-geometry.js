// Where each tile of the culling grid sits, from the grid's width and the
// tile size the person chose. Every tile has the same box, so the position
// of any photo is known without laying the others out.

// The sizes a person steps through, as the narrowest a tile may be (px).
export const TILE_SIZES = [104, 128, 152, 176, 208, 248, 296];
export const DEFAULT_SIZE_STEP = 2;

const GAP = 12;
// Padding and border around the thumbnail, and the file name below it.
const FRAME = 16;
const NAME_BAND = 32;

// A size step as stored or typed, brought into range.
export function sizeStep(value) {
  const step = Math.round(Number(value));
  if (!Number.isFinite(step)) return DEFAULT_SIZE_STEP;
  return Math.max(0, Math.min(TILE_SIZES.length - 1, step));
}

// As many columns as tiles of about the chosen size fill, the tiles then
// sized to fill the row exactly: the grid ends at its right edge whatever
// the window's width. The pixel or two left over go to both margins.
export function gridGeometry(width, step) {
  const size = TILE_SIZES[sizeStep(step)];
  const usable = Math.max(0, Math.floor(width) - GAP);
  const columns = Math.max(1, Math.round(usable / (size + GAP)));
  const tileWidth = Math.max(FRAME * 2, Math.floor(usable / columns) - GAP);
  const thumbHeight = Math.round(((tileWidth - FRAME) * 3) / 4);
  const tileHeight = thumbHeight + FRAME + NAME_BAND;
  const left = GAP + Math.max(0, Math.floor((usable - columns * (tileWidth + GAP)) / 2));
  return { columns, tileWidth, tileHeight, thumbHeight, rowHeight: tileHeight + GAP, left, top: GAP, gap: GAP };
}

// The size step after `step` toward `delta` (-1 smaller, +1 larger) that
// changes the columns at `width`: a step that changes nothing to see is
// skipped. `step` itself when there is none.
export function nextSizeStep(width, step, delta) {
  const { columns } = gridGeometry(width, step);
  for (let next = step + delta; next >= 0 && next < TILE_SIZES.length; next += delta) {
    if (gridGeometry(width, next).columns !== columns) return next;
  }
  return step;
}

// The photo's tile box: its left and top in the grid.
export function tileOrigin(geometry, index) {
  const column = index % geometry.columns;
  const row = Math.floor(index / geometry.columns);
  return { x: geometry.left + column * (geometry.tileWidth + geometry.gap), y: geometry.top + row * geometry.rowHeight };
}

// The height of the grid holding `count` photos.
export function gridHeight(geometry, count) {
  return Math.ceil(count / geometry.columns) * geometry.rowHeight + geometry.top;
}

// The photo indexes [first, end) whose rows lie within `top` .. `top +
// height`, widened by `margin` rows each way.
export function indexRange(geometry, count, top, height, margin) {
  const firstRow = Math.max(0, Math.floor(top / geometry.rowHeight) - margin);
  const lastRow = Math.ceil((top + height) / geometry.rowHeight) + margin;
  return [Math.min(count, firstRow * geometry.columns), Math.min(count, lastRow * geometry.columns)];
}

// The loupe's geometry. A view is either the whole photo fitted into its
// box, or the photo at 100 % with the point `centre` (fractions of the
// photo's width and height) in the middle of the box. Fractions, not
// pixels: panes whose photos or boxes differ in size share one view and
// zoom and pan in step. Sizes are CSS pixels; a photo's 100 % size is its
// natural size over the device pixel ratio.

export const FITTED = Object.freeze({ zoomed: false, centre: Object.freeze({ x: 0.5, y: 0.5 }) });

// Along one axis: the photo covers the box wherever it can, and a photo
// narrower than the box stays in its middle.
function clampAxis(centre, imageLength, boxLength) {
  const half = boxLength / 2 / imageLength;
  if (half >= 0.5) return 0.5;
  return Math.min(1 - half, Math.max(half, centre));
}

export function clampCentre(centre, image, box) {
  return { x: clampAxis(centre.x, image.width, box.width), y: clampAxis(centre.y, image.height, box.height) };
}

// 100 % with the photo's point `fraction` under `point` (in the box), as
// where the pointer was on the fitted photo.
export function zoomAt(fraction, point, image, box) {
  const centre = {
    x: fraction.x - (point.x - box.width / 2) / image.width,
    y: fraction.y - (point.y - box.height / 2) / image.height,
  };
  return { zoomed: true, centre: clampCentre(centre, image, box) };
}

// The view dragged by (dx, dy) pixels: the photo follows the pointer.
export function panBy(view, dx, dy, image, box) {
  if (!view.zoomed) return view;
  const centre = { x: view.centre.x - dx / image.width, y: view.centre.y - dy / image.height };
  return { zoomed: true, centre: clampCentre(centre, image, box) };
}

// Where the zoomed photo's top-left corner lies in the box.
export function zoomedOffset(view, image, box) {
  const centre = clampCentre(view.centre, image, box);
  return { x: box.width / 2 - centre.x * image.width, y: box.height / 2 - centre.y * image.height };
}

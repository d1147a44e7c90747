// Which photos a filmstrip of `capacity` cells shows of `total`: the
// current one as near the middle as the ends allow. [first, end).
export function filmstripWindow(total, current, capacity) {
  const size = Math.max(0, Math.min(total, capacity));
  const first = Math.max(0, Math.min(total - size, current - Math.floor(Math.max(0, size - 1) / 2)));
  return { first, end: first + size };
}

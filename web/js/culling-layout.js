import { TILE_SIZES, nextSizeStep, sizeStep } from './grid-geometry.js';

// How the person arranged the culling view: the tile size and whether the
// side panels are collapsed. Kept in local storage, so the next start
// looks the same.
const KEY = 'lum.cullingLayout';

export function loadLayout() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem(KEY) || 'null');
  } catch {
    stored = null;
  }
  const valid = Boolean(stored) && typeof stored === 'object';
  return { sizeStep: sizeStep(valid ? stored.sizeStep : undefined), sidebarCollapsed: valid && stored.sidebarCollapsed === true };
}

// Local storage that refuses only costs the next start this arrangement.
export function saveLayout(layout) {
  try {
    localStorage.setItem(KEY, JSON.stringify({ sizeStep: layout.sizeStep, sidebarCollapsed: layout.sidebarCollapsed }));
  } catch {
    // Nothing else to do: the view keeps working as arranged.
  }
}

// The layout keys of the culling view: "-" smaller tiles, "+" (or "=",
// the same key unshifted) larger, "[" the side panels. Null for any other
// key, and for keys with Ctrl, Alt or Cmd, which belong to the engine.
const KEYS = { '-': 'smaller', '_': 'smaller', '+': 'larger', '=': 'larger', '[': 'sidebar' };

export function layoutCommand(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  return KEYS[event.key] || null;
}

// The layout after `command`, for a grid `width` wide: the size steps to
// the next one that changes the columns. The same object when nothing
// changes.
export function applyLayoutCommand(layout, command, width) {
  const delta = { smaller: -1, larger: 1 }[command];
  if (delta) {
    const next = nextSizeStep(width, layout.sizeStep, delta);
    return next === layout.sizeStep ? layout : { ...layout, sizeStep: next };
  }
  if (command === 'sidebar') return { ...layout, sidebarCollapsed: !layout.sidebarCollapsed };
  return layout;
}

export const SIZE_STEPS = TILE_SIZES.length;

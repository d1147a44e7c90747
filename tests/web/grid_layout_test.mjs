// The culling grid's geometry and the layout the person arranges: tiles
// that fill any width, sizes that change the column count, and the layout
// kept across starts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};

const { DEFAULT_SIZE_STEP, TILE_SIZES, gridGeometry, gridHeight, indexRange, nextSizeStep, sizeStep, tileOrigin } = await import('../../web/js/grid-geometry.js');
const { applyLayoutCommand, layoutCommand, loadLayout, saveLayout } = await import('../../web/js/culling-layout.js');

// The gap between the last tile's right edge and the grid's.
function rightMargin(geometry, width) {
  const last = tileOrigin(geometry, geometry.columns - 1);
  return width - (last.x + geometry.tileWidth);
}

test('tiles fill the row at every width and size: the margins stay even, no strip is left', () => {
  for (const width of [320, 688, 984, 1100, 1400, 2520]) {
    TILE_SIZES.forEach((size, step) => {
      const geometry = gridGeometry(width, step);
      const left = tileOrigin(geometry, 0).x;
      const right = rightMargin(geometry, width);
      const at = `${width} px, step ${step}`;
      assert.ok(Math.abs(right - left) <= 1 && left >= geometry.gap && right <= geometry.gap + geometry.columns, at);
      assert.ok(geometry.tileWidth > size * 0.75 && geometry.tileWidth < size * 1.5, `about the chosen size: ${at}`);
    });
  }
});

test('a smaller tile size gives more columns, a larger one fewer; rows follow the tile height', () => {
  const width = 1400;
  const columns = TILE_SIZES.map((size, step) => gridGeometry(width, step).columns);
  for (let step = 1; step < columns.length; step += 1) assert.ok(columns[step] <= columns[step - 1], `${columns}`);
  assert.ok(columns[0] >= 2 * columns.at(-1), `${columns}`);
  const geometry = gridGeometry(width, DEFAULT_SIZE_STEP);
  assert.deepEqual(tileOrigin(geometry, geometry.columns), { x: tileOrigin(geometry, 0).x, y: geometry.top + geometry.rowHeight });
  assert.equal(gridHeight(geometry, geometry.columns + 1), 2 * geometry.rowHeight + geometry.top);
  assert.equal(gridGeometry(0, DEFAULT_SIZE_STEP).columns, 1, 'a grid not laid out yet still has a column');
});

test('the rows on screen, with a margin, never reach past the photos', () => {
  const geometry = { ...gridGeometry(1000, DEFAULT_SIZE_STEP), columns: 5, rowHeight: 100 };
  const cases = [
    // top, height, margin, count, expected [first, end)
    [0, 250, 0, 100, [0, 15]],
    [0, 250, 2, 100, [0, 25]],
    [1000, 250, 2, 100, [40, 75]],
    [1000, 250, 2, 42, [40, 42]],
    [5000, 250, 0, 42, [42, 42]],
  ];
  for (const [top, height, margin, count, expected] of cases) {
    assert.deepEqual(indexRange(geometry, count, top, height, margin), expected, `${top}+${height}±${margin} of ${count}`);
  }
});

test('size steps as stored or typed are brought into range', () => {
  const cases = [[0, 0], [3.4, 3], [-2, 0], [99, TILE_SIZES.length - 1], ['4', 4], ['x', DEFAULT_SIZE_STEP], [undefined, DEFAULT_SIZE_STEP]];
  for (const [value, expected] of cases) assert.equal(sizeStep(value), expected, String(value));
});

test('the layout keys: - and + step to the next size that changes the columns, [ toggles the side panels', () => {
  const key = (name, modifiers = {}) => ({ key: name, ctrlKey: false, metaKey: false, altKey: false, ...modifiers });
  assert.equal(layoutCommand(key('-')), 'smaller');
  assert.equal(layoutCommand(key('=')), 'larger');
  assert.equal(layoutCommand(key('+')), 'larger');
  assert.equal(layoutCommand(key('[')), 'sidebar');
  assert.equal(layoutCommand(key('-', { ctrlKey: true })), null, 'Ctrl+- zooms the page');
  assert.equal(layoutCommand(key('1')), null, 'digits choose products');

  for (const width of [300, 686, 984, 1400, 2520]) {
    for (let step = 0; step < TILE_SIZES.length; step += 1) {
      const layout = { sizeStep: step, sidebarCollapsed: false };
      const { columns } = gridGeometry(width, step);
      for (const [command, fewer] of [['smaller', false], ['larger', true]]) {
        const next = applyLayoutCommand(layout, command, width);
        const at = `${command} from step ${step} at ${width} px`;
        if (next === layout) {
          assert.equal(nextSizeStep(width, step, fewer ? 1 : -1), step, `nothing left to change: ${at}`);
          continue;
        }
        const after = gridGeometry(width, next.sizeStep).columns;
        assert.ok(fewer ? after < columns : after > columns, at);
      }
    }
  }
  const narrow = { sizeStep: 0, sidebarCollapsed: false };
  assert.equal(applyLayoutCommand(narrow, 'smaller', 1400), narrow, 'no change at the smallest size');
  const collapsed = applyLayoutCommand(narrow, 'sidebar', 1400);
  assert.equal(collapsed.sidebarCollapsed, true);
  assert.equal(applyLayoutCommand(collapsed, 'sidebar', 1400).sidebarCollapsed, false);
});

test('the layout survives a restart; a damaged one falls back to the default', () => {
  saveLayout({ sizeStep: 1, sidebarCollapsed: true });
  assert.deepEqual(loadLayout(), { sizeStep: 1, sidebarCollapsed: true });
  for (const stored of ['{', '7', JSON.stringify({ sizeStep: 'huge', sidebarCollapsed: 'yes' })]) {
    storage.set('lum.cullingLayout', stored);
    assert.deepEqual(loadLayout(), { sizeStep: DEFAULT_SIZE_STEP, sidebarCollapsed: false }, stored);
  }
});

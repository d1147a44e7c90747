import { MAX_COMPARED, comparable, rangeSelection, toggleSelection } from './compare-set.js';
import { el } from './dom.js';

const MOVES = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

// The photos chosen in the grid to compare: Shift with a move (arrows,
// Home/End, Page Up/Down) or Shift+click chooses the photos from where it
// began to the cursor, Ctrl+click one more or one less, the cursor's photo
// counting as the first (two quick ones do not open the viewer); a plain
// move, a plain click or Escape lets them go. C, or the button, compares 2–4 of them.
//
// options: grid (the CullingGrid), order() -> the photo ids as the grid
// shows them, onCompare(photoIds), onChange(photoIds) with the photos
// chosen after each change. The grid asks isChosen(photoId) for
// each tile; `element` is the button, with a note when a fifth is refused.
export function compareChoice({ grid, order, onCompare, onChange }) {
  let chosen = [];
  let anchor = '';
  const button = el('button', { type: 'button', className: 'secondary small', id: 'compare-chosen', disabled: true });
  const note = el('span', { className: 'hint compare-note', id: 'compare-note' });
  const element = el('span', { className: 'compare-choice' }, button, note);

  const cursorId = () => order()[grid.cursor] || '';

  function set(next, from, refused = false) {
    chosen = next;
    anchor = next.length ? from : '';
    note.textContent = refused ? `最多比较 ${MAX_COMPARED} 张` : '';
    button.disabled = !comparable(chosen);
    button.textContent = chosen.length ? `比较 ${chosen.length} 张` : '比较';
    button.title = `Shift+方向键或 Ctrl+点击选 2–${MAX_COMPARED} 张，按 C 比较`;
    grid.element.dataset.chosen = String(chosen.length);
    grid.refresh();
    onChange(chosen);
  }

  function compare() {
    const shown = order();
    const ids = chosen.filter((id) => shown.includes(id));
    if (comparable(ids)) onCompare(ids);
  }

  // True when the key was one of the choice's; a plain move lets the
  // choice go and is left to the grid.
  function onKey(event) {
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    if (!plain) return false;
    if (MOVES.has(event.key) && event.shiftKey) {
      const from = anchor || cursorId();
      grid.handleKey(event);
      set(rangeSelection(order(), from, cursorId()), from);
      return true;
    }
    if (event.key === 'Escape' && chosen.length) set([], '');
    else if (event.key.toLowerCase() === 'c' && !event.shiftKey) compare();
    else {
      if (MOVES.has(event.key) && chosen.length) set([], '');
      return false;
    }
    return true;
  }

  // Before the tile's own click moves the cursor there.
  function onClick(event) {
    const tile = event.target.closest('.grid-tile');
    if (!tile || !tile.dataset.photoId || event.target.closest('button')) return;
    const photoId = tile.dataset.photoId;
    if (event.shiftKey) {
      const from = anchor || cursorId();
      set(rangeSelection(order(), from, photoId), from);
    } else if (event.ctrlKey || event.metaKey) {
      const start = chosen.length ? chosen : [cursorId()].filter((id) => id && id !== photoId);
      const { selected, full } = toggleSelection(start, photoId, order());
      set(selected, photoId, full);
    } else if (chosen.length) {
      set([], '');
    }
  }

  grid.element.addEventListener('click', onClick, true);
  // Two quick clicks with a modifier choose, not open the viewer.
  grid.element.addEventListener('dblclick', (event) => {
    if (event.shiftKey || event.ctrlKey || event.metaKey) event.stopPropagation();
  }, true);
  button.onclick = compare;
  set([], '');
  return { element, onKey, isChosen: (photoId) => chosen.includes(photoId), chosen: () => [...chosen] };
}

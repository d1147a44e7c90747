import { el } from './dom.js';

const AUTO_ADVANCE_KEY = 'lum.autoAdvance';

// Enter and Space on a focused control press it; the page's own keys
// (Enter opens the viewer, Space marks the photo) do not hear them.
function ownKeys(element) {
  element.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
  });
  return element;
}

// "撤销" and "重做" for the marks, beside the grid and in the viewer's bar;
// `prefix` keeps the two sets' ids apart. update(history) enables each
// while there is something to take back or do again.
export function markButtons(prefix, { onUndo, onRedo }) {
  const undo = el('button', { type: 'button', className: 'secondary small', id: `${prefix}undo`, textContent: '撤销', title: '撤销上一次标记（Ctrl+Z）', onclick: onUndo, disabled: true });
  const redo = el('button', { type: 'button', className: 'secondary small', id: `${prefix}redo`, textContent: '重做', title: '重做（Ctrl+Shift+Z 或 Ctrl+Y）', onclick: onRedo, disabled: true });
  function update(history) {
    undo.disabled = !history || !history.canUndo();
    redo.disabled = !history || !history.canRedo();
  }
  return { element: ownKeys(el('span', { className: 'mark-buttons' }, undo, redo)), update };
}

// The switch that moves on to the next photo after each mark; it stays as
// the person left it.
export function autoAdvanceSwitch() {
  const box = el('input', { type: 'checkbox', id: 'auto-advance', checked: localStorage.getItem(AUTO_ADVANCE_KEY) === 'yes' });
  box.onchange = () => {
    try {
      localStorage.setItem(AUTO_ADVANCE_KEY, box.checked ? 'yes' : 'no');
    } catch {
      // Kept for this run only.
    }
  };
  const element = ownKeys(el('label', { className: 'choice auto-advance', title: '标记后自动跳到下一张' }, box, '标记后下一张'));
  return { element, on: () => box.checked };
}

import { el } from './dom.js';

// A question asked in place of a modal dialog, inside `slot`: one answer
// goes on, the other (focused, and Escape) goes back. Resolves true to go
// on. Its keys stay inside it, so the page's own keys (Enter opens the
// viewer, Space marks a photo) do not act while it asks.
export function confirmInPlace(slot, { id, text, accept, cancel }) {
  return new Promise((resolve) => {
    const goOn = el('button', { type: 'button', className: 'primary', textContent: accept });
    const goBack = el('button', { type: 'button', className: 'secondary', textContent: cancel });
    const box = el('div', { className: 'confirm-box', id, role: 'alertdialog' },
      el('p', { textContent: text }),
      el('div', { className: 'row' }, goOn, goBack));
    const answer = (yes) => {
      box.remove();
      resolve(yes);
    };
    goOn.onclick = () => answer(true);
    goBack.onclick = () => answer(false);
    box.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Escape') answer(false);
    });
    slot.replaceChildren(box);
    goBack.focus();
  });
}

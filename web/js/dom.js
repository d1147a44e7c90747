// Builds an element: `props` are assigned as properties (className,
// textContent, onclick, ...), `dataset` entries become data-* attributes,
// `children` are appended (strings become text).
export function el(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  const { dataset, ...rest } = props;
  Object.assign(element, rest);
  if (dataset) Object.assign(element.dataset, dataset);
  element.append(...children.filter((child) => child !== null && child !== undefined && child !== false));
  return element;
}

// A labelled form field: the label text above the control.
export function field(label, control, hint) {
  return el('label', { className: 'field' },
    el('span', { className: 'field-label', textContent: label }),
    control,
    hint ? el('span', { className: 'field-hint', textContent: hint }) : null);
}

// Whether a key press belongs to a text field rather than to the page's
// keyboard commands.
export function isTyping(event) {
  const target = event.target;
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT') return true;
  return target.tagName === 'INPUT' && !['button', 'checkbox', 'radio'].includes(target.type);
}

// "2026-12-16 15:43" from decimal milliseconds since the epoch (text or
// number); "" when there is none.
export function formatTime(millis) {
  const value = Number(millis);
  if (!millis || !Number.isFinite(value)) return '';
  const date = new Date(value);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

import { el } from './dom.js';
import { errorText } from './host.js';

// Shows one photo of a list over the page, large. Left and right arrows
// move through the list, Escape or Enter closes it. The neighbours are
// loaded and decoded ahead, so that a flip only swaps decoded images.
//
// options: photos, index, source(photo) -> Promise<url>, name(photo),
// describeError(photo) -> Promise<text> (why an image failed), badges(photo)
// -> element or null, onKey(event, photo) -> true when it used the key,
// onClose(index), ahead (how many to load ahead).
export function openViewer(options) {
  const { photos, source, name, describeError, badges, onKey, onClose } = options;
  const ahead = options.ahead ?? 2;
  let index = options.index;
  let direction = 1;
  const loaded = new Map(); // photo index -> { img, ready }

  const title = el('span', { className: 'viewer-name' });
  const position = el('span', { className: 'viewer-position' });
  const badgeSlot = el('span', { className: 'viewer-badges' });
  const status = el('p', { className: 'viewer-status' });
  const stage = el('div', { className: 'viewer-stage' });
  const close = el('button', { className: 'viewer-close', type: 'button', textContent: '关闭', title: '关闭（Esc）' });
  const previous = el('button', { className: 'viewer-nav previous', type: 'button', textContent: '‹', title: '上一张（←）' });
  const next = el('button', { className: 'viewer-nav next', type: 'button', textContent: '›', title: '下一张（→）' });
  const overlay = el('div', { className: 'viewer', id: 'viewer', role: 'dialog', ariaModal: 'true' },
    el('header', { className: 'viewer-bar' }, el('div', { className: 'viewer-title' }, title, position, badgeSlot), close),
    el('div', { className: 'viewer-body' }, previous, stage, next));

  function entry(i) {
    let item = loaded.get(i);
    if (!item) {
      const img = el('img', { className: 'viewer-image', alt: name(photos[i]), decoding: 'async' });
      const ready = source(photos[i]).then((url) => {
        img.src = url;
        return img.decode();
      });
      item = { img, ready };
      loaded.set(i, item);
      // A failure is shown when that photo is shown; a preload's is not.
      ready.catch(() => {});
    }
    return item;
  }

  // Keeps the shown photo and the ones within reach; the rest are dropped.
  function preload() {
    const keep = new Set([index]);
    for (let step = 1; step <= ahead; step += 1) keep.add(index + direction * step);
    keep.add(index - direction);
    for (const i of [...loaded.keys()]) if (!keep.has(i)) loaded.delete(i);
    for (const i of keep) if (i >= 0 && i < photos.length) entry(i);
  }

  function refreshBadges() {
    badgeSlot.replaceChildren(...[badges ? badges(photos[index]) : null].filter(Boolean));
  }

  function show(i) {
    index = i;
    const photo = photos[i];
    title.textContent = name(photo);
    position.textContent = `${i + 1} / ${photos.length}`;
    Object.assign(overlay.dataset, { index: String(i), state: 'loading' });
    previous.disabled = i === 0;
    next.disabled = i === photos.length - 1;
    refreshBadges();
    const item = entry(i);
    status.textContent = '正在载入…';
    stage.replaceChildren(status);
    item.ready.then(() => {
      if (index !== i) return;
      stage.replaceChildren(item.img);
      overlay.dataset.state = 'ready';
    }, async (error) => {
      if (index !== i) return;
      const text = describeError ? await describeError(photo, error) : errorText(error);
      if (index !== i) return;
      status.textContent = text;
      overlay.dataset.state = 'error';
    });
    preload();
  }

  function move(step) {
    const target = index + step;
    if (target < 0 || target >= photos.length) return;
    direction = step > 0 ? 1 : -1;
    show(target);
  }

  function onKeyDown(event) {
    if (event.key === 'Escape' || event.key === 'Enter') dismiss();
    else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') move(1);
    else if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') move(-1);
    else if (onKey && onKey(event, photos[index])) refreshBadges();
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function dismiss() {
    document.removeEventListener('keydown', onKeyDown, true);
    loaded.clear();
    overlay.remove();
    document.body.classList.remove('viewing');
    if (onClose) onClose(index);
  }

  close.onclick = dismiss;
  previous.onclick = () => move(-1);
  next.onclick = () => move(1);
  overlay.onclick = (event) => {
    if (event.target === stage) dismiss();
  };
  // Capture: the viewer's keys never reach the page behind it.
  document.addEventListener('keydown', onKeyDown, true);
  document.body.append(overlay);
  // The page under the viewer is not painted while it is open.
  document.body.classList.add('viewing');
  close.focus();
  show(index);
  return { refreshBadges };
}

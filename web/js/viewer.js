import { el } from './dom.js';
import { errorText } from './host.js';

// Shows one photo of a list over the page, large. Left and right arrows
// move through the list, Escape or Enter closes it. The neighbours are
// loaded and decoded ahead, so that a flip only swaps decoded images.
//
// options: photos, index, source(photo) -> Promise<url>, name(photo),
// describeError(photo) -> Promise<text> (why an image failed), badges(photo)
// -> element or null, onKey(event, photo) -> true when it used the key,
// onClose(index), ahead (how many to load ahead), identity(photo) (which
// photo it is across update(photos); the photo object itself by default).
//
// update(photos) takes a new list: the viewer stays on the same photo, and
// a photo whose object changed is loaded again (its preview has come), the
// image shown staying until the new one is decoded.
export function openViewer(options) {
  const { source, name, describeError, badges, onKey, onClose } = options;
  const identity = options.identity || ((photo) => photo);
  const ahead = options.ahead ?? 2;
  let photos = options.photos;
  let index = options.index;
  let direction = 1;
  let open = true;
  const loaded = new Map(); // photo -> { img, ready }
  let staged = null; // the photo whose image is on the stage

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

  function entry(photo) {
    let item = loaded.get(photo);
    if (!item) {
      const img = el('img', { className: 'viewer-image', alt: name(photo), decoding: 'async' });
      const ready = source(photo).then((url) => {
        img.src = url;
        return img.decode();
      });
      item = { img, ready };
      loaded.set(photo, item);
      // A failure is shown when that photo is shown; a preload's is not.
      ready.catch(() => {});
    }
    return item;
  }

  // Keeps the shown photo and the ones within reach; the rest are dropped.
  function preload() {
    const reach = [index];
    for (let step = 1; step <= ahead; step += 1) reach.push(index + direction * step);
    reach.push(index - direction);
    const keep = new Set(reach.filter((i) => i >= 0 && i < photos.length).map((i) => photos[i]));
    for (const photo of [...loaded.keys()]) if (!keep.has(photo)) loaded.delete(photo);
    for (const photo of keep) entry(photo);
  }

  function refreshBadges() {
    badgeSlot.replaceChildren(...[badges ? badges(photos[index]) : null].filter(Boolean));
  }

  function place(i) {
    index = i;
    position.textContent = `${i + 1} / ${photos.length}`;
    overlay.dataset.index = String(i);
    previous.disabled = i === 0;
    next.disabled = i === photos.length - 1;
  }

  function show(i) {
    place(i);
    const photo = photos[i];
    // The same photo in a better image: what is shown stays meanwhile.
    const upgrade = staged !== null && identity(staged) === identity(photo);
    title.textContent = name(photo);
    refreshBadges();
    const item = entry(photo);
    if (!upgrade) {
      staged = null;
      overlay.dataset.state = 'loading';
      status.textContent = '正在载入…';
      stage.replaceChildren(status);
    }
    const current = () => open && photos[index] === photo;
    item.ready.then(() => {
      if (!current()) return;
      stage.replaceChildren(item.img);
      staged = photo;
      overlay.dataset.state = 'ready';
    }, async (error) => {
      if (!current() || upgrade) return;
      const text = describeError ? await describeError(photo, error) : errorText(error);
      if (!current()) return;
      status.textContent = text;
      overlay.dataset.state = 'error';
    });
    preload();
  }

  function update(next) {
    if (!open) return;
    const shown = photos[index];
    photos = next;
    if (!photos.length) {
      dismiss();
      return;
    }
    const found = photos.findIndex((photo) => identity(photo) === identity(shown));
    const i = found >= 0 ? found : Math.min(index, photos.length - 1);
    if (photos[i] === shown) {
      place(i);
      preload();
    } else {
      show(i);
    }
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
    open = false;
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
  return { refreshBadges, update };
}

import { el } from './dom.js';
import { onceAFrame } from './frames.js';
import { Filmstrip } from './filmstrip.js';
import { readableError } from './explain.js';
import { errorText } from './host.js';
import { KeyHold } from './key-hold.js';
import { Loupe } from './loupe.js';
import { zoomKeyStep, zoomLabel } from './loupe-original.js';

// How long the keys rest before the filmstrip and onSettle follow them.
const REST_MS = 120;

// Shows one photo of a list over the page, large. Left and right arrows
// move through the list, Escape or Enter closes it; a click beside the
// photo does not. The neighbours are loaded and decoded ahead, so that a
// flip only swaps decoded images.
//
// The screen follows the keys once a frame, to the newest photo asked for.
// One image loads at a time, the one most wanted then, so flips faster than
// decoding queue nothing for photos already passed; a load for a photo
// passed meanwhile is dropped. While an arrow key is held, the photos it
// passes show their thumbnails and only the newest one's file is read, not
// decoded; the photo it stops on is decoded at the release. The shown
// photo's image is decoded in the stage, unseen over its thumbnail, which
// is how the engine decodes an image for the screen fastest; the
// neighbours follow once it is painted. The filmstrip follows when the
// keys rest, so a flip paints the photo before anything else.
//
// Z, or a click on the preview, shows it at 100 % around the pointer (the
// middle from the keyboard) and back; zoomed, a drag or the arrows pan it
// and Escape fits it again before it closes the viewer. A flip fits the
// next photo. With `original`, Z on the zoomed preview shows the photo's
// original at 100 % around the same point once it is in; the preview stays
// when it cannot be had, and the viewer says why. The filmstrip under the
// photo shows its neighbours' thumbnails.
//
// options: photos, index, source(photo) -> Promise<url>, placeholder(photo)
// -> url of an image to show meanwhile (optional), name(photo),
// describeError(photo) -> Promise<text> (why an image failed), badges(photo)
// -> element or null, onKey(event, photo) -> true when it used the key,
// onClose(index), ahead (how many to load ahead), identity(photo) (which
// photo it is across update(photos); the photo object itself by default),
// tools (an element for the bar, beside "关闭"), info(photo) -> element
// or null (what else is known of the photo, after its badges),
// original(photo) -> Promise<url> (optional: the photo's original), panel
// (an element under the photo), onSettle(photo) (the shown photo's image is
// in and the keys rest on it, so never for the photos a held arrow passes;
// it may come more than once for a photo).
//
// update(photos) takes a new list: the viewer stays on the same photo, and
// a photo whose object changed is loaded again (its preview has come), the
// image shown staying until the new one is decoded. goTo(index) moves to
// another photo as the keys do.
export function openViewer(options) {
  const { source, placeholder, name, describeError, badges, onKey, onClose } = options;
  const identity = options.identity || ((photo) => photo);
  const ahead = options.ahead ?? 2;
  let photos = options.photos;
  let index = options.index; // the photo on screen
  let target = index; // the photo the keys asked for last
  let direction = 1;
  let open = true;
  const loaded = new Map(); // photo -> { img, ready, decoded, error }
  let loading = null; // the photo whose image is on its way
  let staged = null; // the photo whose image is on the stage
  const keys = new KeyHold();
  let quietTimer = 0;
  let restTimer = 0;
  // Reads the held key's newest photo into the engine's cache, so that the
  // release only decodes it.
  const reader = new Image();
  let original = ''; // the shown photo's original: '', 'loading', 'shown' or 'failed'

  const title = el('span', { className: 'viewer-name' });
  const position = el('span', { className: 'viewer-position' });
  const badgeSlot = el('span', { className: 'viewer-badges' });
  const infoSlot = el('span', { className: 'viewer-info' });
  const note = el('span', { className: 'viewer-note', id: 'viewer-note', role: 'status' });
  const status = el('p', { className: 'viewer-status' });
  const stage = el('div', { className: 'viewer-stage' });
  const close = el('button', { className: 'viewer-close', type: 'button', textContent: '关闭', title: '关闭（Esc）' });
  const previous = el('button', { className: 'viewer-nav previous', type: 'button', textContent: '‹', title: '上一张（←）' });
  const next = el('button', { className: 'viewer-nav next', type: 'button', textContent: '›', title: '下一张（→）' });
  const zoom = el('button', { className: 'viewer-zoom', id: 'viewer-zoom', type: 'button', textContent: '适应窗口', title: '缩放（Z）' });
  const strip = new Filmstrip({ thumbnail: placeholder || (() => ''), name, onPick: (i) => goTo(i) });
  const overlay = el('div', { className: 'viewer', id: 'viewer', role: 'dialog', ariaModal: 'true', dataset: { zoom: 'fit' } },
    el('header', { className: 'viewer-bar' }, el('div', { className: 'viewer-title' }, title, position, badgeSlot, infoSlot), options.tools || null, zoom, close),
    el('div', { className: 'viewer-body' }, previous, stage, next),
    options.panel || null,
    strip.element,
    note);
  // Only a decoded preview zooms, not the thumbnail shown meanwhile.
  const loupe = new Loupe((view) => {
    // Fitted, a fetch under way is no longer waited for, and one that
    // failed may be tried again.
    if (!view.zoomed && original !== 'shown') setOriginal('');
    showZoom();
  });
  loupe.addPane(stage, () => (overlay.dataset.state === 'ready' ? stage.firstElementChild : null));

  function showZoom() {
    zoom.textContent = zoomLabel(loupe.zoomed, original);
    overlay.dataset.zoom = loupe.zoomed ? '100' : 'fit';
    overlay.dataset.original = original;
  }

  function setOriginal(state, text = '') {
    original = state;
    note.textContent = text;
    showZoom();
  }

  // The shown photo's original in place of its zoomed preview, the view
  // (fractions of the photo) kept; unless the viewer moved on meanwhile.
  async function showOriginal(photo) {
    const preview = stage.firstElementChild;
    setOriginal('loading');
    const settle = (state, text) => {
      if (current(photo) && loupe.zoomed && stage.firstElementChild === preview) setOriginal(state, text);
      else if (current(photo) && original === 'loading') setOriginal('');
    };
    let url;
    try {
      url = await options.original(photo);
    } catch (error) {
      settle('failed', readableError(errorText(error)));
      return;
    }
    const img = el('img', { className: 'viewer-image', alt: name(photo), decoding: 'async', src: url });
    try {
      await img.decode();
    } catch {
      settle('failed', '原图无法在这里显示（可能是 RAW 格式），仍显示缓存的预览图');
      return;
    }
    settle('shown');
    if (original !== 'shown') return;
    stage.replaceChildren(img);
    loupe.apply();
  }

  function zoomKey() {
    const step = zoomKeyStep(loupe.zoomed, original, Boolean(options.original));
    if (step === 'original') showOriginal(photos[index]);
    else loupe.toggle();
  }

  function entry(photo) {
    let item = loaded.get(photo);
    if (!item) {
      const img = el('img', { className: 'viewer-image', alt: name(photo), decoding: 'async' });
      const made = { img, decoded: false, error: null };
      made.ready = source(photo).then((url) => {
        img.src = url;
        if (current(photo)) {
          img.classList.add('incoming');
          stage.append(img);
        }
        return img.decode();
      }).then(() => { made.decoded = true; }, (error) => { made.error = error; });
      loaded.set(photo, made);
      item = made;
    }
    return item;
  }

  // The photos whose images are wanted, the shown one first; none while a
  // key is held.
  function wanted() {
    if (keys.holding) return [];
    const reach = [index];
    for (let step = 1; step <= ahead; step += 1) reach.push(index + direction * step);
    reach.push(index - direction);
    return reach.filter((i) => i >= 0 && i < photos.length).map((i) => photos[i]);
  }

  // Starts the most wanted image not loaded yet, when none is on its way;
  // one on its way for a photo the keys have passed is dropped, and so are
  // the images out of reach.
  function loadNext() {
    if (!open || keys.holding) return;
    const want = wanted();
    if (loading && !want.includes(loading)) drop(loading);
    if (loading) return;
    for (const photo of [...loaded.keys()]) if (!want.includes(photo)) loaded.delete(photo);
    const photo = want.find((candidate) => !loaded.has(candidate));
    if (!photo) return;
    loading = photo;
    const item = entry(photo);
    item.ready.then(() => {
      if (loading !== photo) return;
      loading = null;
      if (!current(photo)) loadNext();
      else {
        showLoaded(photo, item);
        requestAnimationFrame(() => setTimeout(loadNext));
      }
    });
  }

  // Without its source the engine stops loading and decoding the image.
  function drop(photo) {
    const item = loaded.get(photo);
    loaded.delete(photo);
    loading = null;
    if (!item) return;
    item.img.removeAttribute('src');
    item.img.remove();
  }

  function refreshBadges() {
    badgeSlot.replaceChildren(...[badges ? badges(photos[index]) : null].filter(Boolean));
    infoSlot.replaceChildren(...[options.info ? options.info(photos[index]) : null].filter(Boolean));
  }

  function place(i) {
    index = i;
    target = i;
    position.textContent = `${i + 1} / ${photos.length}`;
    overlay.dataset.index = String(i);
    previous.disabled = i === 0;
    next.disabled = i === photos.length - 1;
  }

  const current = (photo) => open && photos[index] === photo;
  // The same photo in an earlier image, which stays until the new one is in.
  const upgrading = (photo) => staged !== null && identity(staged) === identity(photo);

  function showLoaded(photo, item) {
    if (item.decoded) {
      item.img.classList.remove('incoming');
      stage.replaceChildren(item.img);
      reader.removeAttribute('src');
      staged = photo;
      overlay.dataset.state = 'ready';
      loupe.apply();
      followRest();
    } else if (!upgrading(photo)) {
      showProblem(photo, item.error);
    }
  }

  async function showProblem(photo, error) {
    const text = describeError ? await describeError(photo, error) : errorText(error);
    if (!current(photo)) return;
    status.textContent = text;
    stage.replaceChildren(status);
    staged = null;
    overlay.dataset.state = 'error';
    followRest();
  }

  // The photo's thumbnail until its image is in; the stage keeps what it
  // shows until the thumbnail is decoded, so a held key does not flicker.
  function showPlaceholder(photo) {
    staged = null;
    overlay.dataset.state = 'loading';
    const url = placeholder ? placeholder(photo) : '';
    if (!url) {
      status.textContent = '正在载入…';
      stage.replaceChildren(status);
      return;
    }
    const img = el('img', { className: 'viewer-image placeholder', alt: name(photo), decoding: 'async', src: url });
    img.decode().then(() => {
      if (!current(photo) || overlay.dataset.state !== 'loading') return;
      // The photo's own image on its way stays over it; another's goes.
      const incoming = loaded.get(photo)?.img;
      stage.replaceChildren(img, ...(incoming?.classList.contains('incoming') ? [incoming] : []));
      overlay.dataset.state = 'thumb';
    }, () => {});
  }

  function show(i) {
    if (keys.holding) readAhead(photos[i]);
    place(i);
    if (original) setOriginal('');
    const photo = photos[i];
    title.textContent = name(photo);
    refreshBadges();
    const item = loaded.get(photo);
    if (item && photo !== loading) showLoaded(photo, item);
    else if (!upgrading(photo)) showPlaceholder(photo);
    loadNext();
  }

  async function readAhead(photo) {
    const url = await source(photo);
    if (current(photo) && keys.holding) reader.src = url;
  }

  // The newest photo the keys asked for; once a frame while they come.
  function catchUp() {
    if (!open) return;
    if (target !== index) show(target);
    else loadNext();
    followRest();
  }
  // The strip, and what the page reads of the photo (onSettle), follow once
  // the keys rest; the strip's new thumbnails wait for the shown photo's
  // own image.
  const followRest = () => {
    clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      if (!open) return;
      const state = keys.holding ? 'held' : overlay.dataset.state;
      strip.show(photos, index, ['ready', 'error'].includes(state));
      if (options.onSettle && state === 'ready') options.onSettle(photos[index]);
    }, REST_MS);
  };
  const follow = onceAFrame(catchUp);

  function update(list) {
    if (!open) return;
    const shown = photos[index];
    photos = list;
    if (!photos.length) {
      dismiss();
      return;
    }
    const found = photos.findIndex((photo) => identity(photo) === identity(shown));
    const i = found >= 0 ? found : Math.min(index, photos.length - 1);
    if (photos[i] === shown) {
      place(i);
      loadNext();
    } else {
      show(i);
    }
    followRest();
  }

  function goTo(i) {
    const to = Math.max(0, Math.min(photos.length - 1, i));
    if (to === target) return;
    loupe.reset();
    direction = to > target ? 1 : -1;
    target = to;
    follow();
  }

  const move = (step) => goTo(target + step);

  const STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

  function onKeyDown(event) {
    const step = STEPS[event.key];
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === 'Escape' && loupe.zoomed) loupe.reset();
    else if (event.key === 'Escape' || event.key === 'Enter') dismiss();
    else if (loupe.panByArrow(event.key)) {
      // Zoomed, the arrows pan instead of flipping.
    }
    else if (plain && event.key.toLowerCase() === 'z') zoomKey();
    else if (step) {
      clearTimeout(quietTimer);
      if (keys.press(event.key, performance.now(), event.repeat)) {
        quietTimer = setTimeout(() => {
          keys.quiet();
          follow();
        }, keys.quietMs);
      }
      move(step);
    } else if (onKey && onKey(event, photos[index])) refreshBadges();
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // A release is one event, not a stream: the photo the key stopped on
  // starts loading at once.
  function onKeyUp(event) {
    if (!STEPS[event.key]) return;
    keys.release(event.key);
    if (keys.holding) return;
    follow.cancel();
    catchUp();
  }

  function dismiss() {
    open = false;
    follow.cancel();
    clearTimeout(quietTimer);
    clearTimeout(restTimer);
    reader.removeAttribute('src');
    document.removeEventListener('keydown', onKeyDown, true);
    document.removeEventListener('keyup', onKeyUp, true);
    loaded.clear();
    overlay.remove();
    document.body.classList.remove('viewing');
    if (onClose) onClose(target);
  }

  close.onclick = dismiss;
  previous.onclick = () => move(-1);
  next.onclick = () => move(1);
  zoom.onclick = zoomKey;
  // Capture: the viewer's keys never reach the page behind it.
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('keyup', onKeyUp, true);
  document.body.append(overlay);
  // The page under the viewer is not painted while it is open.
  document.body.classList.add('viewing');
  close.focus();
  show(index);
  followRest();
  return { refreshBadges, update, goTo };
}

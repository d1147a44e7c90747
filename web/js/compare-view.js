import { stepPanes } from './compare-set.js';
import { el } from './dom.js';
import { Loupe } from './loupe.js';

// 2–4 photos side by side over the page, zoomed and panned in step: Z, a
// click, the wheel or a drag in one pane moves them all (loupe.js). One
// pane may be pinned as the reference (R, or its button); the left and
// right arrows then move the others through the photos the viewer walks,
// past the reference. Tab (or a click) gives another pane the focus, and
// the mark keys (onKey) act on the focused pane's photo. Shift+arrows pan
// a zoomed comparison; Escape fits it, and closes the comparison when
// fitted, as C does.
//
// options: walk (the photos in order), panes (the photo ids compared),
// source(photo) -> Promise<url>, identity(photo), name(photo),
// badges(photo) -> element or null, onKey(event, photo) -> true when it
// used the key, onClose(photoId) with the focused pane's photo.
//
// update(walk) takes a new list: the panes stay on their photos, and one
// whose photo object changed (its preview has come) loads again.
export function openCompare(options) {
  const { source, identity, name, badges, onKey, onClose } = options;
  let walk = options.walk;
  let focused = 0;
  let pinned = -1;

  const zoom = el('button', { className: 'viewer-zoom', id: 'compare-zoom', type: 'button', textContent: '适应窗口', title: '缩放（Z）' });
  const close = el('button', { className: 'viewer-close', type: 'button', textContent: '关闭', title: '关闭（Esc）' });
  const body = el('div', { className: 'compare-panes' });
  const overlay = el('div', { className: 'viewer compare', id: 'compare', role: 'dialog', ariaModal: 'true', dataset: { zoom: 'fit', state: 'loading' } },
    el('header', { className: 'viewer-bar' },
      el('div', { className: 'viewer-title' }, el('span', { className: 'viewer-name', textContent: `比较 ${options.panes.length} 张` }),
        el('span', { className: 'compare-hint', textContent: 'Tab 切换 · R 设为参照 · ←/→ 换其余照片 · Z 缩放' })),
      zoom, close),
    body);
  const loupe = new Loupe((view) => {
    zoom.textContent = view.zoomed ? '100 %' : '适应窗口';
    overlay.dataset.zoom = view.zoomed ? '100' : 'fit';
  });
  const photoById = (photoId) => walk.find((photo) => identity(photo) === photoId);
  const panes = options.panes.map((photoId, index) => newPane(photoById(photoId), index));
  body.append(...panes.map((pane) => pane.element));

  function newPane(photo, index) {
    const label = el('span', { className: 'viewer-name' });
    const badgeSlot = el('span', { className: 'viewer-badges' });
    const pin = el('button', { type: 'button', className: 'compare-pin', tabIndex: -1, title: '设为参照（R）' });
    const stage = el('div', { className: 'viewer-stage' });
    const element = el('section', { className: 'compare-pane' }, el('header', { className: 'compare-pane-bar' }, label, badgeSlot, pin), stage);
    const pane = { photo: null, image: null, element, label, badgeSlot, stage };
    pin.onclick = () => togglePin(index);
    element.addEventListener('pointerdown', () => setFocus(index));
    loupe.addPane(stage, () => (pane.element.dataset.state === 'ready' ? pane.image : null));
    load(pane, photo);
    return pane;
  }

  // The pane's photo, decoded before it is shown; a load for a photo the
  // pane has moved on from is dropped.
  function load(pane, photo) {
    if (pane.image) pane.image.removeAttribute('src');
    pane.photo = photo;
    pane.label.textContent = name(photo);
    pane.element.dataset.photoId = identity(photo);
    pane.element.dataset.state = 'loading';
    overlay.dataset.state = 'loading';
    showBadges(pane);
    const image = el('img', { className: 'viewer-image', alt: name(photo), decoding: 'async', draggable: false });
    pane.image = image;
    source(photo).then((url) => {
      image.src = url;
      return image.decode();
    }).then(() => {
      if (pane.image !== image) return;
      pane.stage.replaceChildren(image);
      pane.element.dataset.state = 'ready';
      loupe.apply();
      if (panes.every((each) => each.element.dataset.state === 'ready')) overlay.dataset.state = 'ready';
    }, () => {
      if (pane.image !== image) return;
      pane.stage.replaceChildren(el('p', { className: 'viewer-status', textContent: '无法显示这张照片' }));
      pane.element.dataset.state = 'error';
    });
  }

  function showBadges(pane) {
    pane.badgeSlot.replaceChildren(...[badges(pane.photo)].filter(Boolean));
  }

  function refreshBadges() {
    panes.forEach(showBadges);
  }

  function setFocus(index) {
    focused = index;
    panes.forEach((pane, i) => pane.element.classList.toggle('focused', i === focused));
  }

  function togglePin(index) {
    pinned = pinned === index ? -1 : index;
    panes.forEach((pane, i) => {
      pane.element.classList.toggle('pinned', i === pinned);
      const pin = pane.element.querySelector('.compare-pin');
      pin.textContent = i === pinned ? '参照 · 取消' : '设为参照';
    });
    overlay.dataset.pinned = String(pinned);
  }

  function step(by) {
    const next = stepPanes(walk.map(identity), panes.map((pane) => identity(pane.photo)), pinned, by);
    if (!next) return;
    next.forEach((photoId, i) => {
      if (photoId !== identity(panes[i].photo)) load(panes[i], photoById(photoId));
    });
  }

  function update(list) {
    walk = list;
    for (const pane of panes) {
      const photo = photoById(identity(pane.photo));
      if (photo && photo !== pane.photo) load(pane, photo);
    }
    refreshBadges();
  }

  const STEPS = { ArrowRight: 1, ArrowLeft: -1 };

  function onKeyDown(event) {
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (key === 'Escape' && loupe.zoomed) loupe.reset();
    else if (key === 'Escape' || (plain && key === 'c')) dismiss();
    else if (event.shiftKey && loupe.panByArrow(key, focused)) {
      // Shift+arrows pan; the arrows alone step.
    }
    else if (STEPS[key] && plain) step(STEPS[key]);
    else if (key === 'Tab') setFocus((focused + (event.shiftKey ? panes.length - 1 : 1)) % panes.length);
    else if (plain && key === 'z') loupe.toggle(focused);
    else if (plain && key === 'r') togglePin(focused);
    else if (onKey(event, panes[focused].photo)) refreshBadges();
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function dismiss() {
    document.removeEventListener('keydown', onKeyDown, true);
    for (const pane of panes) pane.image.removeAttribute('src');
    overlay.remove();
    document.body.classList.remove('viewing');
    onClose(identity(panes[focused].photo));
  }

  zoom.onclick = () => loupe.toggle(focused);
  close.onclick = dismiss;
  document.addEventListener('keydown', onKeyDown, true);
  document.body.append(overlay);
  document.body.classList.add('viewing');
  setFocus(0);
  togglePin(-1);
  close.focus();
  return { update, refreshBadges };
}

// Decodes the photos chosen to compare before C: the engine shares one
// decoded image among the elements showing its address, so the panes then
// only paint it. The function takes the photos wanted now; the others'
// images are dropped.
export function comparePreloader(source) {
  const images = new Map(); // photo -> <img>
  return (photos) => {
    for (const [photo, image] of images) {
      if (photos.includes(photo)) continue;
      image.removeAttribute('src');
      images.delete(photo);
    }
    for (const photo of photos) {
      if (images.has(photo)) continue;
      const image = el('img', { decoding: 'async' });
      images.set(photo, image);
      source(photo).then((url) => {
        if (images.get(photo) !== image) return null;
        image.src = url;
        return image.decode();
      }).catch(() => {});
    }
  };
}

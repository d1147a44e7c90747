import { DetailsCache, detailsParts } from './capture-details.js';
import { el } from './dom.js';
import { call, errorText } from './host.js';

const KEY = 'lum.viewer.details';

// The viewer's line of capture details (capture-details.js), shown or
// hidden by I or its button, as the person left it. It reads only for the
// photo the viewer has settled on (show(photo)), never for the photos a
// held arrow passes, and each file once.
//
// fileOf(photo) -> { path, fromOriginal }: the file to read, '' for none.
export function detailsPanel(fileOf) {
  const cache = new DetailsCache((path) => call('read_photo_details', { path }));
  let shown = localStorage.getItem(KEY) !== 'hidden';
  let photo = null; // the photo settled on
  let showing = null; // { photoId, path } of what the line says or is reading
  const element = el('p', { className: 'viewer-details', id: 'viewer-details', role: 'status' });
  const button = el('button', { type: 'button', className: 'viewer-details-toggle', id: 'viewer-details-toggle', textContent: '拍摄信息', title: '显示或隐藏拍摄信息（I）' });

  function render() {
    element.hidden = !shown;
    button.setAttribute('aria-pressed', String(shown));
    if (!shown || !photo) return;
    const { path, fromOriginal } = fileOf(photo);
    if (showing && showing.photoId === photo.photoId && showing.path === path) return;
    showing = { photoId: photo.photoId, path };
    element.textContent = '';
    element.title = '';
    if (!path) return;
    const wanted = showing;
    cache.get(photo.photoId, path).then((details) => {
      if (showing !== wanted) return;
      element.textContent = detailsParts(details, fromOriginal).join(' · ');
    }, (error) => {
      if (showing !== wanted) return;
      element.textContent = '拍摄信息读取失败';
      element.title = errorText(error);
    });
  }

  function toggle() {
    shown = !shown;
    localStorage.setItem(KEY, shown ? 'shown' : 'hidden');
    render();
  }

  button.onclick = toggle;
  render();
  return {
    element,
    button,
    // The photo the viewer rests on; again after its file changed.
    show(next) {
      photo = next;
      render();
    },
    // The photo's file may have changed (its original came).
    refresh: render,
    // True when the key was I.
    onKey(event) {
      if (event.ctrlKey || event.metaKey || event.altKey || event.key.toLowerCase() !== 'i') return false;
      toggle();
      return true;
    },
    // Another line: nothing read for this one applies.
    reset() {
      cache.clear();
      photo = null;
      showing = null;
      element.textContent = '';
    },
  };
}

import { el } from './dom.js';
import { errorText } from './host.js';
import { imageSource } from './image-loader.js';

// Shows one photo over the page; Esc, the close button or a click beside the
// photo closes it.
export function openViewer(photo) {
  const status = el('p', { className: 'viewer-status', textContent: '正在载入…' });
  const image = el('img', { className: 'viewer-image', alt: photo.name, hidden: true });
  const close = el('button', { className: 'viewer-close', type: 'button', textContent: '关闭', title: '关闭（Esc）' });
  const overlay = el('div', { className: 'viewer', role: 'dialog', ariaLabel: photo.name },
    el('header', { className: 'viewer-bar' }, el('span', { className: 'viewer-name', textContent: photo.name }), close),
    el('div', { className: 'viewer-stage' }, image, status));

  const onKey = (event) => {
    if (event.key === 'Escape') dismiss();
  };
  function dismiss() {
    document.removeEventListener('keydown', onKey);
    overlay.remove();
  }
  close.onclick = dismiss;
  overlay.onclick = (event) => {
    if (event.target === overlay || event.target.classList.contains('viewer-stage')) dismiss();
  };
  document.addEventListener('keydown', onKey);
  document.body.append(overlay);
  close.focus();

  image.onload = () => {
    status.remove();
    image.hidden = false;
  };
  image.onerror = () => {
    status.textContent = '无法显示这张照片';
  };
  imageSource(photo, true).then(
    (source) => { image.src = source; },
    (error) => { status.textContent = errorText(error); });
}

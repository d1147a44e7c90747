import { CullingGrid } from './culling-grid.js';
import { el, isTyping } from './dom.js';
import { exportPanel } from './export-panel.js';
import { cachedImageProblem, loadCachedPhotos } from './cached-photos.js';
import { attempt, reportError } from './notices.js';
import { orderLinePanel } from './order-line.js';
import { productsPanel } from './products-panel.js';
import { SelectionStore } from './selection-store.js';
import { openViewer } from './viewer.js';

// The culling view: the order line, its cached photos as a grid, the
// products and the export. Keyboard first: arrows move, Enter opens the
// viewer, 1-9 put the photo into a product, Space toggles the last product.
export function cullingView() {
  let line = null;
  let store = null;
  let photos = [];
  let viewer = null;
  let loadCount = 0;

  const products = productsPanel();
  const exporter = exportPanel(() => (line && store ? { line, store, photos } : null));
  const heading = el('h2', { textContent: '照片' });
  const gridHint = el('p', { className: 'hint grid-hint', id: 'grid-hint', textContent: '打开一个订单行，缓存到本机后即可选片。' });

  function badges(photo) {
    if (!store) return null;
    const chosen = store.productsOf(photo.photoId);
    if (!chosen.length) return null;
    return el('span', { className: 'chips', title: chosen.map((i) => store.label(i)).join('、') },
      ...chosen.map((i) => el('span', { className: 'chip', textContent: String(i + 1) })));
  }

  const grid = new CullingGrid({
    thumbnail: (photo) => photo.thumbUrl,
    describeError: (photo, kind = 'thumb') => cachedImageProblem(line, photo, kind),
    badges,
    onOpen: (index) => openAt(index),
  });

  function selectionChanged() {
    grid.refresh();
    products.update();
    exporter.update();
  }

  // Digits and Space act on `photo`; true when the key was one of them.
  function applyProductKey(event, photo) {
    if (!store || !photo || event.ctrlKey || event.metaKey || event.altKey) return false;
    let product = -1;
    if (/^[1-9]$/.test(event.key)) product = Number(event.key) - 1;
    else if (event.key === ' ') product = store.lastProduct;
    if (product < 0) return false;
    store.toggle(photo.photoId, product);
    selectionChanged();
    return true;
  }

  function openAt(index) {
    if (!photos.length || viewer) return;
    grid.setCursor(index);
    viewer = openViewer({
      photos,
      index,
      source: (photo) => Promise.resolve(photo.previewUrl),
      name: (photo) => photo.fileName,
      describeError: (photo) => cachedImageProblem(line, photo, 'preview'),
      badges,
      onKey: applyProductKey,
      // The grid follows when the viewer closes, not on every flip.
      onClose: (i) => {
        viewer = null;
        grid.setCursor(i);
        grid.element.focus();
      },
    });
  }

  async function show(next) {
    const loading = ++loadCount;
    line = next;
    store = new SelectionStore(next, (message) => reportError(new Error(message)));
    products.setStore(store);
    heading.textContent = `照片 · ${next.orderId} / ${next.orderLineId}`;
    gridHint.textContent = '正在读取本机缓存…';
    const cached = await attempt('读取本机缓存失败', () => loadCachedPhotos(next));
    if (loading !== loadCount) return;
    photos = cached ? cached.photos : [];
    grid.setPhotos(photos);
    gridHint.textContent = photos.length
      ? `${photos.length} 张照片 · 方向键移动，回车查看大图，数字键 1–9 选入商品`
      : '本机还没有这个订单行的照片：点“缓存到本机”从照片服务端下载。';
    selectionChanged();
    if (photos.length) grid.setCursor(0);
  }

  const orderLine = orderLinePanel({ onOpen: show });

  function onKeyDown(event) {
    if (viewer || isTyping(event) || !photos.length || event.defaultPrevented) return;
    if (grid.handleKey(event)) {
      event.preventDefault();
      return;
    }
    if (event.key === 'Enter') {
      openAt(grid.cursor);
      event.preventDefault();
    } else if (applyProductKey(event, photos[grid.cursor])) {
      event.preventDefault();
    }
  }

  const element = el('div', { className: 'culling', id: 'culling-view' },
    el('aside', { className: 'sidebar' }, orderLine.element, products.element, exporter.element),
    el('section', { className: 'photos' },
      el('header', { className: 'photos-head' }, heading, gridHint),
      el('div', { className: 'grid-frame' }, grid.element)));
  return { element, onKeyDown, showLine: orderLine.show };
}

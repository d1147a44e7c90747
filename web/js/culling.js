import { CullingGrid } from './culling-grid.js';
import { el, isTyping } from './dom.js';
import { exportPanel } from './export-panel.js';
import { filterBar } from './filter-bar.js';
import { cachedImageProblem, fetchOriginal, loadCachedPhotos, localFileUrl } from './cached-photos.js';
import { compareChoice } from './compare-choice.js';
import { comparePreloader, openCompare } from './compare-view.js';
import { detailsPanel } from './details-panel.js';
import { startDragOut } from './drag-out.js';
import { layoutControls } from './layout-controls.js';
import { originalFetcher } from './loupe-original.js';
import { historyOf } from './mark-history.js';
import { markCommand } from './mark-keys.js';
import { autoAdvanceSwitch, markButtons } from './mark-tools.js';
import { attempt, reportError } from './notices.js';
import { orderLinePanel } from './order-line.js';
import { filterCounts, viewedPhotos } from './photo-filter.js';
import { pairPhotos, pairedSignals } from './photo-pairs.js';
import { NO_SIGNALS, readSignals, signalsText } from './photo-signals.js';
import { burstOf, keepOnlyChanges, stackPhotos } from './photo-stacks.js';
import { productChips } from './product-chips.js';
import { productsPanel } from './products-panel.js';
import { ProvisionalPhotos, shownImage } from './provisional-photos.js';
import { rememberCursor, rememberedCursor } from './recent-lines.js';
import { serverAccess } from './settings.js';
import { PRODUCT_COUNT, SelectionStore, lineKey } from './selection-store.js';
import { taskWatcher } from './tasks.js';
import { openViewer } from './viewer.js';

// The culling view: the order line, its cached photos as a grid, the
// products and the export. Keyboard first: arrows move, Enter opens the
// viewer, 1-9 put the photo into a product, Space toggles the last product,
// P picks, X rejects, 0 clears, Ctrl+Z undoes a mark (mark-keys.js),
// "-" and "+" size the tiles, "[" collapses the side panels; F, S and /
// filter, sort and search (filter-bar.js), G opens a stack of frames and K
// keeps one frame of a burst. Shift+arrows or Shift/Ctrl+click choose 2–4
// photos and C compares them side by side (compare-view.js). The grid and
// the viewer walk only the photos the filter shows. The export
// stays in sight either way: below the side panels, or below the grid.
// While the line's cache task runs, its photos come in from the task's
// events as their thumbnails land, and can be culled at once.
export function cullingView() {
  let line = null;
  let store = null;
  let history = null; // the marks' undo and redo for the line
  let listed = []; // the line's files: cached, or arriving while it is cached
  let photos = []; // those files, each RAW+JPEG pair as one; the grid shows `arranged.tiles`
  let cached = []; // what the line's cache index holds
  let cacheDir = '';
  let reading = false;
  let following = null; // { taskId, provisional } while the line's cache task runs
  const fetchedOriginals = new Map(); // photoId -> the original's path, for the line shown
  // The viewer's capture details: from the original once it is on disk.
  const details = detailsPanel((photo) => {
    const original = fetchedOriginals.get(photo.photoId);
    return original ? { path: original, fromOriginal: true } : { path: photo.previewPath || '', fromOriginal: false };
  });
  let viewer = null;
  let compare = null;
  let loadCount = 0;
  // The photo the cursor was on when the line was last open, until it is
  // among the photos or the person moves; and whether the page itself is
  // moving the cursor, which is not the person's choice to remember.
  let restoring = '';
  let placing = false;
  let lineSignals = NO_SIGNALS; // as read for the line's files
  let signals = NO_SIGNALS; // as they speak of `photos`
  const expanded = new Set(); // the stacks opened
  let arranged = stackPhotos([], signals.groupOf, expanded);
  const marks = {
    productsOf: (photoId) => store.productsOf(photoId),
    isPicked: (photoId) => store.isPicked(photoId),
    signalsOf: (photoId) => signals.byId.get(photoId),
  };

  const products = productsPanel();
  const replays = { onUndo: () => replay('undo'), onRedo: () => replay('redo') };
  const markTools = markButtons('', replays);
  const viewerTools = markButtons('viewer-', replays);
  const autoAdvance = autoAdvanceSwitch();
  const exporter = exportPanel(() => (line && store ? { line, store, photos } : null));
  const heading = el('h2', { textContent: '照片' });
  const gridHint = el('p', { className: 'hint grid-hint', id: 'grid-hint', textContent: '打开一个订单行，缓存到本机后即可选片。' });

  function badges(photo) {
    return store ? productChips(store, photo.photoId) : null;
  }

  // The host answers from the cache index, which a running task has not
  // written yet.
  function imageProblem(photo, kind) {
    if (photo.provisional) return Promise.resolve('这张照片还在缓存，暂时无法显示');
    return cachedImageProblem(line, photo, kind);
  }

  const layout = layoutControls((next) => {
    grid.setSizeStep(next.sizeStep);
    element.classList.toggle('sidebar-collapsed', next.sidebarCollapsed);
  }, () => grid.element.clientWidth);
  const grid = new CullingGrid({
    sizeStep: layout.layout().sizeStep,
    thumbnail: (photo) => photo.thumbUrl,
    describeError: (photo, kind = 'thumb') => imageProblem(photo, kind),
    badges,
    stackOf: (photo) => arranged.stackOf(photo.photoId),
    onStack: (index) => toggleStack(arranged.tiles[index]),
    onKeepOnly: (index) => keepOnly(arranged.tiles[index]),
    onOpen: (index) => openAt(index),
    isChosen: (photoId) => choice.isChosen(photoId),
    onDragOut: (index, transfer) => startDragOut(draggedPhotos(arranged.tiles[index]), transfer),
    onCursor: (index) => {
      if (placing || !line || !arranged.tiles[index]) return;
      restoring = '';
      rememberCursor(line, arranged.tiles[index].photoId);
    },
  });
  // The shown image of a photo: its preview, or its thumbnail until then.
  const shownUrl = (photo) => Promise.resolve(shownImage(photo).url);
  const preload = comparePreloader(shownUrl);
  const choice = compareChoice({
    grid,
    order: () => arranged.tiles.map((photo) => photo.photoId),
    onCompare: openComparison,
    onChange: (photoIds) => preload(arranged.tiles.filter((photo) => photoIds.includes(photo.photoId))),
  });
  const bar = filterBar({ onChange: () => arrange(true), onDone: () => grid.element.focus() });

  // The photos the filter shows, in its order, as the grid and the viewer
  // walk them; `keep` as in display.
  function arrange(keep) {
    const view = bar.view();
    arranged = stackPhotos(store ? viewedPhotos(photos, view, marks) : [], signals.groupOf, expanded);
    grid.setPhotos(arranged.tiles, { keep });
    if (viewer) viewer.update(arranged.walk);
    if (compare) compare.update(arranged.walk);
    if (store) bar.update(filterCounts(photos, view.search, marks, PRODUCT_COUNT), store);
  }

  function place(index) {
    placing = true;
    try {
      grid.setCursor(index);
    } finally {
      placing = false;
    }
  }

  // A mark may take the photo out of the filter: the cursor then moves on.
  function selectionChanged(keep = true) {
    arrange(keep);
    if (viewer) viewer.refreshBadges();
    products.update();
    exporter.update();
    markTools.update(history);
    viewerTools.update(history);
  }

  // The cursor, or the viewer when it is open, on that photo if shown (a
  // paired RAW's on its pair).
  function moveTo(photoId) {
    const id = store.idOf(photoId);
    const index = viewer ? arranged.walk.findIndex((photo) => photo.photoId === id) : arranged.tileIndex(id);
    if (index < 0) return;
    if (viewer) viewer.goTo(index);
    else grid.setCursor(index);
  }

  // The photo after `photo` where the person looks: the viewer, or the grid.
  function photoAfter(photo) {
    const list = viewer ? arranged.walk : arranged.tiles;
    const next = list[list.indexOf(photo) + 1];
    return next ? next.photoId : '';
  }

  // Back to the marks before the last change, or forward again; the photo
  // they changed comes into view.
  function replay(direction) {
    const photoId = store ? history[direction](store) : '';
    if (!photoId) return;
    selectionChanged();
    moveTo(photoId);
  }

  // The mark keys act on `photo`; true when the key was one of them. With
  // auto-advance on, a mark moves on to the next photo; clearing does not.
  function applyMarkKey(event, photo) {
    if (!store || !photo) return false;
    const command = markCommand(event, store.lastProduct);
    if (!command) return false;
    const after = photoAfter(photo);
    if (command.kind === 'undo' || command.kind === 'redo') {
      replay(command.kind);
    } else if (history.mark(store, photo.photoId, command)) {
      selectionChanged();
      if (autoAdvance.on() && command.kind !== 'clear') moveTo(after);
    }
    return true;
  }

  function toggleStack(photo) {
    const stack = photo && arranged.stackOf(photo.photoId);
    if (!stack) return false;
    if (!expanded.delete(stack.group.id)) expanded.add(stack.group.id);
    arrange(true);
    // A frame of a stack closed goes under its stack's tile.
    grid.setCursor(arranged.tileIndex(photo.photoId));
    return true;
  }

  // "保留这张，取消本组其余".
  function keepOnly(photo) {
    const group = store && photo ? burstOf(signals.groupOf, photo.photoId) : null;
    if (!group) return false;
    const changes = keepOnlyChanges(group, photo.photoId, (id) => store.marksOf(id), store.lastProduct);
    if (history.setMarks(store, photo.photoId, changes)) selectionChanged();
    return true;
  }

  // G opens or closes the photo's stack (in the grid), K keeps it of its
  // burst; true when the key was one of them.
  function applyStackKey(event, photo) {
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    const key = event.key.toLowerCase();
    if (key === 'k') return keepOnly(photo);
    return key === 'g' && !viewer && toggleStack(photo);
  }

  // The photo's quality signals, whether it is a RAW+JPEG pair, and for a
  // frame of a burst the button that keeps it; null when there is none.
  function photoInfo(photo) {
    const text = signalsText(signals.byId.get(photo.photoId));
    const pair = photo.raw ? el('span', { className: 'pair-badge', id: 'viewer-pair', textContent: 'RAW+JPEG', title: photo.raw.fileName }) : null;
    const keep = burstOf(signals.groupOf, photo.photoId)
      ? el('button', { type: 'button', className: 'secondary small', id: 'viewer-keep-only', textContent: '保留这张，取消本组其余', title: '快捷键 K', onclick: () => keepOnly(photo) })
      : null;
    if (!text && !pair && !keep) return null;
    return el('span', { className: 'photo-info' }, pair, text ? el('span', { className: 'photo-signals', id: 'viewer-signals', textContent: text }) : null, keep);
  }

  // A drag takes the photos chosen to compare when it starts on one of
  // them, else the photo under the pointer.
  function draggedPhotos(photo) {
    const ids = choice.isChosen(photo.photoId) ? choice.chosen() : [photo.photoId];
    return arranged.tiles.filter((tile) => ids.includes(tile.photoId))
      .map((tile) => ({ ...tile, originalPath: fetchedOriginals.get(tile.photoId) || '' }));
  }

  // The originals of the line the viewer opens on, each fetched once; those
  // on disk go with a drag out.
  function originalsOf(shownLine) {
    const fetchOnce = originalFetcher(async (photoId) => {
      const path = await fetchOriginal(shownLine, photoId, serverAccess());
      if (line && lineKey(line) === lineKey(shownLine)) {
        fetchedOriginals.set(photoId, path);
        details.refresh();
      }
      return localFileUrl(path);
    });
    return (photo) => (photo.provisional
      ? Promise.reject(new Error('这张照片还在缓存，暂时无法读取原图'))
      : fetchOnce(photo.photoId));
  }

  function openAt(index) {
    if (!arranged.tiles.length || viewer) return;
    grid.setCursor(index);
    viewer = openViewer({
      photos: arranged.walk,
      index: arranged.walk.indexOf(arranged.tiles[grid.cursor]),
      source: shownUrl,
      placeholder: (photo) => photo.thumbUrl,
      identity: (photo) => photo.photoId,
      name: (photo) => photo.fileName,
      describeError: (photo) => imageProblem(photo, shownImage(photo).kind),
      badges,
      info: photoInfo,
      original: originalsOf(line),
      panel: details.element,
      onSettle: details.show,
      onKey: (event, photo) => applyMarkKey(event, photo) || applyStackKey(event, photo) || details.onKey(event),
      tools: el('span', { className: 'viewer-tools' }, viewerTools.element, details.button),
      // The grid follows when the viewer closes, not on every flip.
      onClose: (i) => {
        viewer = null;
        grid.setCursor(arranged.walk[i] ? arranged.tileIndex(arranged.walk[i].photoId) : grid.cursor);
        grid.element.focus();
      },
    });
  }

  function openComparison(photoIds) {
    if (viewer || compare) return;
    compare = openCompare({
      walk: arranged.walk,
      panes: photoIds,
      source: shownUrl,
      identity: (photo) => photo.photoId,
      name: (photo) => photo.fileName,
      badges,
      onKey: (event, photo) => applyMarkKey(event, photo) || applyStackKey(event, photo),
      onClose: (photoId) => {
        compare = null;
        const index = arranged.tileIndex(photoId);
        grid.setCursor(index >= 0 ? index : grid.cursor);
        grid.element.focus();
      },
    });
  }

  function showHint() {
    const arrived = following ? following.provisional.list.length : 0;
    if (arrived) {
      const task = taskWatcher.find(following.taskId);
      const total = task && task.totalCount ? ` / ${task.totalCount}` : '';
      gridHint.textContent = `正在缓存：已到 ${arrived}${total} 张 · 可以边缓存边选片`;
    } else if (following) {
      gridHint.textContent = photos.length ? `正在缓存 · 先显示本机已有的 ${photos.length} 张` : '正在缓存，照片到了就会显示在这里…';
    } else {
      gridHint.textContent = photos.length
        ? `${photos.length} 张照片 · 方向键移动，回车看大图，数字键 1–9 选入商品，P 选用，X 淘汰，Ctrl+Z 撤销，- / + 调大小`
        : '本机还没有这个订单行的照片：点“缓存到本机”从照片服务端下载。';
    }
  }

  // `keep`: the same line again, so the cursor, the scroll and an open
  // viewer stay on their photos.
  function display(next, keep) {
    listed = next;
    const paired = pairPhotos(next);
    photos = paired.photos;
    signals = pairedSignals(lineSignals, paired.aliases);
    store.setPairs(paired.aliases);
    showHint();
    selectionChanged(keep);
    const restored = arranged.tileIndex(store.idOf(restoring));
    if (restored >= 0) {
      restoring = '';
      place(restored);
    } else if (!keep && next.length) {
      place(0);
    }
  }

  async function show(next) {
    const loading = ++loadCount;
    // Reopened, or read again when its cache task has ended.
    const same = Boolean(line) && lineKey(line) === lineKey(next);
    line = next;
    following = null;
    reading = true;
    if (!same) {
      fetchedOriginals.clear();
      details.reset();
      restoring = rememberedCursor(next);
      store = new SelectionStore(next, (message) => reportError(new Error(message)));
      history = historyOf(store);
      products.setStore(store);
      lineSignals = NO_SIGNALS;
      signals = NO_SIGNALS;
      expanded.clear();
      bar.reset();
      gridHint.textContent = '正在读取本机缓存…';
    }
    heading.textContent = `照片 · ${next.orderId} / ${next.orderLineId}`;
    const result = await attempt('读取本机缓存失败', () => loadCachedPhotos(next));
    if (loading !== loadCount) return;
    reading = false;
    cached = result ? result.photos : [];
    cacheDir = result ? result.cacheDir : '';
    lineSignals = await readSignals(cacheDir);
    if (loading !== loadCount) return;
    display(cached, same);
    follow();
  }

  // The line's cache task while it waits or runs: the one "缓存到本机"
  // started, or one found for the line, which the line panel then shows.
  // Its photos replace the cached ones once the first has landed, so a
  // line cached before does not blink empty. When it ends the line panel
  // has the line read again from its index.
  function follow() {
    if (!line || reading) return;
    const task = orderLine.findTask(cacheDir);
    if (!task) {
      following = null;
      return;
    }
    if (!following || following.taskId !== task.id) following = { taskId: task.id, provisional: new ProvisionalPhotos() };
    following.provisional.update(task.files);
    const { list } = following.provisional;
    const next = list.length ? list : cached;
    if (next !== listed) display(next, true);
    else showHint();
  }

  const orderLine = orderLinePanel({ onOpen: show });
  // After the line panel's: a task that has just ended is its to handle.
  taskWatcher.subscribe((tasks, change) => {
    if (following && !change.all && !change.ids.has(following.taskId)) return;
    follow();
  });

  function onKeyDown(event) {
    if (viewer || compare || isTyping(event) || event.defaultPrevented) return;
    if (layout.onKey(event) || bar.onKey(event)) {
      event.preventDefault();
      return;
    }
    const photo = arranged.tiles[grid.cursor];
    if (!photo) return;
    if (choice.onKey(event) || grid.handleKey(event)) {
      event.preventDefault();
      return;
    }
    if (event.key === 'Enter') {
      openAt(grid.cursor);
      event.preventDefault();
    } else if (applyMarkKey(event, photo) || applyStackKey(event, photo)) {
      event.preventDefault();
    }
  }

  const element = el('div', { className: 'culling', id: 'culling-view' },
    el('aside', { className: 'sidebar', id: 'culling-sidebar' }, orderLine.element, products.element),
    exporter.element,
    el('section', { className: 'photos' },
      el('header', { className: 'photos-head' }, layout.toggle, heading, gridHint, markTools.element, choice.element, autoAdvance.element, layout.sizeControl),
      bar.element,
      el('div', { className: 'grid-frame' }, grid.element, grid.positionLabel)));
  element.classList.toggle('sidebar-collapsed', layout.layout().sidebarCollapsed);
  return { element, onKeyDown, showLine: orderLine.show };
}

import { el } from './dom.js';
import { onceAFrame } from './frames.js';
import { DEFAULT_SIZE_STEP, gridGeometry, gridHeight, indexRange, tileOrigin } from './grid-geometry.js';
import { keptCursor } from './provisional-photos.js';

// Rows kept in the page above and below the visible ones.
const MARGIN_ROWS = 2;

// The thumbnails of an order line as a grid that stays smooth with
// thousands of photos: only the rows on screen (plus a margin) are in the
// page, and their elements are reused as it scrolls. The tiles fill the
// grid's width at the size the person chose (setSizeStep).
//
// While the grid moves, a tile's image starts only once the tile has stayed
// on screen for a frame, and a fast scroll keeps no tiles at all: it loads
// and lays out nothing for the rows it only passes. A tile that leaves the
// page drops its load.
//
// options: thumbnail(photo) -> url, describeError(photo) ->
// Promise<text>, badges(photo) -> element or null (its --product colours
// the tile), onOpen(index), onCursor(index), sizeStep; for stacks of
// frames: stackOf(photo) -> { group, count, open, first } or undefined,
// onStack(index) (open or close the tile's stack), onKeepOnly(index) (keep
// this frame of its burst); isChosen(photoId) (chosen to compare);
// onDragOut(index, dataTransfer) -> false when the tile's photo has nothing
// to hand over yet (the drag does not start).
// `positionLabel` is for the view to put over the
// grid: it shows while the grid flies.
export class CullingGrid {
  constructor(options) {
    this.options = options;
    this.photos = [];
    this.cursor = 0;
    this.sizeStep = options.sizeStep ?? DEFAULT_SIZE_STEP;
    this.geometry = gridGeometry(0, this.sizeStep);
    this.tiles = new Map(); // photo index -> tile
    this.spare = [];
    this.waiting = new Set(); // tiles whose image has not started
    this.arriving = new Set(); // on-screen tiles that came while the grid moved
    this.shownTop = 0; // the scroll position the tiles were last rendered for
    this.canvas = el('div', { className: 'grid-canvas' });
    this.element = el('div', { className: 'grid-scroller', id: 'culling-grid', tabIndex: 0 }, this.canvas);
    // Where a flying grid is in the line; the view puts it over the grid.
    this.positionLabel = el('div', { className: 'grid-position', hidden: true });
    this.marginTimer = 0;
    this.schedule = onceAFrame(() => this.render());
    this.element.addEventListener('scroll', () => this.schedule(), { passive: true });
    new ResizeObserver(() => this.layout()).observe(this.element);
  }

  // `keep`: the same order line again, grown while it is cached or read
  // from its index at the end. The cursor stays on its photo, the scroll
  // stays, and a tile still showing the same thumbnail is only moved, so
  // the person's place and the loaded images survive.
  setPhotos(photos, { keep = false } = {}) {
    const before = this.photos;
    this.photos = photos;
    this.element.dataset.count = String(photos.length);
    if (!keep) {
      this.cursor = 0;
      for (const tile of this.tiles.values()) this.retire(tile);
      this.tiles.clear();
      this.element.scrollTop = 0;
      this.layout();
      return;
    }
    this.cursor = keptCursor(before, this.cursor, photos);
    if (photos.length) this.element.dataset.cursor = String(this.cursor);
    const indexOf = new Map(photos.map((photo, index) => [photo.photoId, index]));
    const tiles = [...this.tiles.values()];
    this.tiles.clear();
    for (const tile of tiles) {
      const index = indexOf.get(tile.dataset.photoId);
      if (index === undefined || this.tiles.has(index) || tile.thumb !== this.options.thumbnail(photos[index])) {
        this.retire(tile);
        continue;
      }
      tile.dataset.index = String(index);
      this.label(tile, photos[index]);
      this.decorate(tile, index);
      this.tiles.set(index, tile);
    }
    this.layout();
  }

  // Another tile size: the photo the person looks at stays where it was.
  setSizeStep(step) {
    this.sizeStep = step;
    this.layout();
  }

  layout() {
    const geometry = gridGeometry(this.element.clientWidth, this.sizeStep);
    const anchor = this.anchor();
    const changed = geometry.columns !== this.geometry.columns || geometry.rowHeight !== this.geometry.rowHeight;
    this.geometry = geometry;
    const { style, dataset } = this.element;
    dataset.columns = String(geometry.columns);
    style.setProperty('--tile-width', `${geometry.tileWidth}px`);
    style.setProperty('--tile-height', `${geometry.tileHeight}px`);
    style.setProperty('--thumb-height', `${geometry.thumbHeight}px`);
    this.canvas.style.height = `${gridHeight(geometry, this.photos.length)}px`;
    if (changed && anchor) this.element.scrollTop = tileOrigin(geometry, anchor.index).y - anchor.offset;
    for (const [index, tile] of this.tiles) this.place(tile, index);
    // A jump of the page's own, not a scroll passing rows by.
    this.shownTop = this.element.scrollTop;
    this.render();
  }

  // The cursor's photo when it is on screen, else the first one there, and
  // how far below the top of the view its tile begins.
  anchor() {
    if (!this.photos.length || !this.element.clientHeight) return null;
    const [first, end] = this.range(0);
    const index = this.cursor >= first && this.cursor < end ? this.cursor : first;
    if (index >= this.photos.length) return null;
    return { index, offset: tileOrigin(this.geometry, index).y - this.element.scrollTop };
  }

  // The photo indexes whose rows are on screen, or within `margin` rows.
  range(margin) {
    const height = this.element.clientHeight || this.geometry.rowHeight;
    return indexRange(this.geometry, this.photos.length, this.element.scrollTop, height, margin);
  }

  // The tiles for the rows on screen and a margin of rows either way. A
  // grid flying by more than half a screen a frame keeps no tiles, so the
  // engine has nothing to paint as it scrolls (it paints an empty canvas as
  // one colour): only the place in the line shows, over the grid, and the
  // tiles come back at the first frame the grid slows down.
  render() {
    const top = this.element.scrollTop;
    const moved = Math.abs(top - this.shownTop);
    const flying = moved > this.element.clientHeight / 2;
    this.shownTop = top;
    this.showPosition(flying);
    const [first, end] = flying ? [0, 0] : this.range(MARGIN_ROWS);
    for (const [index, tile] of this.tiles) {
      if (index < first || index >= end) {
        this.tiles.delete(index);
        this.retire(tile);
      }
    }
    if (flying) {
      this.schedule();
      return;
    }
    for (let index = first; index < end; index += 1) {
      if (!this.tiles.has(index)) this.tiles.set(index, this.assign(index));
    }
    this.startScreen(moved > 0);
    this.loadMargin();
  }

  showPosition(flying) {
    this.positionLabel.hidden = !flying;
    if (!flying) return;
    const [first] = this.range(0);
    this.positionLabel.textContent = `${Math.min(first + 1, this.photos.length)} / ${this.photos.length}`;
  }

  // Starts the images on screen: at once while the grid stands; while it
  // moves, those that were on screen at the last frame too. The others are
  // looked at again next frame, when the grid may have passed them.
  startScreen(moving) {
    const [from, to] = this.range(0);
    const arriving = new Set();
    for (let index = from; index < to; index += 1) {
      const tile = this.tiles.get(index);
      if (!this.waiting.has(tile)) continue;
      if (!moving || this.arriving.has(tile)) this.startImage(tile);
      else arriving.add(tile);
    }
    this.arriving = arriving;
    if (arriving.size) this.schedule();
  }

  // The margin's images load once the screen's are painted: they would
  // otherwise share the engine with the ones the person is waiting for.
  loadMargin() {
    if (!this.waiting.size || this.marginTimer || this.loadingScreen()) return;
    // The frame that paints the screen's last image starts after this one.
    this.marginTimer = requestAnimationFrame(() => requestAnimationFrame(() => {
      this.marginTimer = 0;
      if (this.loadingScreen()) return;
      for (const tile of this.waiting) this.startImage(tile);
    }));
  }

  // Whether an image on screen has not been shown yet.
  loadingScreen() {
    const [from, to] = this.range(0);
    for (let index = from; index < to; index += 1) {
      const tile = this.tiles.get(index);
      if (tile && tile.dataset.loaded === 'false') return true;
    }
    return false;
  }

  startImage(tile) {
    this.waiting.delete(tile);
    tile.image.src = tile.thumb;
  }

  // Dropping the source also drops its load, if it is still under way.
  retire(tile) {
    tile.hidden = true;
    tile.image.removeAttribute('src');
    this.waiting.delete(tile);
    this.arriving.delete(tile);
    delete tile.dataset.index;
    delete tile.dataset.loaded;
    tile.thumb = '';
    this.spare.push(tile);
  }

  newTile() {
    const image = el('img', { alt: '', decoding: 'async', draggable: false });
    const frame = el('div', { className: 'thumb' }, image);
    const stack = el('button', { type: 'button', className: 'tile-stack', tabIndex: -1 });
    const keep = el('button', { type: 'button', className: 'tile-keep', tabIndex: -1, textContent: '保留这张', title: '保留这张，取消本组其余（K）' });
    const pair = el('span', { className: 'pair-badge tile-pair', textContent: 'RAW+JPEG' });
    const tile = el('div', { className: 'grid-tile' }, frame,
      el('span', { className: 'tile-name' }),
      el('div', { className: 'tile-badges' }), stack, keep, pair);
    tile.image = image;
    tile.pair = pair;
    tile.frame = frame;
    tile.stack = stack;
    tile.keep = keep;
    stack.onclick = (event) => {
      event.stopPropagation();
      this.options.onStack(Number(tile.dataset.index));
    };
    keep.onclick = (event) => {
      event.stopPropagation();
      this.options.onKeepOnly(Number(tile.dataset.index));
    };
    stack.ondblclick = (event) => event.stopPropagation();
    keep.ondblclick = (event) => event.stopPropagation();
    // Shown once decoded, so that "loaded" means it can be painted.
    image.onload = () => {
      const src = image.src;
      image.decode().then(() => {
        if (image.src !== src) return;
        frame.classList.remove('loading');
        tile.dataset.loaded = 'true';
        this.loadMargin();
      }, () => {});
    };
    image.onerror = () => {
      if (!image.getAttribute('src')) return;
      frame.classList.remove('loading');
      this.showProblem(tile, Number(tile.dataset.index));
    };
    tile.draggable = true;
    tile.ondragstart = (event) => {
      if (!this.options.onDragOut(Number(tile.dataset.index), event.dataTransfer)) event.preventDefault();
    };
    tile.onclick = () => this.setCursor(Number(tile.dataset.index));
    tile.ondblclick = () => this.options.onOpen(Number(tile.dataset.index));
    this.canvas.append(tile);
    return tile;
  }

  // A tile for the photo, its image waiting until startScreen or
  // loadMargin starts it.
  assign(index) {
    const tile = this.spare.pop() || this.newTile();
    const photo = this.photos[index];
    tile.hidden = false;
    tile.dataset.index = String(index);
    tile.dataset.loaded = 'false';
    tile.thumb = this.options.thumbnail(photo);
    this.label(tile, photo);
    tile.frame.classList.add('loading');
    tile.frame.querySelector('.thumb-error')?.remove();
    tile.image.hidden = false;
    this.place(tile, index);
    this.decorate(tile, index);
    this.waiting.add(tile);
    return tile;
  }

  // A RAW+JPEG pair (photo-pairs.js) is named by its JPEG and badged.
  label(tile, photo) {
    tile.dataset.photoId = photo.photoId;
    tile.title = photo.fileName;
    tile.children[1].textContent = photo.fileName;
    tile.pair.hidden = !photo.raw;
    tile.pair.title = photo.raw ? photo.raw.fileName : '';
  }

  async showProblem(tile, index) {
    const { thumb } = tile;
    const text = await this.options.describeError(this.photos[index], 'thumb');
    // The tile may have moved meanwhile, as photos came in before it.
    if (tile.thumb !== thumb || !tile.dataset.index) return;
    tile.frame.classList.remove('loading');
    tile.dataset.loaded = 'failed';
    this.loadMargin();
    tile.image.hidden = true;
    tile.frame.querySelector('.thumb-error')?.remove();
    tile.frame.append(el('span', { className: 'thumb-error', textContent: '无法显示', title: text }));
  }

  place(tile, index) {
    const { x, y } = tileOrigin(this.geometry, index);
    tile.style.transform = `translate(${x}px, ${y}px)`;
  }

  decorate(tile, index) {
    tile.classList.toggle('cursor', index === this.cursor);
    tile.classList.toggle('chosen', Boolean(this.options.isChosen && this.options.isChosen(this.photos[index].photoId)));
    const badges = this.options.badges(this.photos[index]);
    tile.classList.toggle('picked', Boolean(badges));
    if (badges) tile.style.setProperty('--pick', badges.style.getPropertyValue('--product'));
    tile.children[2].replaceChildren(...(badges ? [badges] : []));
    this.decorateStack(tile, this.options.stackOf(this.photos[index]));
  }

  // A closed stack's tile says how many frames it holds; an open stack's
  // frames are drawn as one band, its first saying how to close it.
  decorateStack(tile, stack) {
    const burst = Boolean(stack) && stack.group.kind === 'burst';
    tile.classList.toggle('stacked', Boolean(stack) && !stack.open);
    tile.classList.toggle('in-stack', Boolean(stack) && stack.open);
    tile.classList.toggle('stack-first', Boolean(stack) && stack.open && stack.first);
    tile.stack.hidden = !stack || (stack.open && !stack.first);
    if (stack) {
      tile.stack.textContent = stack.open ? '收起' : `${stack.count} 张`;
      tile.stack.title = `${stack.open ? '收起' : '展开'}这组${burst ? '连拍' : '包围曝光'}（G）`;
      tile.dataset.stack = stack.open ? 'open' : String(stack.count);
    } else {
      delete tile.dataset.stack;
    }
    tile.keep.hidden = !burst || !stack.open;
  }

  // Re-reads the products of the tiles in the page.
  refresh() {
    for (const [index, tile] of this.tiles) this.decorate(tile, index);
  }

  setCursor(index) {
    if (!this.photos.length) return;
    const previous = this.cursor;
    this.cursor = Math.max(0, Math.min(this.photos.length - 1, index));
    for (const i of [previous, this.cursor]) {
      const tile = this.tiles.get(i);
      if (tile) this.decorate(tile, i);
    }
    this.reveal(this.cursor);
    this.element.dataset.cursor = String(this.cursor);
    if (this.options.onCursor) this.options.onCursor(this.cursor);
  }

  // Scrolls just enough for the photo's row to be on screen; its tiles
  // come with the next frame, however many keys move the cursor before it.
  reveal(index) {
    const { y } = tileOrigin(this.geometry, index);
    const { tileHeight, gap } = this.geometry;
    const view = this.element;
    if (y < view.scrollTop) view.scrollTop = y - gap;
    else if (y + tileHeight > view.scrollTop + view.clientHeight) view.scrollTop = y + tileHeight + gap - view.clientHeight;
    this.schedule();
  }

  // Arrow keys, Home/End and Page Up/Down move the cursor; true when the
  // key was one of them.
  handleKey(event) {
    const { columns, rowHeight } = this.geometry;
    const pageRows = Math.max(1, Math.floor(this.element.clientHeight / rowHeight));
    const moves = {
      ArrowLeft: -1,
      ArrowRight: 1,
      ArrowUp: -columns,
      ArrowDown: columns,
      PageUp: -columns * pageRows,
      PageDown: columns * pageRows,
      Home: -this.photos.length,
      End: this.photos.length,
    };
    if (!(event.key in moves)) return false;
    this.setCursor(this.cursor + moves[event.key]);
    return true;
  }
}

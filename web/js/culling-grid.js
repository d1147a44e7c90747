import { el } from './dom.js';
import { keptCursor } from './provisional-photos.js';

// Fixed tile geometry, so that the position of any photo is known without
// laying the others out.
const TILE_WIDTH = 176;
const TILE_HEIGHT = 168;
const GAP = 12;
const ROW_HEIGHT = TILE_HEIGHT + GAP;
// Rows kept in the page above and below the visible ones.
const MARGIN_ROWS = 2;

// The thumbnails of an order line as a grid that stays smooth with
// thousands of photos: only the rows on screen (plus a margin) are in the
// page, and their elements are reused as it scrolls.
//
// options: thumbnail(photo) -> url, describeError(photo) ->
// Promise<text>, badges(photo) -> element or null, onOpen(index),
// onCursor(index).
export class CullingGrid {
  constructor(options) {
    this.options = options;
    this.photos = [];
    this.cursor = 0;
    this.columns = 1;
    this.tiles = new Map(); // photo index -> tile
    this.spare = [];
    this.waiting = new Set(); // margin tiles whose image waits for the screen's
    this.frame = 0;
    this.marginTimer = 0;
    this.canvas = el('div', { className: 'grid-canvas' });
    this.element = el('div', { className: 'grid-scroller', id: 'culling-grid', tabIndex: 0 }, this.canvas);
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

  layout() {
    const width = this.element.clientWidth;
    this.columns = Math.max(1, Math.floor((width - GAP) / (TILE_WIDTH + GAP)));
    const rows = Math.ceil(this.photos.length / this.columns);
    this.canvas.style.height = `${rows * ROW_HEIGHT + GAP}px`;
    for (const [index, tile] of this.tiles) this.place(tile, index);
    this.render();
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  // The photo indexes whose rows are on screen, or within `margin` rows.
  range(margin) {
    const top = this.element.scrollTop;
    const height = this.element.clientHeight || ROW_HEIGHT;
    const firstRow = Math.max(0, Math.floor(top / ROW_HEIGHT) - margin);
    const lastRow = Math.ceil((top + height) / ROW_HEIGHT) + margin;
    return [firstRow * this.columns, Math.min(this.photos.length, lastRow * this.columns)];
  }

  render() {
    const [first, end] = this.range(MARGIN_ROWS);
    for (const [index, tile] of this.tiles) {
      if (index < first || index >= end) {
        this.tiles.delete(index);
        this.retire(tile);
      }
    }
    const [visibleFirst, visibleEnd] = this.range(0);
    for (let index = first; index < end; index += 1) {
      if (!this.tiles.has(index)) this.tiles.set(index, this.assign(index, index >= visibleFirst && index < visibleEnd));
    }
    this.loadMargin();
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

  // Whether an image on screen is still loading; starts it if it waits.
  loadingScreen() {
    const [from, to] = this.range(0);
    for (let index = from; index < to; index += 1) {
      const tile = this.tiles.get(index);
      if (tile && (tile.dataset.loaded === 'false' || this.waiting.has(tile))) {
        if (this.waiting.has(tile)) this.startImage(tile);
        return true;
      }
    }
    return false;
  }

  startImage(tile) {
    this.waiting.delete(tile);
    tile.image.src = tile.thumb;
  }

  retire(tile) {
    tile.hidden = true;
    tile.image.removeAttribute('src');
    this.waiting.delete(tile);
    delete tile.dataset.index;
    delete tile.dataset.loaded;
    tile.thumb = '';
    this.spare.push(tile);
  }

  newTile() {
    const image = el('img', { alt: '', decoding: 'async', draggable: false });
    const frame = el('div', { className: 'thumb' }, image);
    const tile = el('div', { className: 'grid-tile' }, frame,
      el('span', { className: 'tile-name' }),
      el('div', { className: 'tile-badges' }));
    tile.image = image;
    tile.frame = frame;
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
    tile.onclick = () => this.setCursor(Number(tile.dataset.index));
    tile.ondblclick = () => this.options.onOpen(Number(tile.dataset.index));
    this.canvas.append(tile);
    return tile;
  }

  assign(index, onScreen) {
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
    if (onScreen) this.startImage(tile);
    else this.waiting.add(tile);
    return tile;
  }

  label(tile, photo) {
    tile.dataset.photoId = photo.photoId;
    tile.title = photo.fileName;
    tile.children[1].textContent = photo.fileName;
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
    const column = index % this.columns;
    const row = Math.floor(index / this.columns);
    tile.style.transform = `translate(${GAP + column * (TILE_WIDTH + GAP)}px, ${GAP + row * ROW_HEIGHT}px)`;
  }

  decorate(tile, index) {
    tile.classList.toggle('cursor', index === this.cursor);
    const badges = this.options.badges(this.photos[index]);
    tile.classList.toggle('picked', Boolean(badges));
    tile.children[2].replaceChildren(...(badges ? [badges] : []));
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

  // Scrolls just enough for the photo's row to be on screen.
  reveal(index) {
    const top = GAP + Math.floor(index / this.columns) * ROW_HEIGHT;
    const view = this.element;
    if (top < view.scrollTop) view.scrollTop = top - GAP;
    else if (top + TILE_HEIGHT > view.scrollTop + view.clientHeight) view.scrollTop = top + TILE_HEIGHT + GAP - view.clientHeight;
    this.render();
  }

  // Arrow keys, Home/End and Page Up/Down move the cursor; true when the
  // key was one of them.
  handleKey(event) {
    const pageRows = Math.max(1, Math.floor(this.element.clientHeight / ROW_HEIGHT));
    const moves = {
      ArrowLeft: -1,
      ArrowRight: 1,
      ArrowUp: -this.columns,
      ArrowDown: this.columns,
      PageUp: -this.columns * pageRows,
      PageDown: this.columns * pageRows,
      Home: -this.photos.length,
      End: this.photos.length,
    };
    if (!(event.key in moves)) return false;
    this.setCursor(this.cursor + moves[event.key]);
    return true;
  }
}

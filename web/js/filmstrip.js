import { el } from './dom.js';
import { filmstripWindow } from './filmstrip-window.js';

// A cell's width and the gap after it, as in selection.css.
const CELL_PITCH = 76;

// The thumbnails of the photos around the shown one, in a strip under the
// viewer; the shown one highlighted, a click goes to another. Only the
// cells that fit are in the page, each kept on its photo while the strip
// moves, so a step brings in one new cell. New cells load their images
// only when the viewer says so (`load`): not while a key is held, nor
// before the shown photo's preview is in, whose decoding they would slow.
//
// options: thumbnail(photo) -> url, name(photo), onPick(index).
export class Filmstrip {
  constructor(options) {
    this.options = options;
    this.photos = [];
    this.current = 0;
    this.load = false;
    this.cells = new Map(); // photo index -> cell
    this.spare = [];
    this.width = 0;
    this.canvas = el('div', { className: 'filmstrip-canvas' });
    this.element = el('div', { className: 'filmstrip', id: 'filmstrip' }, this.canvas);
    new ResizeObserver(() => {
      this.width = this.element.clientWidth;
      this.render();
    }).observe(this.element);
  }

  show(photos, current, load) {
    this.photos = photos;
    this.current = current;
    this.load = load;
    this.render();
  }

  render() {
    const { first, end } = filmstripWindow(this.photos.length, this.current, Math.floor(this.width / CELL_PITCH));
    for (const [index, cell] of this.cells) {
      if (index >= first && index < end && cell.photo === this.photos[index]) continue;
      this.cells.delete(index);
      this.retire(cell);
    }
    for (let index = first; index < end; index += 1) {
      const cell = this.cells.get(index) || this.assign(index);
      cell.classList.toggle('current', index === this.current);
      if (this.load && !cell.image.getAttribute('src')) cell.image.src = this.options.thumbnail(cell.photo);
    }
    // A short strip sits in the middle.
    const left = Math.max(0, (this.width - (end - first) * CELL_PITCH) / 2);
    this.canvas.style.transform = `translateX(${left - first * CELL_PITCH}px)`;
    this.element.dataset.first = String(first);
    this.element.dataset.current = String(this.current);
  }

  assign(index) {
    const cell = this.spare.pop() || this.newCell();
    cell.photo = this.photos[index];
    cell.hidden = false;
    cell.dataset.index = String(index);
    cell.title = this.options.name(cell.photo);
    cell.style.left = `${index * CELL_PITCH}px`;
    this.cells.set(index, cell);
    return cell;
  }

  // Dropping the source also drops a load still under way.
  retire(cell) {
    cell.hidden = true;
    cell.photo = null;
    cell.classList.remove('current');
    cell.image.removeAttribute('src');
    this.spare.push(cell);
  }

  newCell() {
    const image = el('img', { alt: '', decoding: 'async', draggable: false });
    const cell = el('button', { type: 'button', className: 'filmstrip-cell', tabIndex: -1 }, image);
    cell.image = image;
    cell.onclick = () => this.options.onPick(Number(cell.dataset.index));
    this.canvas.append(cell);
    return cell;
  }
}

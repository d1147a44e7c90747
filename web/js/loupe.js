import { FITTED, panBy, zoomAt, zoomedOffset } from './zoom-geometry.js';

// How far a pointer moves before a press on the photo is a drag, not a click.
const DRAG_SLOP_PX = 4;
// An arrow key pans a zoomed photo this far, as if dragging it the other
// way.
const PAN_STEP_PX = 100;
const ARROW_PANS = { ArrowRight: [-1, 0], ArrowLeft: [1, 0], ArrowDown: [0, -1], ArrowUp: [0, 1] };

// 100 % or fitted over one or more stages (a pane each) whose photos share
// one view: zoomed, every pane shows the same part of its own photo. A
// click on a photo zooms to 100 % at the pointer, or back; dragging pans;
// the wheel zooms in (up) or back to fit (down). Only a pane's decoded
// photo zooms (`imageOf(pane)`: its <img>, or null while it has none); a
// zoomed photo is placed by transform, so a pan repaints without layout.
// onChange(view) after each change of the view.
export class Loupe {
  constructor(onChange) {
    this.view = FITTED;
    this.onChange = onChange;
    this.panes = [];
    this.resized = new ResizeObserver(() => this.apply());
  }

  get zoomed() {
    return this.view.zoomed;
  }

  addPane(stage, imageOf) {
    const pane = { stage, imageOf, styled: null };
    this.panes.push(pane);
    this.listen(pane);
    this.resized.observe(stage);
    return this.panes.length - 1;
  }

  // Zooms in at `client` (a pointer's place) or the pane's middle, or back
  // to fit; false when the pane has no photo to zoom.
  toggle(index = 0, client = null) {
    if (this.zoomed) {
      this.set(FITTED);
      return true;
    }
    const pane = this.panes[index];
    const image = pane && pane.imageOf();
    if (!image) return false;
    const shown = image.getBoundingClientRect();
    const stage = pane.stage.getBoundingClientRect();
    const at = client || { x: shown.left + shown.width / 2, y: shown.top + shown.height / 2 };
    const fraction = { x: (at.x - shown.left) / shown.width, y: (at.y - shown.top) / shown.height };
    const point = client ? { x: at.x - stage.left, y: at.y - stage.top } : { x: stage.width / 2, y: stage.height / 2 };
    this.set(zoomAt(fraction, point, naturalSize(image), boxOf(pane.stage)));
    return true;
  }

  pan(dx, dy, index = 0) {
    const pane = this.panes[index];
    const image = pane && pane.imageOf();
    if (!image || !this.zoomed) return;
    this.set(panBy(this.view, dx, dy, naturalSize(image), boxOf(pane.stage)));
  }

  // True when the key was an arrow and the photos are zoomed.
  panByArrow(key, index = 0) {
    const pan = ARROW_PANS[key];
    if (!pan || !this.zoomed) return false;
    this.pan(pan[0] * PAN_STEP_PX, pan[1] * PAN_STEP_PX, index);
    return true;
  }

  reset() {
    if (this.zoomed) this.set(FITTED);
  }

  set(view) {
    this.view = view;
    this.apply();
    if (this.onChange) this.onChange(view);
  }

  // Places each pane's photo for the view: a photo staged since, or a
  // resized stage, included.
  apply() {
    for (const pane of this.panes) {
      const image = pane.imageOf();
      if (pane.styled && pane.styled !== image) unzoom(pane.styled);
      pane.styled = null;
      const zoomed = this.zoomed && Boolean(image);
      pane.stage.classList.toggle('zoomed', zoomed);
      if (!zoomed) {
        if (image) unzoom(image);
        continue;
      }
      const size = naturalSize(image);
      const { x, y } = zoomedOffset(this.view, size, boxOf(pane.stage));
      image.style.width = `${size.width}px`;
      image.style.height = `${size.height}px`;
      image.style.transform = `translate(${x}px, ${y}px)`;
      pane.styled = image;
    }
  }

  // A press on the photo that does not move is a click: zoom there or
  // back. One that moves pans a zoomed photo with the pointer.
  listen(pane) {
    const index = this.panes.length - 1;
    let press = null;
    pane.stage.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      press = { x: event.clientX, y: event.clientY, onImage: event.target === pane.imageOf(), dragging: false };
      pane.stage.setPointerCapture(event.pointerId);
    });
    pane.stage.addEventListener('pointermove', (event) => {
      if (!press) return;
      const dx = event.clientX - press.x;
      const dy = event.clientY - press.y;
      if (!press.dragging && Math.hypot(dx, dy) < DRAG_SLOP_PX) return;
      press.dragging = true;
      press.x = event.clientX;
      press.y = event.clientY;
      this.pan(dx, dy, index);
    });
    pane.stage.addEventListener('pointerup', (event) => {
      const click = press && !press.dragging && press.onImage;
      press = null;
      if (click) this.toggle(index, { x: event.clientX, y: event.clientY });
    });
    pane.stage.addEventListener('pointercancel', () => { press = null; });
    pane.stage.addEventListener('wheel', (event) => {
      event.preventDefault();
      if (event.deltaY < 0 && !this.zoomed) this.toggle(index, { x: event.clientX, y: event.clientY });
      else if (event.deltaY > 0) this.reset();
    }, { passive: false });
  }
}

function naturalSize(image) {
  const ratio = window.devicePixelRatio || 1;
  return { width: image.naturalWidth / ratio, height: image.naturalHeight / ratio };
}

function boxOf(stage) {
  return { width: stage.clientWidth, height: stage.clientHeight };
}

function unzoom(image) {
  image.style.removeProperty('width');
  image.style.removeProperty('height');
  image.style.removeProperty('transform');
}

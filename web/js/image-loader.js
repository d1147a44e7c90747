import { call } from './host.js';

const PREVIEW_EDGE = 512;
const VIEWER_EDGE = 2048;

// The address an <img> shows `photo` from: its lum://local URL, or a JPEG
// preview the host makes (RAW files).
export function imageSource(photo, large = false) {
  if (photo.kind === 'browser') return call('convert_file_src', { path: photo.path });
  return call('read_raw_preview_data_url', { path: photo.path, maxEdge: large ? VIEWER_EDGE : PREVIEW_EDGE });
}

// Loads the images of tiles as they scroll into view. Previews are made one
// at a time, in the order the tiles appear, so the first screen comes first.
export class ImageLoader {
  constructor() {
    this.pending = new Map();
    this.previews = [];
    this.makingPreview = false;
    this.observer = new IntersectionObserver((entries) => this.onVisible(entries), { rootMargin: '400px' });
  }

  // `show(source)` or `fail(error)` is called once the image of `photo` is known.
  watch(element, photo, show, fail) {
    this.pending.set(element, { photo, show, fail });
    this.observer.observe(element);
  }

  // Forgets every tile not yet loaded (the folder changed).
  clear() {
    this.observer.disconnect();
    this.pending.clear();
    this.previews.length = 0;
  }

  onVisible(entries) {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const job = this.pending.get(entry.target);
      this.pending.delete(entry.target);
      this.observer.unobserve(entry.target);
      if (!job) continue;
      if (job.photo.kind === 'preview') this.previews.push(job);
      else this.load(job);
    }
    this.nextPreview();
  }

  async nextPreview() {
    if (this.makingPreview) return;
    const job = this.previews.shift();
    if (!job) return;
    this.makingPreview = true;
    await this.load(job);
    this.makingPreview = false;
    this.nextPreview();
  }

  async load(job) {
    try {
      job.show(await imageSource(job.photo));
    } catch (error) {
      job.fail(error);
    }
  }
}

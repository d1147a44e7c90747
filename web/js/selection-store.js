// The selection of one order line: up to nine products, each named by the
// person, and the photos put into each. Kept in local storage per order
// line, so closing the application loses nothing.
export const PRODUCT_COUNT = 9;

export function lineKey(line) {
  return [line.tenantId, line.orderId, line.orderLineId, line.shootRound].join('|');
}

export function productLabel(names, index) {
  return (names[index] || '').trim() || `商品${index + 1}`;
}

export class SelectionStore {
  // `onError(message)` hears of a selection that could not be saved.
  constructor(line, onError) {
    this.key = `lum.selection:${lineKey(line)}`;
    this.onError = onError;
    this.names = Array(PRODUCT_COUNT).fill('');
    this.picks = new Map(); // photoId -> Set of product indexes
    this.lastProduct = 0;
    this.load();
  }

  load() {
    let stored = null;
    try {
      stored = JSON.parse(localStorage.getItem(this.key) || 'null');
    } catch {
      stored = null;
    }
    if (!stored || typeof stored !== 'object') return;
    if (Array.isArray(stored.names)) {
      stored.names.slice(0, PRODUCT_COUNT).forEach((name, i) => { this.names[i] = String(name ?? ''); });
    }
    for (const [photoId, products] of Object.entries(stored.picks || {})) {
      const valid = (Array.isArray(products) ? products : []).filter((i) => Number.isInteger(i) && i >= 0 && i < PRODUCT_COUNT);
      if (valid.length) this.picks.set(photoId, new Set(valid));
    }
    if (Number.isInteger(stored.lastProduct) && stored.lastProduct >= 0 && stored.lastProduct < PRODUCT_COUNT) {
      this.lastProduct = stored.lastProduct;
    }
  }

  save() {
    const picks = {};
    for (const [photoId, products] of this.picks) picks[photoId] = [...products].sort();
    try {
      localStorage.setItem(this.key, JSON.stringify({ names: this.names, picks, lastProduct: this.lastProduct }));
    } catch (error) {
      this.onError(`选片没有保存：${error.message}`);
    }
  }

  label(index) {
    return productLabel(this.names, index);
  }

  rename(index, name) {
    this.names[index] = name;
    this.save();
  }

  has(photoId, index) {
    const products = this.picks.get(photoId);
    return Boolean(products && products.has(index));
  }

  productsOf(photoId) {
    return [...(this.picks.get(photoId) || [])].sort();
  }

  // Puts the photo into the product, or takes it out again; that product
  // becomes the one Space toggles.
  toggle(photoId, index) {
    const products = this.picks.get(photoId) || new Set();
    if (products.has(index)) products.delete(index);
    else products.add(index);
    if (products.size) this.picks.set(photoId, products);
    else this.picks.delete(photoId);
    this.lastProduct = index;
    this.save();
  }

  // The photos of one product, in the order of `photos`.
  photosIn(index, photos) {
    return photos.filter((photo) => this.has(photo.photoId, index));
  }

  count(index) {
    let n = 0;
    for (const products of this.picks.values()) if (products.has(index)) n += 1;
    return n;
  }

  selectedCount() {
    return this.picks.size;
  }
}

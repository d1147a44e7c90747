// The selection of one order line: up to nine products, each named by the
// person and optionally given a quota of photos, the photos put into each,
// and each photo's verdict: picked (选用) or rejected (淘汰). Kept in local
// storage per order line, so closing the application loses nothing. A line
// with no names or quotas of its own takes the studio's presets.
export const PRODUCT_COUNT = 9;
export const PICK = 'pick';
export const REJECT = 'reject';
const VERDICTS = new Set([PICK, REJECT]);
const PRESETS_KEY = 'lum.productPresets';

// A quota as typed: a whole number of photos, 0 for none.
export function quotaValue(value) {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// The names and quotas kept in `stored` (damaged parts left empty), and
// whether any is set.
function products(stored) {
  const names = Array(PRODUCT_COUNT).fill('');
  const quotas = Array(PRODUCT_COUNT).fill(0);
  if (stored && Array.isArray(stored.names)) {
    stored.names.slice(0, PRODUCT_COUNT).forEach((name, i) => { names[i] = typeof name === 'string' ? name : ''; });
  }
  if (stored && Array.isArray(stored.quotas)) {
    stored.quotas.slice(0, PRODUCT_COUNT).forEach((quota, i) => { quotas[i] = quotaValue(quota); });
  }
  return { names, quotas, set: names.some((name) => name.trim()) || quotas.some(Boolean) };
}

function readJson(key) {
  try {
    const stored = JSON.parse(localStorage.getItem(key) || 'null');
    return stored && typeof stored === 'object' ? stored : null;
  } catch {
    return null;
  }
}

// The studio's products, for every line that has none of its own.
export function productPresets() {
  const { names, quotas } = products(readJson(PRESETS_KEY));
  return { names, quotas };
}

// False when local storage refused them.
export function saveProductPresets({ names, quotas }) {
  try {
    localStorage.setItem(PRESETS_KEY, JSON.stringify({ names: [...names], quotas: [...quotas] }));
    return true;
  } catch {
    return false;
  }
}

// A product's count as shown: "n", or "n / quota".
export function countText(count, quota) {
  return quota ? `${count} / ${quota}` : String(count);
}

// The warning before products over their quotas are exported.
export function overQuotaText(over) {
  const products = over.map(({ label, count, quota }) => `“${label}” ${countText(count, quota)}`).join('，');
  return `以下商品超出张数：${products}。仍要导出吗？`;
}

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
    this.picks = new Map(); // photoId -> Set of product indexes
    this.verdicts = new Map(); // photoId -> PICK or REJECT
    this.aliases = new Map(); // a paired RAW's photoId -> its pair's (setPairs)
    this.lastProduct = 0;
    this.load();
  }

  load() {
    const stored = readJson(this.key);
    const own = products(stored);
    // Saved with the line only once the person set them for it, so that
    // presets saved later still reach the line.
    this.ownProducts = own.set;
    const { names, quotas } = own.set ? own : productPresets();
    this.names = names;
    this.quotas = quotas;
    if (!stored) return;
    for (const [photoId, chosen] of Object.entries(stored.picks || {})) {
      const valid = (Array.isArray(chosen) ? chosen : []).filter((i) => Number.isInteger(i) && i >= 0 && i < PRODUCT_COUNT);
      if (valid.length) this.picks.set(photoId, new Set(valid));
    }
    // Selections kept before verdicts existed have none; a reject beside
    // products (never written by the page) yields to them.
    for (const [photoId, verdict] of Object.entries(stored.verdicts || {})) {
      if (VERDICTS.has(verdict) && !(verdict === REJECT && this.picks.has(photoId))) this.verdicts.set(photoId, verdict);
    }
    if (Number.isInteger(stored.lastProduct) && stored.lastProduct >= 0 && stored.lastProduct < PRODUCT_COUNT) {
      this.lastProduct = stored.lastProduct;
    }
  }

  save() {
    const picks = {};
    for (const [photoId, chosen] of this.picks) picks[photoId] = [...chosen].sort();
    const record = { picks, verdicts: Object.fromEntries(this.verdicts), lastProduct: this.lastProduct };
    if (this.ownProducts) Object.assign(record, { names: this.names, quotas: this.quotas });
    try {
      localStorage.setItem(this.key, JSON.stringify(record));
    } catch (error) {
      this.onError(`选片没有保存：${error.message}`);
    }
  }

  label(index) {
    return productLabel(this.names, index);
  }

  // A RAW+JPEG pair is one photo with one set of marks, kept under the
  // pair's photoId (photo-pairs.js); `aliases` maps each paired RAW's
  // photoId to it, and every method taking a photoId takes either. Marks a
  // RAW has from before it was paired (while it was listed alone) join its
  // pair's: products together, the pair's verdict first, a reject yielding
  // to products.
  setPairs(aliases) {
    this.aliases = aliases;
    for (const [rawId, pairId] of aliases) {
      if (!this.picks.has(rawId) && !this.verdicts.has(rawId)) continue;
      const raw = this.storedMarks(rawId);
      const pair = this.storedMarks(pairId);
      const products = new Set([...pair.products, ...raw.products]);
      const verdict = pair.verdict || raw.verdict;
      this.picks.delete(rawId);
      this.verdicts.delete(rawId);
      this.setMarks(pairId, { products, verdict: verdict === REJECT && products.size ? '' : verdict });
    }
  }

  // The id the photo's marks are kept under.
  idOf(photoId) {
    return this.aliases.get(photoId) || photoId;
  }

  storedMarks(id) {
    return { products: [...(this.picks.get(id) || [])].sort(), verdict: this.verdicts.get(id) || '' };
  }

  // Naming a product, or giving it a quota, makes all the line's products
  // its own, the presets' included.
  rename(index, name) {
    this.names[index] = name;
    this.ownProducts = true;
    this.save();
  }

  setQuota(index, quota) {
    this.quotas[index] = quotaValue(quota);
    this.ownProducts = true;
    this.save();
  }

  // Whether the product holds more photos than its quota.
  over(index) {
    return this.quotas[index] > 0 && this.count(index) > this.quotas[index];
  }

  has(photoId, index) {
    const products = this.picks.get(this.idOf(photoId));
    return Boolean(products && products.has(index));
  }

  productsOf(photoId) {
    return this.storedMarks(this.idOf(photoId)).products;
  }

  isPicked(photoId) {
    return this.verdicts.get(this.idOf(photoId)) === PICK;
  }

  isRejected(photoId) {
    return this.verdicts.get(this.idOf(photoId)) === REJECT;
  }

  // Puts the photo into the product, or takes it out again; that product
  // becomes the one Space toggles. A photo put into a product is wanted,
  // so it is no longer rejected.
  toggle(photoId, index) {
    const id = this.idOf(photoId);
    const products = this.picks.get(id) || new Set();
    if (products.has(index)) products.delete(index);
    else products.add(index);
    if (this.isRejected(id)) this.verdicts.delete(id);
    this.lastProduct = index;
    this.setProducts(id, products);
  }

  togglePick(photoId) {
    const id = this.idOf(photoId);
    if (this.isPicked(id)) this.verdicts.delete(id);
    else this.verdicts.set(id, PICK);
    this.save();
  }

  // A rejected photo is exported nowhere: rejecting it takes it out of its
  // products.
  toggleReject(photoId) {
    const id = this.idOf(photoId);
    if (this.isRejected(id)) {
      this.verdicts.delete(id);
    } else {
      this.verdicts.set(id, REJECT);
      this.picks.delete(id);
    }
    this.save();
  }

  clear(photoId) {
    this.setMarks(photoId, { products: [], verdict: '' });
  }

  // The photo's marks as one value, to be put back with setMarks.
  marksOf(photoId) {
    return this.storedMarks(this.idOf(photoId));
  }

  setMarks(photoId, { products, verdict }) {
    const id = this.idOf(photoId);
    if (verdict) this.verdicts.set(id, verdict);
    else this.verdicts.delete(id);
    this.setProducts(id, new Set(products));
  }

  setProducts(photoId, products) {
    if (products.size) this.picks.set(photoId, products);
    else this.picks.delete(photoId);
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

  verdictCount(verdict) {
    let n = 0;
    for (const value of this.verdicts.values()) if (value === verdict) n += 1;
    return n;
  }

  // The products holding more photos than their quotas, for a warning
  // before they are exported.
  overQuota() {
    const over = [];
    for (let index = 0; index < PRODUCT_COUNT; index += 1) {
      if (this.over(index)) over.push({ index, label: this.label(index), count: this.count(index), quota: this.quotas[index] });
    }
    return over;
  }
}

import { el } from './dom.js';

// Each product has its own colour (--product-1 … --product-9 in
// selection.css), the same on the tiles' chips, in the viewer and in the
// products panel, so a marked photo says at a glance which product holds it.
export function paintProduct(element, index) {
  element.style.setProperty('--product', `var(--product-${index + 1})`);
  return element;
}

// The chips of a photo's products, each its product's name in its colour;
// null for a photo in none. The chips take the colour of the first.
export function productChips(store, photoId) {
  const chosen = store.productsOf(photoId);
  if (!chosen.length) return null;
  const names = chosen.map((index) => store.label(index));
  const chips = chosen.map((index, i) => paintProduct(el('span', { className: 'chip', textContent: names[i] }), index));
  return paintProduct(el('span', { className: 'chips', title: names.join('、') }, ...chips), chosen[0]);
}

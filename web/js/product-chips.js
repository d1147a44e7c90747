import { el } from './dom.js';
import { PICK } from './selection-store.js';

// Each product has its own colour (--product-1 … --product-9 in
// selection.css), the same on the tiles' chips, in the viewer and in the
// products panel, so a marked photo says at a glance which product holds it.
export function paintProduct(element, index) {
  element.style.setProperty('--product', `var(--product-${index + 1})`);
  return element;
}

// The verdict's chip, after the products'; it colours a photo in no
// product, and a rejected one is shown faded (selection.css).
function verdictChip(verdict) {
  const picked = verdict === PICK;
  const chip = el('span', { className: `chip verdict ${picked ? 'picked' : 'rejected'}`, textContent: picked ? '选用' : '淘汰' });
  chip.style.setProperty('--product', `var(${picked ? '--mark-pick' : '--mark-reject'})`);
  return chip;
}

// The chips of a photo's products and verdict, each product's name in its
// colour; null for a photo without marks. The chips take the colour of the
// first.
export function productChips(store, photoId) {
  const { products, verdict } = store.marksOf(photoId);
  const chips = products.map((index) => paintProduct(el('span', { className: 'chip', textContent: store.label(index) }), index));
  if (verdict) chips.push(verdictChip(verdict));
  if (!chips.length) return null;
  const element = el('span', { className: 'chips', title: chips.map((chip) => chip.textContent).join('、') }, ...chips);
  element.style.setProperty('--product', chips[0].style.getPropertyValue('--product'));
  return element;
}

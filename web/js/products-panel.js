import { el } from './dom.js';
import { PRODUCT_COUNT } from './selection-store.js';

// The nine products of the order line: the key that fills each, its name
// (the person's own) and how many photos are in it.
export function productsPanel() {
  let store = null;
  const rows = [];
  const list = el('ol', { className: 'products', id: 'products' });
  for (let index = 0; index < PRODUCT_COUNT; index += 1) {
    const name = el('input', { className: 'product-name', placeholder: `商品${index + 1}`, ariaLabel: `商品 ${index + 1} 的名称` });
    name.onchange = () => {
      if (store) store.rename(index, name.value.trim());
    };
    const count = el('span', { className: 'product-count', dataset: { product: String(index + 1) } });
    const row = el('li', { className: 'product' }, el('kbd', { textContent: String(index + 1) }), name, count);
    rows.push({ row, name, count });
    list.append(row);
  }
  const total = el('p', { className: 'hint', id: 'selected-total' });

  function update() {
    rows.forEach(({ row, name, count }, index) => {
      const n = store ? store.count(index) : 0;
      if (document.activeElement !== name) name.value = store ? store.names[index] : '';
      name.disabled = !store;
      count.textContent = String(n);
      row.classList.toggle('has-photos', n > 0);
      row.classList.toggle('last', Boolean(store) && store.lastProduct === index);
    });
    total.textContent = store ? `已选 ${store.selectedCount()} 张照片 · 空格键切换“${store.label(store.lastProduct)}”` : '';
  }

  function setStore(next) {
    store = next;
    update();
  }

  const element = el('section', { className: 'panel', id: 'products-panel' },
    el('h2', { textContent: '商品' }),
    el('p', { className: 'hint', textContent: '数字键 1–9 把当前照片放进对应商品，再按一次取出。' }),
    list,
    total);
  return { element, update, setStore };
}

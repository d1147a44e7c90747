import { el } from './dom.js';
import { reportError, reportInfo } from './notices.js';
import { paintProduct } from './product-chips.js';
import { PICK, PRODUCT_COUNT, REJECT, countText, saveProductPresets } from './selection-store.js';

// The nine products of the order line: the key that fills each, in the
// product's colour, its name (the person's own), an optional quota and how
// many photos are in it, red over the quota; below, how many photos are
// picked and rejected.
// "保存为默认商品" keeps the names and quotas for the lines that have none.
export function productsPanel() {
  let store = null;
  const rows = [];
  const list = el('ol', { className: 'products', id: 'products' });
  for (let index = 0; index < PRODUCT_COUNT; index += 1) {
    const name = el('input', { className: 'product-name', placeholder: `商品${index + 1}`, ariaLabel: `商品 ${index + 1} 的名称` });
    name.onchange = () => {
      if (store) store.rename(index, name.value.trim());
      update();
    };
    const quota = el('input', { className: 'product-quota', type: 'number', min: '0', step: '1', placeholder: '张数', ariaLabel: `商品 ${index + 1} 的张数（可不填）` });
    quota.onchange = () => {
      if (store) store.setQuota(index, quota.value);
      update();
    };
    const count = el('span', { className: 'product-count', dataset: { product: String(index + 1) } });
    const row = paintProduct(el('li', { className: 'product' }, el('kbd', { textContent: String(index + 1) }), name, quota, count), index);
    rows.push({ row, name, quota, count });
    list.append(row);
  }
  const total = el('p', { className: 'hint', id: 'selected-total' });
  const savePresets = el('button', { type: 'button', className: 'secondary small', id: 'save-product-presets', textContent: '保存为默认商品', disabled: true });
  savePresets.onclick = () => {
    if (!store) return;
    if (saveProductPresets(store)) reportInfo('已保存为默认商品：还没有自己商品名称的订单行都会用它们');
    else reportError(new Error('默认商品没有保存：本机存储拒绝了写入'));
  };

  function update() {
    rows.forEach(({ row, name, quota, count }, index) => {
      const n = store ? store.count(index) : 0;
      if (document.activeElement !== name) name.value = store ? store.names[index] : '';
      if (document.activeElement !== quota) quota.value = store && store.quotas[index] ? String(store.quotas[index]) : '';
      name.disabled = !store;
      quota.disabled = !store;
      count.textContent = countText(n, store ? store.quotas[index] : 0);
      count.classList.toggle('over', Boolean(store) && store.over(index));
      row.classList.toggle('has-photos', n > 0);
      row.classList.toggle('last', Boolean(store) && store.lastProduct === index);
    });
    savePresets.disabled = !store;
    total.textContent = store
      ? `已选 ${store.selectedCount()} 张照片 · 选用 ${store.verdictCount(PICK)} · 淘汰 ${store.verdictCount(REJECT)} · 空格键切换“${store.label(store.lastProduct)}”`
      : '';
  }

  function setStore(next) {
    store = next;
    update();
  }

  const element = el('section', { className: 'panel', id: 'products-panel' },
    el('h2', { textContent: '商品' }),
    el('p', { className: 'hint', textContent: '数字键 1–9 把当前照片放进对应商品，再按一次取出；P 选用，X 淘汰（同时取出商品），0 清除，Ctrl+Z 撤销。张数可不填。' }),
    list,
    total,
    el('div', { className: 'row' }, savePresets));
  return { element, update, setStore };
}

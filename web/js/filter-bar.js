import { el } from './dom.js';
import { FILTERS, SORTS, productFilter } from './photo-filter.js';
import { paintProduct } from './product-chips.js';

// The bar over the culling grid: which photos it shows (a filter with its
// count, a search by file name) and in what order. It holds that view
// ({ filter, search, sort }); `onChange(view)` follows each change, and
// `onDone()` gives the keys back to the grid after a search.
// Keys: F and Shift+F the next and previous filter, S the next sort, / or
// Ctrl+F the search (Enter keeps it, Escape clears it).
export function filterBar({ onChange, onDone }) {
  const view = { filter: 'all', search: '', sort: 'line' };
  let shownFilters = ['all'];

  const filters = el('div', { className: 'filters', id: 'photo-filters', role: 'toolbar', title: '筛选（F / Shift+F）' });
  const buttons = new Map(); // filter -> button
  const search = el('input', { type: 'search', id: 'photo-search', placeholder: '搜索文件名（/）', spellcheck: false });
  search.setAttribute('aria-label', '搜索文件名');
  const sort = el('select', { id: 'photo-sort', title: '排序（S）' },
    ...Object.entries(SORTS).map(([value, { label }]) => el('option', { value, textContent: label })));
  sort.setAttribute('aria-label', '排序');
  const empty = el('span', { className: 'hint filter-empty', id: 'filter-empty' });

  function set(change) {
    Object.assign(view, change);
    search.value = view.search;
    sort.value = view.sort;
    for (const [filter, button] of buttons) button.setAttribute('aria-pressed', String(filter === view.filter));
    onChange(view);
  }

  function button(filter, label) {
    let made = buttons.get(filter);
    if (!made) {
      made = el('button', { type: 'button', className: 'filter', id: `filter-${filter}`, onclick: () => set({ filter }) });
      buttons.set(filter, made);
    }
    made.setAttribute('aria-pressed', String(filter === view.filter));
    return made;
  }

  // Shows the filters with their counts (filterCounts); a product's filter
  // when it has a name of its own or photos, and the one in use always.
  function update(counts, store) {
    const shown = [['all', counts.all], ['unmarked', counts.unmarked], ['marked', counts.marked]]
      .map(([filter, count]) => ({ filter, label: FILTERS[filter].label, count }));
    counts.products.forEach((count, index) => {
      const filter = productFilter(index);
      if (count || (store && store.names[index].trim()) || filter === view.filter) {
        shown.push({ filter, label: store ? store.label(index) : `商品${index + 1}`, count, product: index });
      }
    });
    for (const filter of ['soft', 'exposure']) shown.push({ filter, label: FILTERS[filter].label, count: counts[filter] });
    filters.replaceChildren(...shown.map(({ filter, label, count, product }) => {
      const made = button(filter, label);
      made.replaceChildren(label, el('span', { className: 'filter-count', textContent: String(count) }));
      made.dataset.count = String(count);
      if (product !== undefined) paintProduct(made, product).classList.add('product-filter');
      return made;
    }));
    shownFilters = shown.map(({ filter }) => filter);
    const current = shown.find(({ filter }) => filter === view.filter);
    const nothing = current && !current.count && (counts.all || view.search);
    empty.textContent = nothing ? '没有符合的照片' : '';
  }

  function step(list, current, delta) {
    const at = list.indexOf(current);
    return list[(at + delta + list.length) % list.length];
  }

  search.oninput = () => set({ search: search.value });
  search.onkeydown = (event) => {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    if (event.key === 'Escape') set({ search: '' });
    event.preventDefault();
    event.stopPropagation();
    onDone();
  };
  sort.onchange = () => set({ sort: sort.value });

  // True when the key was one of the bar's.
  function onKey(event) {
    if (event.altKey || event.metaKey) return false;
    const key = event.key.toLowerCase();
    if (event.ctrlKey) {
      if (key !== 'f') return false;
    } else if (key === 'f') {
      set({ filter: step(shownFilters, view.filter, event.shiftKey ? -1 : 1) });
      return true;
    } else if (key === 's' && !event.shiftKey) {
      set({ sort: step(Object.keys(SORTS), view.sort, 1) });
      return true;
    } else if (event.key !== '/') {
      return false;
    }
    search.focus();
    search.select();
    return true;
  }

  // A new order line starts with all its photos shown, in the order chosen.
  function reset() {
    view.filter = 'all';
    view.search = '';
    search.value = '';
  }

  const element = el('div', { className: 'filter-bar', id: 'filter-bar' }, filters, empty, el('span', { className: 'filter-tools' }, search, sort));
  return { element, update, onKey, reset, view: () => view };
}

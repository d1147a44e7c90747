import { el } from './dom.js';
import { SIZE_STEPS, applyLayoutCommand, layoutCommand, loadLayout, saveLayout } from './culling-layout.js';
import { sizeStep } from './grid-geometry.js';

// The culling view's own controls: the tile size (a slider, or "-" and
// "+") and the side panels shown or collapsed (a button, or "["). They
// hold the layout, which starts as the person left it (layout());
// `apply(layout)` makes the view follow each change. `gridWidth()`: the
// grid's width, which tells the size steps that change its columns.
export function layoutControls(apply, gridWidth) {
  let layout = loadLayout();
  const size = el('input', {
    type: 'range', id: 'tile-size', min: '0', max: String(SIZE_STEPS - 1), step: '1',
    title: '照片大小：拖动，或按 - 缩小、+ 放大',
  });
  size.setAttribute('aria-label', '照片大小');
  const toggle = el('button', { type: 'button', className: 'secondary small', id: 'toggle-sidebar' });
  toggle.setAttribute('aria-controls', 'culling-sidebar');

  function show() {
    size.value = String(layout.sizeStep);
    const collapsed = layout.sidebarCollapsed;
    toggle.textContent = collapsed ? '展开侧栏 ›' : '‹ 收起侧栏';
    toggle.title = `${collapsed ? '展开' : '收起'}订单行和商品（[ 键）`;
    toggle.setAttribute('aria-expanded', String(!collapsed));
  }

  function set(next) {
    if (next === layout) return;
    layout = next;
    saveLayout(layout);
    show();
    apply(layout);
  }

  size.oninput = () => set({ ...layout, sizeStep: sizeStep(size.value) });
  toggle.onclick = () => set(applyLayoutCommand(layout, 'sidebar', gridWidth()));

  // True when the key was one of the layout's.
  function onKey(event) {
    const command = layoutCommand(event);
    if (!command) return false;
    set(applyLayoutCommand(layout, command, gridWidth()));
    return true;
  }

  show();
  const sizeControl = el('label', { className: 'size-control' }, el('span', { textContent: '小' }), size, el('span', { textContent: '大' }));
  return { toggle, sizeControl, onKey, layout: () => layout };
}

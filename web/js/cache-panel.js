import { el, formatTime } from './dom.js';
import { call } from './host.js';
import { attempt, reportInfo } from './notices.js';
import { formatSize } from './photos.js';
import { orderPayload } from './cached-photos.js';
import { recentLines } from './recent-lines.js';
import { cacheLimits } from './settings.js';

// The local photo cache: where it is, how big, cleanup by the saved limits,
// and the order lines opened lately with their cache, each clearable.
export function cachePanel({ openLine }) {
  const root = el('p', { className: 'mono', id: 'cache-root' });
  const usage = el('p', { id: 'cache-usage' });
  const lines = el('div', { className: 'cache-lines', id: 'cache-lines' });
  const cleanup = el('button', { type: 'button', className: 'secondary', id: 'cleanup-cache', textContent: '按设置清理' });
  const openRoot = el('button', { type: 'button', className: 'secondary', textContent: '打开缓存文件夹' });

  cleanup.onclick = async () => {
    const { cacheMaxSizeGb, cacheRetentionDays } = cacheLimits();
    const result = await attempt('清理缓存失败', () => call('cleanup_photo_cache', { cacheMaxSizeGb, cacheRetentionDays }));
    if (result) reportInfo(result.message);
    refresh();
  };
  openRoot.onclick = () => attempt('打开缓存文件夹失败', () => call('open_photo_cache_root_dir', {}));

  function lineRow(line, item) {
    const clear = el('button', { type: 'button', className: 'secondary small', textContent: '清除缓存', disabled: !item.hasCache });
    // Script dialogs are not shown in the application: the button asks again itself.
    clear.onclick = async () => {
      if (clear.dataset.confirm !== 'yes') {
        clear.dataset.confirm = 'yes';
        clear.textContent = '确认清除？';
        return;
      }
      const cleared = await attempt('清除缓存失败', () => call('clear_photo_cache', { payload: { tenantId: line.tenantId, orders: [orderPayload(line)] } }));
      if (cleared) reportInfo(`已清除 ${line.orderId} / ${line.orderLineId} 的本机缓存`);
      refresh();
    };
    const open = el('button', { type: 'button', className: 'link', textContent: `${line.orderId} / ${line.orderLineId} · 第 ${line.shootRound} 轮`, onclick: () => openLine(line) });
    return el('div', { className: 'cache-line' },
      open,
      el('span', { textContent: item.hasCache ? `${item.photoCount} 张 · ${formatSize(item.totalBytes)} · ${formatTime(item.cachedAt)}` : '未缓存' }),
      clear);
  }

  async function refresh() {
    const rootDir = await attempt('读取缓存位置失败', () => call('get_photo_cache_root_dir', {}));
    root.textContent = rootDir || '';
    const total = await attempt('读取缓存用量失败', () => call('get_photo_cache_usage', {}));
    usage.textContent = total ? `共 ${formatSize(total.totalBytes)}，${total.orderCount} 个订单行` : '';
    const recent = recentLines();
    if (!recent.length) {
      lines.replaceChildren(el('p', { className: 'hint', textContent: '还没有打开过订单行。' }));
      return;
    }
    // The host groups by tenant: ask per tenant, keep the order.
    const rows = await Promise.all(recent.map((line) => attempt('读取缓存状态失败',
      () => call('check_local_cache_status', { payload: { tenantId: line.tenantId, orders: [orderPayload(line)] } }))
      .then((items) => (items && items[0] ? lineRow(line, items[0]) : null))));
    lines.replaceChildren(...rows.filter(Boolean));
  }

  const element = el('section', { className: 'panel wide', id: 'cache-panel' },
    el('header', { className: 'panel-head' }, el('h2', { textContent: '本机缓存' }), el('div', { className: 'row' }, cleanup, openRoot)),
    el('h3', { textContent: '位置' }), root,
    el('h3', { textContent: '用量' }), usage,
    el('h3', { textContent: '最近的订单行' }), lines);
  return { element, refresh };
}

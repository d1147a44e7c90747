import { el, field, formatTime } from './dom.js';
import { readableError } from './explain.js';
import { call } from './host.js';
import { attempt, reportError, reportInfo } from './notices.js';
import { rememberLine } from './recent-lines.js';
import { cacheLimits, serverAccess, settings, syncAccess, tenantId } from './settings.js';
import { lineTask, rememberLineTask } from './line-tasks.js';
import { isCanceled } from './task-display.js';
import { showTaskCard } from './task-view.js';
import { isUnfinished, taskWatcher } from './tasks.js';

const STATUS_TEXT = { none: '未缓存', partial_success: '部分缓存', success: '已缓存', stale: '服务端有更新' };

// What the person should know beyond the status: why the server was not
// reached, or that cached files went missing here.
function statusAdvice(result, line) {
  if (result.serverError) {
    return el('p', { className: 'status-advice', id: 'status-advice', textContent: readableError(result.serverError, `订单 ${line.orderId} / 订单行 ${line.orderLineId}`) });
  }
  const missing = result.totalCount - result.cachedCount;
  if (result.status === 'partial_success' && result.cachedAt && missing > 0) {
    return el('p', { className: 'status-advice', id: 'status-advice', textContent: `本机缺少 ${missing} 张照片的缓存文件，按“缓存到本机”补齐。` });
  }
  return null;
}

// The order line being culled: which one, its cache state against the photo
// server, and "缓存到本机" with the task's progress.
//
// onOpen(line) runs when a line is opened or its cache task has ended. The
// task is the one "缓存到本机" started for the line, even from before a
// switch to another line or a page reload, or one found filling the
// line's folder once it is known (findTask).
export function orderLinePanel({ onOpen }) {
  let line = null;
  let taskId = '';
  const orderId = el('input', { id: 'order-id', placeholder: '例如 DEMO-1001', spellcheck: false });
  const orderLineId = el('input', { id: 'order-line-id', placeholder: '例如 L1', spellcheck: false });
  const shootRound = el('input', { id: 'shoot-round', type: 'number', min: '1', step: '1', value: '1' });
  const open = el('button', { type: 'submit', className: 'primary', id: 'open-line', textContent: '打开' });
  const status = el('div', { className: 'cache-status', id: 'cache-status' });
  const cache = el('button', { type: 'button', className: 'primary', id: 'start-cache', textContent: '缓存到本机', disabled: true });
  const progress = el('div', { className: 'line-task', id: 'cache-task' });

  const form = el('form', { className: 'line-form' },
    el('div', { className: 'form-grid three' }, field('订单号', orderId), field('订单行号', orderLineId), field('拍摄轮次', shootRound)),
    open);
  form.onsubmit = (event) => {
    event.preventDefault();
    const next = {
      tenantId: tenantId(),
      orderId: orderId.value.trim(),
      orderLineId: orderLineId.value.trim(),
      shootRound: Math.max(1, Math.trunc(Number(shootRound.value)) || 1),
    };
    if (!next.orderId || !next.orderLineId) {
      reportError(new Error('请填写订单号和订单行号'));
      return;
    }
    openLine(next);
  };

  async function openLine(next) {
    line = next;
    taskId = '';
    progress.replaceChildren();
    rememberLine(line);
    // Adopted before the line is read, so that a task ending meanwhile has
    // the line read again.
    findTask('');
    onOpen(line);
    await refreshStatus();
  }

  async function refreshStatus() {
    if (!line) return;
    const shown = line;
    status.dataset.state = 'busy';
    status.replaceChildren(el('p', { className: 'hint', textContent: '正在向照片服务端查询缓存状态…' }));
    cache.disabled = true;
    const result = await attempt('查询缓存状态失败', () => call('get_photo_cache_status', {
      payload: { tenantId: shown.tenantId, orderId: shown.orderId, orderLineId: shown.orderLineId, shootRound: shown.shootRound, ...serverAccess() },
    }));
    if (line !== shown) return;
    cache.disabled = Boolean(taskId && isUnfinished(taskWatcher.find(taskId) || {}));
    if (!result) {
      status.dataset.state = 'failed';
      status.replaceChildren();
      return;
    }
    status.dataset.state = result.status;
    status.replaceChildren(...[
      el('p', { className: 'status-line' },
        el('span', { className: `badge ${result.status}`, textContent: STATUS_TEXT[result.status] || result.status }),
        // The badge names the state; the count does not repeat it.
        el('span', { textContent: `本机 ${result.cachedCount} / 共 ${result.totalCount} 张` })),
      // For a reachable server the message is the status word itself.
      result.message !== result.status ? el('p', { className: 'status-message', textContent: result.message }) : null,
      statusAdvice(result, shown),
      el('p', { className: 'status-versions', textContent: [
        result.serverVersion ? `服务端版本 ${result.serverVersion.slice(0, 12)}` : '服务端版本未知',
        result.cachedAt ? `缓存于 ${formatTime(result.cachedAt)}` : '',
      ].filter(Boolean).join(' · ') }),
    ].filter(Boolean));
  }

  cache.onclick = async () => {
    if (!line) return;
    const started = line;
    if (!serverAccess().serverUrl) {
      reportError(new Error('请先在“连接设置”里填写照片服务端地址'));
      return;
    }
    cache.disabled = true;
    const ids = await attempt('缓存失败', () => call('start_photo_cache_tasks', {
      payload: {
        ...syncAccess(),
        orders: [{ orderId: line.orderId, orderLineId: line.orderLineId, shootRound: line.shootRound }],
        // Photos cached before and unchanged on the server are kept, not
        // downloaded again.
        onlyChanged: true,
        ...serverAccess(),
        ...cacheLimits(),
      },
    }));
    // The person may have opened another line while the call was on its way.
    if (!ids || !ids.length) {
      if (line === started) cache.disabled = false;
      return;
    }
    rememberLineTask(started, ids[0]);
    if (line === started) taskId = ids[0];
    taskWatcher.started(ids);
  };

  let finishedShown = '';
  taskWatcher.subscribe((tasks, change) => {
    if (!taskId || !(change.all || change.ids.has(taskId))) return;
    const task = taskWatcher.find(taskId);
    if (!task) {
      progress.replaceChildren();
      return;
    }
    showTaskCard(progress, task, { compact: true });
    if (isUnfinished(task) || finishedShown === task.id) return;
    finishedShown = task.id;
    if (task.taskStatus === 'failed' && !isCanceled(task)) reportError(new Error(task.message), '缓存没有完成');
    else reportInfo(task.message);
    refreshStatus();
    if (line) onOpen(line);
  });

  function adopt(task) {
    if (taskId === task.id) return;
    taskId = task.id;
    cache.disabled = true;
    showTaskCard(progress, task, { compact: true });
  }

  // The open line's unfinished cache task, adopted; null when none runs.
  // `cacheDir`: the line's folder, '' while it is not known.
  function findTask(cacheDir) {
    const current = taskId && taskWatcher.find(taskId);
    if (current && isUnfinished(current)) return current;
    const task = lineTask(taskWatcher.tasks, line, cacheDir);
    if (task) adopt(task);
    return task;
  }

  // Another order line of the same studio: the inputs follow.
  function show(next) {
    orderId.value = next.orderId;
    orderLineId.value = next.orderLineId;
    shootRound.value = String(next.shootRound);
    openLine({ ...next, tenantId: tenantId() });
  }

  const element = el('section', { className: 'panel', id: 'order-line-panel' },
    el('h2', { textContent: '订单行' }),
    form,
    status,
    el('div', { className: 'row' }, cache),
    progress);
  // The server address is needed before anything can be cached.
  if (!settings().serverUrl) status.replaceChildren(el('p', { className: 'hint', textContent: '先在“连接设置”里填写或查找照片服务端。' }));
  return { element, show, findTask, current: () => line };
}

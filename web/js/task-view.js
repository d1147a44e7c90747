import { el, formatTime } from './dom.js';
import { STATUS_TEXT, isUnfinished, taskProgress, taskWatcher } from './tasks.js';

const TYPE_TEXT = { cache: '缓存', export: '导出' };

// One task as a person follows it: what it is, a progress bar, the file it
// is on, its message, and cancel or clear.
export function taskCard(task, { compact = false } = {}) {
  const progress = taskProgress(task);
  const done = task.successCount + task.failCount + task.duplicateCount;
  const title = `${TYPE_TEXT[task.taskType] || task.taskType} · ${[task.orderId, task.orderLineId].filter(Boolean).join(' / ') || '—'}`;
  const counts = `${done} / ${task.totalCount}` + (task.failCount ? `，失败 ${task.failCount}` : '');
  const actions = el('div', { className: 'task-actions' });
  if (isUnfinished(task)) {
    actions.append(el('button', { type: 'button', className: 'secondary small', textContent: '取消', onclick: () => taskWatcher.cancel(task.id) }));
  } else if (!compact) {
    actions.append(el('button', { type: 'button', className: 'secondary small', textContent: '清除', onclick: () => taskWatcher.clear(task.id) }));
  }
  const bar = el('div', { className: 'progress', role: 'progressbar', ariaValueMin: '0', ariaValueMax: '100', ariaValueNow: String(Math.round(progress * 100)) },
    el('div', { className: 'progress-fill' }));
  bar.firstChild.style.width = `${(progress * 100).toFixed(1)}%`;
  return el('article', { className: `task ${task.taskStatus}`, dataset: { taskId: task.id, status: task.taskStatus, type: task.taskType } },
    el('header', { className: 'task-head' },
      compact ? null : el('span', { className: 'task-title', textContent: title }),
      el('span', { className: `badge ${task.taskStatus}`, textContent: STATUS_TEXT[task.taskStatus] || task.taskStatus }),
      el('span', { className: 'task-counts', textContent: counts }),
      actions),
    bar,
    task.currentFileName ? el('p', { className: 'task-file', textContent: `当前：${task.currentFileName}` }) : null,
    el('p', { className: 'task-message', textContent: task.message || '' }),
    compact ? null : el('p', { className: 'task-meta', textContent: [
      task.targetDir,
      `开始 ${formatTime(task.startedTime)}`,
      task.finishedTime ? `结束 ${formatTime(task.finishedTime)}` : '',
    ].filter(Boolean).join(' · ') }));
}

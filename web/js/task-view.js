import { el, formatTime } from './dom.js';
import { STATUS_TEXT, TaskPace, countsText, displayStatus, paceText, taskProgress } from './task-display.js';
import { isUnfinished, taskWatcher } from './tasks.js';

const TYPE_TEXT = { cache: '缓存', export: '导出' };

// The parts of each card that change with its task.
const cardParts = new WeakMap();
// Per running task, shared by its cards (the tasks panel's and a line's).
const paces = new Map();

// One task as a person follows it: what it is, a progress bar, the file it
// is on, a running cache task's speed and time left, its message, and
// cancel or clear.
export function taskCard(task, { compact = false } = {}) {
  const parts = {
    compact,
    action: '',
    title: compact ? null : el('span', { className: 'task-title' }),
    badge: el('span', {}),
    counts: el('span', { className: 'task-counts' }),
    actions: el('div', { className: 'task-actions' }),
    fill: el('div', { className: 'progress-fill' }),
    file: el('p', { className: 'task-file' }),
    pace: el('p', { className: 'task-pace' }),
    message: el('p', { className: 'task-message' }),
    meta: compact ? null : el('p', { className: 'task-meta' }),
  };
  parts.bar = el('div', { className: 'progress', role: 'progressbar', ariaValueMin: '0', ariaValueMax: '100' }, parts.fill);
  const card = el('article', {},
    el('header', { className: 'task-head' }, parts.title, parts.badge, parts.counts, parts.actions),
    parts.bar,
    parts.message,
    parts.meta);
  cardParts.set(card, parts);
  updateTaskCard(card, task);
  return card;
}

// Brings a card up to its task's state in place, so that a button being
// pressed is not swapped out from under the pointer as the task moves on.
export function updateTaskCard(card, task) {
  const parts = cardParts.get(card);
  const progress = taskProgress(task);
  const shown = displayStatus(task);
  card.className = `task ${shown}`;
  Object.assign(card.dataset, { taskId: task.id, status: task.taskStatus, type: task.taskType });
  if (parts.title) parts.title.textContent = `${TYPE_TEXT[task.taskType] || task.taskType} · ${[task.orderId, task.orderLineId].filter(Boolean).join(' / ') || '—'}`;
  parts.badge.className = `badge ${shown}`;
  parts.badge.textContent = STATUS_TEXT[shown] || task.taskStatus;
  parts.counts.textContent = countsText(task);

  const action = isUnfinished(task) ? 'cancel' : parts.compact ? '' : 'clear';
  if (action !== parts.action) {
    parts.action = action;
    parts.actions.replaceChildren(...(action === 'cancel'
      ? [el('button', { type: 'button', className: 'secondary small', textContent: '取消', onclick: () => taskWatcher.cancel(task.id) })]
      : action === 'clear'
        ? [el('button', { type: 'button', className: 'secondary small', textContent: '清除', onclick: () => taskWatcher.clear(task.id) })]
        : []));
  }

  parts.bar.ariaValueNow = String(Math.round(progress * 100));
  parts.fill.style.width = `${(progress * 100).toFixed(1)}%`;
  if (task.currentFileName) {
    parts.file.textContent = `当前：${task.currentFileName}`;
    if (!parts.file.parentNode) parts.bar.after(parts.file);
  } else {
    parts.file.remove();
  }
  const pace = task.taskType === 'cache' ? paceOf(task) : '';
  if (pace) {
    parts.pace.textContent = pace;
    if (!parts.pace.parentNode) (parts.file.parentNode ? parts.file : parts.bar).after(parts.pace);
  } else {
    parts.pace.remove();
  }
  parts.message.textContent = task.message || '';
  if (parts.meta) {
    parts.meta.textContent = [
      task.targetDir,
      `开始 ${formatTime(task.startedTime)}`,
      task.finishedTime ? `结束 ${formatTime(task.finishedTime)}` : '',
    ].filter(Boolean).join(' · ');
  }
}

// The speed line of a cache task while it runs; '' otherwise.
function paceOf(task) {
  const now = Date.now();
  let pace = paces.get(task.id);
  if (!pace) {
    pace = new TaskPace();
    paces.set(task.id, pace);
  }
  pace.observe(task, now);
  if (task.taskStatus === 'running') return paceText(task, pace, now);
  if (!isUnfinished(task)) paces.delete(task.id);
  return '';
}

// Shows `task` as the one card in `container`, updating the card there
// when it is the same task's.
export function showTaskCard(container, task, options) {
  const card = container.firstElementChild;
  if (card && cardParts.has(card) && card.dataset.taskId === task.id) updateTaskCard(card, task);
  else container.replaceChildren(taskCard(task, options));
}

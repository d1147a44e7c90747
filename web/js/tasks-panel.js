import { el } from './dom.js';
import { taskCard, updateTaskCard } from './task-view.js';
import { isUnfinished, taskWatcher } from './tasks.js';

// Every cache and export task of this run, newest first.
export function tasksPanel() {
  const list = el('div', { className: 'task-list' });
  const empty = el('p', { className: 'hint', textContent: '还没有任务。缓存订单行或导出选片后，任务会出现在这里。' });
  const clearFinished = el('button', { type: 'button', className: 'secondary', textContent: '清除已完成', onclick: () => taskWatcher.clearFinished() });
  const refresh = el('button', { type: 'button', className: 'secondary', textContent: '刷新', onclick: () => taskWatcher.refresh() });
  const section = el('section', { className: 'panel wide', id: 'tasks-panel' },
    el('header', { className: 'panel-head' }, el('h2', { textContent: '任务' }), el('div', { className: 'row' }, refresh, clearFinished)),
    list);
  const cards = new Map();

  function cardOf(task) {
    const card = cards.get(task.id);
    if (card) {
      updateTaskCard(card, task);
      return card;
    }
    const created = taskCard(task);
    cards.set(task.id, created);
    return created;
  }

  // One task's card follows it: updated, added in id order, or removed.
  function follow(id) {
    const task = taskWatcher.find(id);
    if (!task) {
      cards.get(id)?.remove();
      cards.delete(id);
      return;
    }
    const shown = cards.has(id);
    const card = cardOf(task);
    if (!shown) list.insertBefore(card, [...list.children].find((other) => other !== empty && other.dataset.taskId < id) || null);
  }

  taskWatcher.subscribe((tasks, change) => {
    clearFinished.disabled = !tasks.some((task) => !isUnfinished(task));
    if (change.all) {
      const shown = new Set(tasks.map((task) => task.id));
      for (const id of cards.keys()) if (!shown.has(id)) cards.delete(id);
      list.replaceChildren(...tasks.map(cardOf));
    } else {
      for (const id of change.ids) follow(id);
    }
    if (!cards.size) list.replaceChildren(empty);
    else empty.remove();
  });
  return section;
}

// The number of unfinished tasks, for the tab's label.
export function unfinishedCount(tasks) {
  return tasks.filter(isUnfinished).length;
}

import { el } from './dom.js';
import { taskCard } from './task-view.js';
import { isUnfinished, taskWatcher } from './tasks.js';

// Every cache and export task of this run, newest first.
export function tasksPanel() {
  const list = el('div', { className: 'task-list' });
  const clearFinished = el('button', { type: 'button', className: 'secondary', textContent: '清除已完成', onclick: () => taskWatcher.clearFinished() });
  const refresh = el('button', { type: 'button', className: 'secondary', textContent: '刷新', onclick: () => taskWatcher.refresh() });
  const section = el('section', { className: 'panel wide', id: 'tasks-panel' },
    el('header', { className: 'panel-head' }, el('h2', { textContent: '任务' }), el('div', { className: 'row' }, refresh, clearFinished)),
    list);

  taskWatcher.subscribe((tasks) => {
    clearFinished.disabled = !tasks.some((task) => !isUnfinished(task));
    list.replaceChildren(...(tasks.length
      ? tasks.map((task) => taskCard(task))
      : [el('p', { className: 'hint', textContent: '还没有任务。缓存订单行或导出选片后，任务会出现在这里。' })]));
  });
  return section;
}

// The number of unfinished tasks, for the tab's label.
export function unfinishedCount(tasks) {
  return tasks.filter(isUnfinished).length;
}

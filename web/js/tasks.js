import { call, on } from './host.js';
import { reportError } from './notices.js';
import { isUnfinished } from './task-events.js';
import { TaskWatcher } from './task-watcher.js';

export { isUnfinished };

export const STATUS_TEXT = {
  waiting: '等待中',
  running: '进行中',
  success: '完成',
  partial_success: '部分完成',
  failed: '失败',
};

// How far a task is, 0 to 1.
export function taskProgress(task) {
  if (!task.totalCount) return isUnfinished(task) ? 0 : 1;
  const done = task.successCount + task.failCount + task.duplicateCount;
  return Math.min(1, done / task.totalCount);
}

export const taskWatcher = new TaskWatcher({ call, on, report: reportError });

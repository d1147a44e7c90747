import { call, on } from './host.js';
import { reportError } from './notices.js';
import { isUnfinished } from './task-events.js';
import { TaskWatcher } from './task-watcher.js';

export { isUnfinished };

// How far a task is, 0 to 1.
export function taskProgress(task) {
  if (!task.totalCount) return isUnfinished(task) ? 0 : 1;
  const done = task.successCount + task.failCount + task.duplicateCount;
  return Math.min(1, done / task.totalCount);
}

export const taskWatcher = new TaskWatcher({ call, on, report: reportError });

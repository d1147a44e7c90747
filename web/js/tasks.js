import { call } from './host.js';
import { reportError } from './notices.js';

// The host's background tasks (cache and export), polled while any of them
// is still waiting or running: nothing on the native side pushes events.
const POLL_MS = 500;
const UNFINISHED = new Set(['waiting', 'running']);

export const STATUS_TEXT = {
  waiting: '等待中',
  running: '进行中',
  success: '完成',
  partial_success: '部分完成',
  failed: '失败',
};

export function isUnfinished(task) {
  return UNFINISHED.has(task.taskStatus);
}

// How far a task is, 0 to 1.
export function taskProgress(task) {
  if (!task.totalCount) return isUnfinished(task) ? 0 : 1;
  const done = task.successCount + task.failCount + task.duplicateCount;
  return Math.min(1, done / task.totalCount);
}

class TaskWatcher {
  constructor() {
    this.tasks = [];
    this.listeners = new Set();
    this.timer = 0;
    this.failedBefore = false;
  }

  subscribe(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  find(id) {
    return this.tasks.find((task) => task.id === id);
  }

  async refresh() {
    clearTimeout(this.timer);
    this.timer = 0;
    try {
      this.tasks = await call('list_photo_import_tasks', {});
      this.failedBefore = false;
    } catch (error) {
      // Reported once per outage, not every half second.
      if (!this.failedBefore) reportError(error, '读取任务列表失败');
      this.failedBefore = true;
    }
    for (const listener of this.listeners) listener(this.tasks);
    if (this.tasks.some(isUnfinished)) this.timer = setTimeout(() => this.refresh(), POLL_MS);
  }

  async cancel(id) {
    await this.act('取消任务失败', 'cancel_photo_import_task', { taskId: id });
  }

  async clear(id) {
    await this.act('清除任务失败', 'clear_photo_import_task', { taskId: id });
  }

  async clearFinished() {
    await this.act('清除已完成任务失败', 'clear_finished_photo_import_tasks', {});
  }

  async act(context, method, params) {
    try {
      await call(method, params);
    } catch (error) {
      reportError(error, context);
    }
    await this.refresh();
  }
}

export const taskWatcher = new TaskWatcher();

import { TaskBook, isUnfinished } from './task-events.js';

// Only for a shell that pushes no events.
const POLL_MS = 500;

function nextFrame(callback) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => callback());
  else queueMicrotask(callback);
}

// The host's background tasks (cache and export) as the page follows them:
// the list once, when the first subscriber comes, then the host's "task"
// events; the list again only when asked or when an event cannot be
// placed. A shell without events is polled while anything is unfinished.
//
// Subscribers hear at most once a frame: listener(tasks, { all, ids }),
// `tasks` newest first, `ids` the tasks that changed or left since the
// last call, `all` when any task may have.
export class TaskWatcher {
  // `call` and `on` as the host's bridge has them (`on` null when it pushes
  // nothing); `report(error, context)` shows a failure.
  constructor({ call, on = null, report, schedule = nextFrame }) {
    this.call = call;
    this.on = on;
    this.report = report;
    this.schedule = schedule;
    this.book = new TaskBook();
    this.listeners = new Set();
    this.following = false;
    this.loaded = false;
    this.fetching = null;
    // Events that came while the list was on its way; null when none is.
    this.buffered = null;
    this.pending = null;
    this.timer = 0;
    this.failedBefore = false;
  }

  get tasks() {
    return this.book.list();
  }

  find(id) {
    return this.book.get(id);
  }

  subscribe(listener) {
    this.listeners.add(listener);
    if (this.listeners.size === 1) this.refresh();
    else if (this.loaded) this.changed({ all: true });
    return () => this.listeners.delete(listener);
  }

  // Fetches the whole list; one fetch serves every request made while it runs.
  refresh() {
    if (!this.following) {
      this.following = true;
      if (this.on) this.on('task', (event) => this.receive(event));
    }
    if (!this.fetching) this.fetching = this.fetchList().finally(() => { this.fetching = null; });
    return this.fetching;
  }

  async fetchList() {
    clearTimeout(this.timer);
    this.timer = 0;
    this.buffered = [];
    try {
      this.book.replace(await this.call('list_photo_import_tasks', {}));
      this.failedBefore = false;
    } catch (error) {
      // Reported once per outage, not at every attempt.
      if (!this.failedBefore) this.report(error, '读取任务列表失败');
      this.failedBefore = true;
    }
    const buffered = this.buffered;
    this.buffered = null;
    this.book.replay(buffered);
    this.loaded = true;
    this.changed({ all: true });
    if (!this.on && this.book.list().some(isUnfinished)) this.timer = setTimeout(() => this.refresh(), POLL_MS);
  }

  receive(event) {
    if (this.buffered) {
      this.buffered.push(event);
      return;
    }
    const { id, changed, resync } = this.book.apply(event);
    if (changed) this.changed({ ids: [id] });
    if (resync) this.refresh();
  }

  changed({ all = false, ids = [] }) {
    if (!this.pending) {
      this.pending = { all: false, ids: new Set() };
      this.schedule(() => this.notify());
    }
    if (all) this.pending.all = true;
    for (const id of ids) this.pending.ids.add(id);
  }

  notify() {
    const change = this.pending;
    this.pending = null;
    const tasks = this.book.list();
    for (const listener of [...this.listeners]) listener(tasks, change);
  }

  // Tasks the page has just started. Their first events may have come
  // before the call that started them answered, so their subscribers hear
  // of them again; a shell without events is asked.
  started(ids) {
    if (!this.on) return this.refresh();
    this.changed({ ids });
    return Promise.resolve();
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

  // The host's events tell what the action did.
  async act(context, method, params) {
    try {
      await this.call(method, params);
    } catch (error) {
      this.report(error, context);
    }
    if (!this.on) await this.refresh();
  }
}

// The page's copy of the host's background tasks, kept from a fetched list
// and the "task" events pushed after it. No page and no host here: the
// watcher feeds it.
//
// An event is {id, removed: true}, or the task's members but its files
// plus `revision` and, when it is about one file, `file` (that file's
// record with its `index` in the task's files). Each carries the whole
// state of the task and of its file, so replaying events over a newer list
// converges to the newest state.

const UNFINISHED = new Set(['waiting', 'running']);
const FINISHED_FILE = new Set(['success', 'failed', 'duplicate']);
// Members of an event that are not the task record's.
const NOT_HEADER = new Set(['revision', 'file', 'files', 'removed']);

export function isUnfinished(task) {
  return UNFINISHED.has(task.taskStatus);
}

// Whether a file record has its outcome: counted in its task's counters.
export function isFinishedFile(file) {
  return FINISHED_FILE.has(file.taskStatus);
}

// Ids compare as text, greatest (newest) first, as the host lists them.
function newestFirst(a, b) {
  if (a.id === b.id) return 0;
  return a.id < b.id ? 1 : -1;
}

function header(event) {
  const task = {};
  for (const [key, value] of Object.entries(event)) if (!NOT_HEADER.has(key)) task[key] = value;
  return task;
}

export class TaskBook {
  constructor() {
    this.tasks = new Map();
    // The last applied event revision of each task and of each of its files
    // (by index). What is known only from a list has none and so takes the
    // next event; a list record carries no revision to compare with.
    this.seen = new Map();
    // Ids are not reused: a worker's update that arrives after its task was
    // cleared must not bring the task back.
    this.removed = new Set();
  }

  get(id) {
    return this.tasks.get(id);
  }

  list() {
    return [...this.tasks.values()].sort(newestFirst);
  }

  // The tasks become `list` (as list_photo_import_tasks answers it). A task
  // the page knew that the list lacks was cleared.
  replace(list) {
    if (!Array.isArray(list)) throw new TypeError('任务列表不是数组');
    const next = new Map();
    for (const task of list) {
      if (!task || typeof task.id !== 'string') continue;
      next.set(task.id, { ...task, files: Array.isArray(task.files) ? task.files : [] });
      this.removed.delete(task.id);
    }
    for (const id of this.tasks.keys()) {
      if (next.has(id)) continue;
      this.removed.add(id);
      this.seen.delete(id);
    }
    this.tasks = next;
  }

  // Applies one event. Answers the task it was about (null when it names
  // none), whether the page's copy changed, and whether the page should
  // fetch the list because the event tells of something it cannot place.
  apply(event) {
    if (!event || typeof event !== 'object' || typeof event.id !== 'string') return { id: null, changed: false, resync: true };
    const { id } = event;
    if (event.removed === true) {
      this.removed.add(id);
      this.seen.delete(id);
      return { id, changed: this.tasks.delete(id), resync: false };
    }
    if (this.removed.has(id)) return { id, changed: false, resync: false };
    const { revision } = event;
    if (typeof revision !== 'number' || !Number.isFinite(revision)) return { id, changed: false, resync: true };

    let task = this.tasks.get(id);
    let seen = this.seen.get(id);
    // A task started after the list announces itself at revision 0; a later
    // revision of an unknown task means its start, and its files, were missed.
    const resync = !task && revision > 0;
    if (!task) task = { files: [] };
    if (!seen) {
      seen = { task: -Infinity, files: new Map() };
      this.seen.set(id, seen);
    }
    let changed = false;
    if (revision > seen.task) {
      task = { ...task, ...header(event), files: task.files };
      this.tasks.set(id, task);
      seen.task = revision;
      changed = true;
    }
    // The file is weighed on its own: with two threads reporting, a stale
    // header can still carry the only news of its file.
    if (event.file !== undefined) {
      const file = this.applyFile(task, seen, event.file, revision);
      if (file === null) return { id, changed, resync: true };
      changed = file || changed;
    }
    return { id, changed, resync };
  }

  // Answers whether the file changed, or null when it cannot be placed.
  applyFile(task, seen, file, revision) {
    if (!file || typeof file !== 'object') return null;
    const { index, ...record } = file;
    if (!Number.isSafeInteger(index) || index < 0) return null;
    if (revision <= (seen.files.get(index) ?? -Infinity)) return false;
    // Events replayed over a list may be older than it: a finished file
    // stays finished.
    const current = task.files[index];
    if (current && isFinishedFile(current) && !isFinishedFile(record)) return false;
    task.files[index] = record;
    seen.files.set(index, revision);
    return true;
  }

  // Applies events received while a list was on its way, in order. Their
  // requests for a list are not followed: the list just came. Answers the
  // ids of the tasks that changed.
  replay(events) {
    const changed = new Set();
    for (const event of events) {
      const result = this.apply(event);
      if (result.changed) changed.add(result.id);
    }
    return changed;
  }
}

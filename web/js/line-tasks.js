import { lineKey } from './selection-store.js';
import { lineCacheTask } from './provisional-photos.js';
import { isUnfinished } from './task-events.js';

// Which cache task belongs to which order line (tenant, order, line,
// round). A task's own record names no tenant and no round, so the one
// "缓存到本机" started is remembered for its line; kept in local storage,
// as the host's task list outlives a page reload. A task found filling the
// line's folder counts too.
const KEY = 'lum.lineTasks';
const LIMIT = 50;

function read() {
  try {
    const stored = JSON.parse(localStorage.getItem(KEY) || '[]');
    return Array.isArray(stored) ? stored.filter((pair) => Array.isArray(pair) && typeof pair[1] === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberLineTask(line, taskId) {
  const key = lineKey(line);
  const pairs = [[key, taskId], ...read().filter(([other]) => other !== key)].slice(0, LIMIT);
  try {
    localStorage.setItem(KEY, JSON.stringify(pairs));
  } catch {
    // Without it the task is still found by the line's folder once read.
  }
}

// The unfinished cache task of `line` among `tasks` (the watcher's list),
// or null. `cacheDir` is the line's folder when known, '' before.
export function lineTask(tasks, line, cacheDir = '') {
  if (!line) return null;
  const key = lineKey(line);
  const remembered = read().find(([other]) => other === key);
  const started = remembered && tasks.find((task) => task.id === remembered[1]);
  if (started && isUnfinished(started)) return started;
  return lineCacheTask(tasks, line, cacheDir);
}

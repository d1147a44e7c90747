import { isFinishedFile, isUnfinished } from './task-events.js';

// How a task reads to a person: its status word, how far it is, and for a
// running cache task its speed and the time left. Display only: the records
// stay as the host wrote them.

export const STATUS_TEXT = {
  waiting: '等待中',
  running: '进行中',
  success: '完成',
  partial_success: '部分完成',
  failed: '失败',
  canceled: '已取消',
};

// The host ends a canceled task as failed, with its cancel text as both
// message and remark.
const CANCEL_TEXTS = new Set(['用户取消缓存', '用户取消导出', '用户取消导入']);

export function isCanceled(task) {
  return task.taskStatus === 'failed' && CANCEL_TEXTS.has(task.message) && task.remark === task.message;
}

// The status a task is shown with: its own, or 'canceled'.
export function displayStatus(task) {
  return isCanceled(task) ? 'canceled' : task.taskStatus;
}

// How far a task is, 0 to 1, by the work done. A cache task fetches two
// images a photo, every thumbnail before any preview: a photo whose
// thumbnail has landed (its record then has the local path) counts half,
// so the bar moves through the thumbnails too. A photo with its outcome,
// kept, cached or failed, counts whole, as does an exported file.
export function taskProgress(task) {
  if (!task.totalCount) return isUnfinished(task) ? 0 : 1;
  if (isCanceled(task)) return completed(task) / task.totalCount;
  const done = task.successCount + task.failCount + task.duplicateCount;
  let thumbnailsOnly = 0;
  for (const file of task.files || []) {
    if (file && file.localThumbPath && !isFinishedFile(file)) thumbnailsOnly += 1;
  }
  return Math.min(1, (2 * done + thumbnailsOnly) / (2 * task.totalCount));
}

// The files a task finished well: written, or kept from the cache.
function completed(task) {
  return (task.successCount || 0) + (task.duplicateCount || 0);
}

// A card's counts: done of all, and the failures. The host ends the files
// a cancel left unfinished as failed; those read as cancelled, not failed.
export function countsText(task) {
  if (isCanceled(task)) return `已完成 ${completed(task)} / ${task.totalCount}，其余已取消`;
  const done = completed(task) + (task.failCount || 0);
  return `${done} / ${task.totalCount}` + (task.failCount ? `，失败 ${task.failCount}` : '');
}

// How far back the speed looks.
export const PACE_WINDOW_MS = 8000;
// Shorter than this, a speed is mostly noise.
const MIN_SPAN_MS = 1000;

// A running task's speed, from what the page saw of it. Only downloaded
// (or failed) photos count: a photo kept from the cache is done at once and
// would make the rest look quick.
export class TaskPace {
  constructor(windowMs = PACE_WINDOW_MS) {
    this.windowMs = windowMs;
    this.samples = []; // { at, done }, oldest first
  }

  // Notes how far `task` is at `now` (ms). The samples start when the page
  // sees it running, so time spent waiting in the queue is not counted.
  observe(task, now) {
    if (task.taskStatus !== 'running') return;
    const done = (task.successCount || 0) + (task.failCount || 0);
    const last = this.samples.at(-1);
    if (last && last.done === done) return;
    if (last && done < last.done) this.samples = [];
    this.samples.push({ at: now, done });
    // One sample older than the window is kept: the speed is measured from it.
    while (this.samples.length > 2 && this.samples[1].at <= now - this.windowMs) this.samples.shift();
  }

  // Photos a second over the last window, or since the page saw the task
  // start running when that is shorter; null before a photo was done.
  speed(now) {
    if (this.samples.length < 2) return null;
    let base = this.samples[0];
    for (const sample of this.samples) {
      if (sample.at > now - this.windowMs) break;
      base = sample;
    }
    const span = now - base.at;
    if (span < MIN_SPAN_MS) return null;
    return ((this.samples.at(-1).done - base.done) * 1000) / span;
  }
}

// Seconds until `task` is done at `speed`; null when that cannot be told.
export function secondsLeft(task, speed) {
  const remaining = task.totalCount - (task.successCount || 0) - (task.failCount || 0) - (task.duplicateCount || 0);
  if (!speed || speed <= 0 || !(remaining > 0)) return null;
  return remaining / speed;
}

// "约 3 分 20 秒".
export function formatDuration(seconds) {
  const total = Math.max(1, Math.ceil(seconds));
  if (total < 60) return `约 ${total} 秒`;
  if (total < 3600) {
    const rest = total % 60;
    return `约 ${Math.floor(total / 60)} 分${rest ? ` ${rest} 秒` : ''}`;
  }
  const minutes = Math.floor((total % 3600) / 60);
  return `约 ${Math.floor(total / 3600)} 小时${minutes ? ` ${minutes} 分` : ''}`;
}

function formatSpeed(speed) {
  if (speed >= 10) return String(Math.round(speed));
  return speed.toFixed(speed >= 1 ? 1 : 2);
}

// The speed line of a running task's card.
export function paceText(task, pace, now) {
  const speed = pace.speed(now);
  if (speed === null) return '正在估算速度…';
  const left = secondsLeft(task, speed);
  return [`${formatSpeed(speed)} 张/秒`, left === null ? '' : `剩余${formatDuration(left)}`].filter(Boolean).join(' · ');
}

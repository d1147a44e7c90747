import { readableError } from './explain.js';
import { DETAIL_FILE } from './export-plan.js';
import { isCanceled } from './task-display.js';

function isDetail(file) {
  return file.fileName === DETAIL_FILE && !file.sourcePath;
}

// Where a file went, as the person knows it: its product folder and name.
function shownName(file, targetDir) {
  const path = String(file.storagePath || '');
  const prefix = targetDir ? `${targetDir.replace(/\/+$/, '')}/` : '';
  return prefix && path.startsWith(prefix) ? path.slice(prefix.length) : file.fileName;
}

// The distinct reasons of the failed files, most frequent first.
function reasonsOf(failed) {
  const counts = new Map();
  for (const { reason } of failed) counts.set(reason, (counts.get(reason) || 0) + 1);
  return [...counts].map(([reason, count]) => ({ reason, count })).sort((a, b) => b.count - a.count);
}

// How a finished export turned out, from its task record: 'ok' only when
// every file was written, 'partial' when some were, 'failed' when none,
// 'canceled' when the person stopped it; with the files not written and
// why, and a title that says so. `photoCount`: the photos it was to write.
// A record whose files the page has not heard of (a task that ended before
// its first photo) is judged by its counts and message.
export function exportOutcome(task, { targetDir = task.targetDir, photoCount } = {}) {
  const files = task.files || [];
  const photos = files.filter((file) => !isDetail(file));
  const detail = files.find(isDetail);
  const total = photoCount ?? photos.length;
  const written = files.length ? photos.filter((file) => file.taskStatus === 'success').length : (task.successCount || 0);
  const failed = files
    .filter((file) => file.taskStatus !== 'success')
    .map((file) => ({
      name: shownName(file, targetDir),
      reason: file.taskStatus === 'failed' ? readableError(file.message) : '没有执行到',
    }));
  const reasons = failed.length ? reasonsOf(failed)
    : task.failCount ? [{ reason: readableError(task.message), count: task.failCount }] : [];
  const notWritten = total - written;
  let tone;
  let title;
  if (isCanceled(task)) {
    tone = 'canceled';
    title = `已取消导出：已导出 ${written} 张，${notWritten} 张没有导出`;
  } else if (!reasons.length) {
    tone = 'ok';
    title = `已导出全部 ${written} 张照片${detail ? `和“${DETAIL_FILE}”` : ''}`;
  } else if (written === 0) {
    tone = 'failed';
    title = total ? `导出失败：${total} 张照片都没有导出` : '导出失败';
  } else {
    tone = 'partial';
    title = `部分导出：已导出 ${written} 张，${failed.length || task.failCount} 个文件没有导出`;
  }
  return { tone, title, written, failed, reasons };
}

// The items of `items` (as sent to the export task, whose file records
// follow them one to one) that the finished task wrote, and those it did
// not: a retry sends these and lists the others as written earlier.
export function splitByWritten(task, items) {
  const written = [];
  const missing = [];
  const files = task.files || [];
  items.forEach((item, index) => (files[index]?.taskStatus === 'success' ? written : missing).push(item));
  return { written, missing };
}

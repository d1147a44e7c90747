import { el, field } from './dom.js';
import { detailText, exportItems, previewsMissing } from './export-plan.js';
import { call } from './host.js';
import { attempt, reportError, reportInfo } from './notices.js';
import { serverAccess, syncAccess } from './settings.js';
import { isCanceled } from './task-display.js';
import { showTaskCard } from './task-view.js';
import { isUnfinished, taskWatcher } from './tasks.js';

const TARGET_KEY = 'lum.exportDir';

// Export of the current order line's selection into a folder.
// `selection()` answers { line, store, photos } or null.
export function exportPanel(selection) {
  let taskId = '';
  let targetOfTask = '';
  const target = el('input', { id: 'export-dir', placeholder: '选择或填写导出文件夹', spellcheck: false, value: localStorage.getItem(TARGET_KEY) || '' });
  target.onchange = () => localStorage.setItem(TARGET_KEY, target.value.trim());
  const pick = el('button', { type: 'button', className: 'secondary', textContent: '选择…' });
  pick.onclick = async () => {
    const chosen = await attempt('选择文件夹失败', () => call('open_panel', { mode: 'directory' }));
    if (chosen && chosen.length) {
      target.value = chosen[0];
      localStorage.setItem(TARGET_KEY, chosen[0]);
    }
  };
  const sourceChoice = (value, label, checked) => el('label', { className: 'choice' },
    el('input', { type: 'radio', name: 'export-source', value, checked }), label);
  const sources = el('div', { className: 'choices', id: 'export-source' },
    sourceChoice('original', '服务端原图', true),
    sourceChoice('preview', '本机缓存预览图', false));
  const summary = el('p', { className: 'hint', id: 'export-summary' });
  const start = el('button', { type: 'button', className: 'primary', id: 'start-export', textContent: '开始导出' });
  const progress = el('div', { className: 'line-task', id: 'export-task' });
  const openFolder = el('button', { type: 'button', className: 'secondary', id: 'open-export-dir', textContent: '打开文件夹', hidden: true });
  openFolder.onclick = () => attempt('打开文件夹失败', () => call('open_directory', { path: targetOfTask }));

  start.onclick = async () => {
    const current = selection();
    const targetDir = target.value.trim();
    if (!current) return reportError(new Error('请先打开一个订单行'));
    if (!targetDir) return reportError(new Error('请选择导出文件夹'));
    const source = sources.querySelector('input:checked').value;
    const items = exportItems(current.store, current.photos, source);
    if (!items.length) return reportError(new Error('还没有选中的照片：用数字键 1–9 把照片放进商品'));
    const waiting = source === 'preview' ? previewsMissing(current.store, current.photos) : [];
    if (waiting.length) {
      return reportError(new Error(`${waiting.length} 张选中照片的预览图还在缓存中，请等缓存完成后再导出预览图，或改为导出服务端原图`));
    }
    if (source === 'original' && !serverAccess().serverUrl) return reportError(new Error('导出原图需要照片服务端地址'));
    localStorage.setItem(TARGET_KEY, targetDir);
    start.disabled = true;
    const { line } = current;
    const ids = await attempt('导出失败', () => call('start_photo_export_tasks', {
      payload: {
        targetDir,
        items,
        detailText: detailText(line, current.store, current.photos),
        copyOptions: { photoServerUrl: serverAccess().serverUrl, photoServerToken: serverAccess().serverToken },
        orderId: line.orderId,
        orderLineId: line.orderLineId,
        ...syncAccess(),
      },
    }));
    start.disabled = false;
    if (!ids || !ids.length) return undefined;
    taskId = ids[0];
    targetOfTask = targetDir;
    openFolder.hidden = true;
    return taskWatcher.started(ids);
  };

  let finishedShown = '';
  taskWatcher.subscribe((tasks, change) => {
    if (!taskId || !(change.all || change.ids.has(taskId))) return;
    const task = taskWatcher.find(taskId);
    if (!task) {
      progress.replaceChildren();
      return;
    }
    showTaskCard(progress, task, { compact: true });
    start.disabled = isUnfinished(task);
    if (isUnfinished(task) || finishedShown === task.id) return;
    finishedShown = task.id;
    openFolder.hidden = task.successCount === 0;
    if (task.taskStatus === 'failed' && !isCanceled(task)) reportError(new Error(task.message), '导出没有完成');
    else reportInfo(`${task.message}：${targetOfTask}`);
  });

  function update() {
    const current = selection();
    const count = current ? exportItems(current.store, current.photos, 'original').length : 0;
    summary.textContent = count ? `将导出 ${count} 个文件，另附“选片详情.txt”。` : '还没有选中的照片。';
  }

  const element = el('section', { className: 'panel', id: 'export-panel' },
    el('h2', { textContent: '导出' }),
    field('导出到', el('div', { className: 'row tight' }, target, pick)),
    sources,
    summary,
    el('div', { className: 'row' }, start, openFolder),
    progress);
  return { element, update };
}

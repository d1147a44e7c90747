import { el, field } from './dom.js';
import { DETAIL_FILE, detailHeader, exportItems, previewsMissing } from './export-plan.js';
import { exportOutcome, splitByWritten } from './export-result.js';
import { chooseExportDir } from './export-target.js';
import { confirmInPlace } from './confirm-box.js';
import { call } from './host.js';
import { attempt, reportError, reportInfo } from './notices.js';
import { overQuotaText } from './selection-store.js';
import { serverAccess, syncAccess } from './settings.js';
import { showTaskCard } from './task-view.js';
import { isUnfinished, taskWatcher } from './tasks.js';

const TARGET_KEY = 'lum.exportDir';
const KEEP_APART_KEY = 'lum.exportKeepApart';
// Failed files listed by name; the detail file lists them all.
const LISTED_FAILURES = 12;

// Export of the current order line's selection into a folder, and what
// became of it. `selection()` answers { line, store, photos } or null.
export function exportPanel(selection) {
  // The export the panel follows: its task, folder, line and items, and
  // the items an export it retries wrote before.
  let current = null;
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
  const keepApart = el('input', { type: 'checkbox', id: 'export-keep-apart', checked: localStorage.getItem(KEEP_APART_KEY) !== 'no' });
  keepApart.onchange = () => localStorage.setItem(KEEP_APART_KEY, keepApart.checked ? 'yes' : 'no');
  const summary = el('p', { className: 'hint', id: 'export-summary' });
  const start = el('button', { type: 'button', className: 'primary', id: 'start-export', textContent: '开始导出' });
  const targetNote = el('p', { className: 'hint', id: 'export-target-note' });
  const question = el('div', { className: 'export-question' });
  const progress = el('div', { className: 'line-task', id: 'export-task' });
  const result = el('div', { className: 'export-result', id: 'export-result', hidden: true });

  async function startExport(plan) {
    start.disabled = true;
    const ids = await attempt('导出失败', () => call('start_photo_export_tasks', {
      payload: {
        targetDir: plan.dir,
        items: plan.items,
        detailText: detailHeader(plan.line),
        detailListsResults: true,
        writtenEarlier: plan.writtenEarlier,
        copyOptions: { photoServerUrl: serverAccess().serverUrl, photoServerToken: serverAccess().serverToken },
        orderId: plan.line.orderId,
        orderLineId: plan.line.orderLineId,
        ...syncAccess(),
      },
    }));
    start.disabled = false;
    if (!ids || !ids.length) return;
    current = { ...plan, taskId: ids[0], shown: false };
    result.hidden = true;
    taskWatcher.started(ids);
  }

  start.onclick = async () => {
    const chosen = selection();
    const targetDir = target.value.trim();
    if (!chosen) return reportError(new Error('请先打开一个订单行'));
    if (!targetDir) return reportError(new Error('请选择导出文件夹'));
    const source = sources.querySelector('input:checked').value;
    const items = exportItems(chosen.store, chosen.photos, source);
    if (!items.length) return reportError(new Error('还没有选中的照片：用数字键 1–9 把照片放进商品'));
    const waiting = source === 'preview' ? previewsMissing(chosen.store, chosen.photos) : [];
    if (waiting.length) {
      return reportError(new Error(`${waiting.length} 张选中照片的预览图还在缓存中，请等缓存完成后再导出预览图，或改为导出服务端原图`));
    }
    if (source === 'original' && !serverAccess().serverUrl) return reportError(new Error('导出原图需要照片服务端地址'));
    start.disabled = true;
    const goOn = await exportOverQuota(chosen.store);
    start.disabled = goOn;
    if (!goOn) return null;
    localStorage.setItem(TARGET_KEY, targetDir);
    const { dir, note } = await chooseExportDir(targetDir, chosen.line, keepApart.checked);
    targetNote.textContent = note;
    return startExport({ line: chosen.line, dir, items, writtenEarlier: [] });
  };

  // A product over its quota may be what the studio sold on the spot, or a
  // slip: the person decides.
  function exportOverQuota(store) {
    const over = store.overQuota();
    if (!over.length) return Promise.resolve(true);
    return confirmInPlace(question, { id: 'export-quota-warning', text: overQuotaText(over), accept: '仍然导出', cancel: '返回修改' });
  }

  function retryFailed() {
    const task = current && taskWatcher.find(current.taskId);
    if (!task) return;
    const { written, missing } = splitByWritten(task, current.items);
    startExport({ line: current.line, dir: current.dir, items: missing, writtenEarlier: [...current.writtenEarlier, ...written] });
  }

  function showOutcome(task) {
    const outcome = exportOutcome(task, { targetDir: current.dir, photoCount: current.items.length });
    const listed = outcome.failed.slice(0, LISTED_FAILURES);
    const more = outcome.failed.length - listed.length;
    const retryable = outcome.tone !== 'ok' && splitByWritten(task, current.items).missing.length > 0;
    result.className = `export-result ${outcome.tone}`;
    result.dataset.tone = outcome.tone;
    result.replaceChildren(...[
      el('p', { className: 'export-result-title', textContent: outcome.title }),
      el('p', { className: 'hint', textContent: `导出到：${current.dir}` }),
      outcome.reasons.length ? el('ul', { className: 'export-reasons' },
        ...outcome.reasons.map(({ reason, count }) => el('li', { textContent: `${count} 个文件：${reason}` }))) : null,
      listed.length ? el('details', { className: 'export-failures' },
        el('summary', { textContent: `没有导出的文件（${outcome.failed.length}）` }),
        el('ul', {}, ...listed.map(({ name }) => el('li', { textContent: name })),
          more > 0 ? el('li', { className: 'hint', textContent: `还有 ${more} 个，见“${DETAIL_FILE}”` }) : null)) : null,
      el('div', { className: 'row' },
        retryable ? el('button', { type: 'button', className: 'primary', id: 'retry-export', textContent: '重试失败项', onclick: retryFailed }) : null,
        outcome.written > 0 ? el('button', { type: 'button', className: 'secondary', id: 'open-export-dir', textContent: '打开文件夹',
          onclick: () => attempt(`打开文件夹失败（${current.dir}）`, () => call('open_directory', { path: current.dir })) }) : null),
    ].filter(Boolean));
    result.hidden = false;
    if (outcome.tone === 'ok') reportInfo(outcome.title);
    else if (outcome.tone !== 'canceled') reportError(new Error(outcome.title), '导出没有完成');
  }

  taskWatcher.subscribe((tasks, change) => {
    if (!current || !(change.all || change.ids.has(current.taskId))) return;
    const task = taskWatcher.find(current.taskId);
    if (!task) {
      progress.replaceChildren();
      return;
    }
    start.disabled = isUnfinished(task);
    if (isUnfinished(task)) {
      showTaskCard(progress, task, { compact: true });
      return;
    }
    // Once it ends, the outcome tells what the task's status word cannot:
    // a detail file alone written is no partial success for the person.
    progress.replaceChildren();
    if (current.shown) return;
    current.shown = true;
    showOutcome(task);
  });

  function update() {
    const chosen = selection();
    const count = chosen ? exportItems(chosen.store, chosen.photos, 'original').length : 0;
    summary.textContent = count ? `将导出 ${count + 1} 个文件：${count} 张照片和“${DETAIL_FILE}”。` : '还没有选中的照片。';
  }

  const element = el('section', { className: 'panel', id: 'export-panel' },
    el('h2', { textContent: '导出' }),
    field('导出到', el('div', { className: 'row tight' }, target, pick)),
    sources,
    el('label', { className: 'choice' }, keepApart, '文件夹里已有该订单行的导出时，导出到新的子文件夹'),
    summary,
    el('div', { className: 'row' }, start),
    question,
    targetNote,
    progress,
    result);
  return { element, update };
}

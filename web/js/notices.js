import { el } from './dom.js';
import { readableError } from './explain.js';
import { errorText } from './host.js';

// The page's messages: every failed call lands here with its message, and
// stays until the person dismisses it. Successes show briefly.
const area = el('div', { className: 'notices', ariaLive: 'polite' });

export function noticeArea() {
  return area;
}

function show(kind, text, sticky) {
  // The same message twice in a row is shown once.
  const last = area.lastElementChild;
  if (last && last.dataset.text === text) return;
  const notice = el('div', { className: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status', dataset: { text } },
    el('span', { className: 'notice-text', textContent: text }));
  const dismiss = () => notice.remove();
  notice.append(el('button', { type: 'button', className: 'link', textContent: '知道了', onclick: dismiss }));
  area.append(notice);
  if (!sticky) setTimeout(dismiss, 4000);
}

// `context` says what was being done, e.g. "缓存失败".
export function reportError(error, context) {
  const message = readableError(errorText(error));
  show('error', context ? `${context}：${message}` : message, true);
}

export function reportInfo(text) {
  show('info', text, false);
}

// Runs `action`; a failure is reported with `context` and answers undefined.
export async function attempt(context, action) {
  try {
    return await action();
  } catch (error) {
    reportError(error, context);
    return undefined;
  }
}

// The studio's selection client: connect to the photo server, open an
// order line, cache it, cull with the keyboard, export the selection,
// watch the tasks and manage the cache; local folders can be browsed too.
import { cachePanel } from './js/cache-panel.js';
import { connectionPanel } from './js/connection.js';
import { cullingView } from './js/culling.js';
import { el } from './js/dom.js';
import { hasHost, hostVersion, on } from './js/host.js';
import { linkedLine } from './js/line-link.js';
import { localFolderView } from './js/local-folder.js';
import { noticeArea, reportError } from './js/notices.js';
import { lastLine } from './js/recent-lines.js';
import { loadSettings, settings, tenantId } from './js/settings.js';
import { tasksPanel, unfinishedCount } from './js/tasks-panel.js';
import { taskWatcher } from './js/tasks.js';

const app = document.getElementById('app');

function notConnected() {
  app.replaceChildren(el('main', {}, el('section', { className: 'empty' },
    el('h2', { textContent: '宿主未连接' }),
    el('p', { textContent: '这个页面需要在栗汐选片应用中打开，才能连接照片服务端和读取本机文件。' }))));
}

async function start() {
  // The views are built from the host's settings; without them the page
  // still opens, on the defaults, and says why.
  await loadSettings().catch((error) => reportError(error, '读取设置失败'));
  const culling = cullingView();
  const cache = cachePanel({ openLine: (line) => { select('culling'); culling.showLine(line); } });
  const views = {
    culling: { label: '选片', element: culling.element },
    tasks: { label: '任务', element: tasksPanel() },
    cache: { label: '缓存', element: cache.element, onShow: cache.refresh },
    connection: { label: '连接设置', element: connectionPanel() },
    local: { label: '本机文件夹', element: localFolderView().element },
  };
  const tabs = el('nav', { className: 'tabs', role: 'tablist' });
  const main = el('main', {});
  let currentView = '';

  function select(name) {
    currentView = name;
    for (const [key, view] of Object.entries(views)) {
      view.tab.setAttribute('aria-selected', String(key === name));
      view.element.hidden = key !== name;
    }
    const view = views[name];
    if (view.onShow) view.onShow();
  }

  for (const [name, view] of Object.entries(views)) {
    view.tab = el('button', { type: 'button', role: 'tab', className: 'tab', id: `tab-${name}`, textContent: view.label, onclick: () => select(name) });
    tabs.append(view.tab);
    main.append(view.element);
  }
  taskWatcher.subscribe((tasks) => {
    const running = unfinishedCount(tasks);
    views.tasks.tab.textContent = running ? `任务（${running}）` : '任务';
  });

  document.addEventListener('keydown', (event) => {
    if (currentView === 'culling') culling.onKeyDown(event);
  });

  app.replaceChildren(
    el('header', { className: 'topbar' },
      el('div', { className: 'brand' },
        el('h1', { textContent: '栗汐选片' }),
        el('span', { className: 'version', textContent: `版本 ${hostVersion}` })),
      tabs),
    noticeArea(),
    main);
  // Without a photo server there is nothing to cull yet.
  select(settings().serverUrl ? 'culling' : 'connection');
  // Back where the person left off when the application closed.
  const last = settings().serverUrl ? lastLine(tenantId()) : null;
  if (last) culling.showLine(last);
  // A link from the desktop ("com.lumixi.selection://open?…"), once this page runs.
  if (on) {
    on('open-order-line', (link) => {
      const { line, error } = linkedLine(link, settings().serverUrl);
      if (error) {
        reportError(new Error(error));
        return;
      }
      select('culling');
      culling.showLine(line);
    });
  }
  // The shell waits for this before it sends what was meant for the page
  // on start (a link it was opened with).
  document.documentElement.dataset.lumReady = '';
  document.dispatchEvent(new Event('lum-ready'));
}

if (hasHost) start();
else notConnected();

import { el, field } from './dom.js';
import { call, errorText } from './host.js';
import { attempt, reportError, reportInfo } from './notices.js';
import { readableError, tokenCheckText } from './explain.js';
import { isAtDefault, serverAccess, settings, settingsSaved, tenantId, updateSettings } from './settings.js';

const DISCOVERY_BUDGET_MS = 4000;
// How a server was found; the one on this machine is named "本机" already.
const FOUND_BY = { broadcast: '局域网广播', scan: '网段扫描' };

// The saved server's host, as the host normalised the address.
function savedServerHost() {
  try {
    return new URL(settings().serverUrl).hostname.replace(/^\[|\]$/g, '');
  } catch {
    return '';
  }
}

// The setting `key` as the host holds it; one at the host's default shows
// as the placeholder, so a cleared field shows what it falls back to.
function showSaved(control, key, hint = '') {
  const value = String(settings()[key] ?? '');
  control.value = isAtDefault(key) ? '' : value;
  control.placeholder = isAtDefault(key) && value ? value : hint;
}

// Saves what `control` shows as the setting `key`; the field then shows
// what was saved, as the host wrote it, unless it has been edited since.
async function save(key, control, value = control.value) {
  const sent = control.value;
  try {
    await updateSettings({ [key]: value });
  } catch (error) {
    reportError(error);
    return false;
  }
  if (control.value === sent) showSaved(control, key, control.dataset.hint);
  return true;
}

function input(key, props = {}) {
  const { placeholder = '', ...rest } = props;
  const control = el('input', { name: key, id: `setting-${key}`, dataset: { hint: placeholder }, ...rest });
  showSaved(control, key, placeholder);
  control.addEventListener('change', () => {
    save(key, control, props.type === 'number' ? Number(control.value) || 0 : control.value);
  });
  return control;
}

// The photo server (found on the LAN or typed), the order service and the
// cache limits.
export function connectionPanel() {
  const server = input('serverUrl', { placeholder: 'http://192.168.1.20:18765', spellcheck: false });
  const found = el('div', { className: 'found-servers', id: 'found-servers' });
  const check = el('p', { className: 'check-result', id: 'reachability' });
  const identity = el('p', { className: 'identity', id: 'client-identity', textContent: '本机：读取中…' });

  const discover = el('button', { type: 'button', className: 'secondary', id: 'discover', textContent: '查找照片服务端' });
  discover.onclick = async () => {
    discover.disabled = true;
    discover.classList.add('busy');
    discover.textContent = '正在查找…';
    found.dataset.state = 'busy';
    found.replaceChildren(el('p', { className: 'hint', textContent: '正在本机和局域网中查找照片服务端，最多几秒钟。' }));
    const rows = await attempt('查找照片服务端失败', () => call('discover_photo_server', { timeoutMs: DISCOVERY_BUDGET_MS }));
    discover.disabled = false;
    discover.classList.remove('busy');
    discover.textContent = '查找照片服务端';
    found.dataset.state = 'done';
    if (!rows) {
      found.replaceChildren();
      return;
    }
    found.replaceChildren(...(rows.length ? rows.map((row) => {
      const address = `http://${row.ip}:${row.port}`;
      return el('div', { className: 'found-row' },
        el('span', { className: 'found-name', textContent: row.hostname }),
        el('span', { className: 'found-address', textContent: `${row.ip}:${row.port}` }),
        row.source === 'localhost' ? null : el('span', { className: 'badge', textContent: FOUND_BY[row.source] || row.source }),
        el('button', { type: 'button', className: 'secondary small', textContent: '使用', onclick: async () => {
          server.value = address;
          if (await save('serverUrl', server)) reportInfo(`照片服务端已设为 ${settings().serverUrl}`);
        } }));
    }) : [el('p', { className: 'hint', textContent: '没有找到照片服务端。请确认它已启动且与本机在同一网络，或直接填写地址。' })]));
  };

  const test = el('button', { type: 'button', className: 'secondary', id: 'test-reachable', textContent: '测试连通' });
  test.onclick = async () => {
    // A changed address is saved as the field loses focus, just before this.
    await settingsSaved();
    const host = savedServerHost();
    if (!host) {
      check.textContent = '请先填写照片服务端地址';
      check.dataset.state = 'failed';
      return;
    }
    test.disabled = true;
    check.dataset.state = 'busy';
    check.textContent = `正在测试 ${host}…`;
    const [ping, answer] = await Promise.all([
      call('test_host_reachable', { host }).then((ok) => (ok ? '网络可达' : '网络探测没有回应（有些网络会屏蔽探测，不一定是故障）'),
        (error) => `网络探测失败：${errorText(error)}`),
      tokenCheck(),
    ]);
    test.disabled = false;
    check.textContent = `${host}：${answer}；${ping}`;
    check.dataset.state = 'done';
  };

  call('get_photo_client_identity', {}).then(
    (id) => { identity.textContent = `本机：${id.clientName}（客户端 ${id.clientId}，版本 ${id.version}）`; },
    (error) => { identity.textContent = `本机：无法读取（${errorText(error)}）`; });

  return el('section', { className: 'panel wide', id: 'connection-panel' },
    el('header', { className: 'panel-head' }, el('h2', { textContent: '连接设置' })),
    identity,
    el('h3', { textContent: '照片服务端' }),
    el('div', { className: 'form-grid' },
      field('地址', server, '例如 192.168.1.20:18765'),
      field('访问令牌', input('serverToken', { type: 'password', autocomplete: 'off' }), '照片服务端要求的访问令牌；没有设置就留空')),
    el('div', { className: 'row' }, discover, test),
    check,
    found,
    el('h3', { textContent: '订单服务（可选）' }),
    el('p', { className: 'hint', textContent: '填写后，缓存和导出的进度会同步到订单系统。' }),
    el('div', { className: 'form-grid' },
      field('订单系统地址', input('apiBase', { placeholder: 'https://…/api', spellcheck: false }), '订单系统提供的接口地址，例如 https://erp.example.com/api'),
      field('订单系统令牌', input('accessToken', { type: 'password', autocomplete: 'off' }), '订单系统发给本店的访问令牌'),
      field('门店编号', input('tenantId', { placeholder: '1' }), '本店在订单系统里的编号，由订单系统提供')),
    el('h3', { textContent: '本机缓存上限' }),
    el('div', { className: 'form-grid' },
      field('容量（GB，0 为不限）', input('cacheMaxSizeGb', { type: 'number', min: '0', step: '1' })),
      field('保留天数（0 为不限）', input('cacheRetentionDays', { type: 'number', min: '0', step: '1' }))),
    el('p', { className: 'hint', textContent: '设置修改后自动保存在本机。' }));
}

// One request that needs the token: the manifest of an order line that
// cannot exist. A server that refuses the token answers 401 or 403 before
// it looks the line up; one that accepts it answers 404.
const PROBE_LINE = { orderId: '__lum_connection_check__', orderLineId: '__none__', shootRound: 1 };

async function tokenCheck() {
  try {
    const status = await call('get_photo_cache_status', { payload: { tenantId: tenantId(), ...PROBE_LINE, ...serverAccess() } });
    return tokenCheckText(status);
  } catch (error) {
    return `无法检查：${readableError(errorText(error))}`;
  }
}

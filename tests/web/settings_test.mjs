// The settings come from the host and are saved through it; the page keeps
// only the tokens. Settings older versions kept in local storage move to
// the host once, and are dropped here only when the host has them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

const KEY = 'lum.settings';
const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};
globalThis.location = { search: '' };

const HOST_DEFAULTS = { serverUrl: '', apiBase: 'https://orders/api', tenantId: '1', cacheMaxSizeGb: 20, cacheRetentionDays: 0 };

// A host whose configuration starts at `saved` over the defaults. Its
// normalising is marked ("host:…") so a test sees whose value the page holds.
function fakeHost(saved = {}) {
  const host = { config: { ...HOST_DEFAULTS, ...saved }, saves: [], failSaves: false };
  const answer = () => ({
    ...host.config,
    atDefault: Object.keys(HOST_DEFAULTS).filter((key) => host.config[key] === HOST_DEFAULTS[key]),
  });
  host.call = async (method, params) => {
    if (method === 'get_host_settings') return answer();
    assert.equal(method, 'save_host_settings');
    host.saves.push(params.settings);
    if (host.failSaves) throw Object.assign(new Error('设置没有保存：无法写入 config.json'), { code: 'HANDLER_ERROR' });
    for (const [key, value] of Object.entries(params.settings)) {
      host.config[key] = typeof value === 'string' ? `host:${value.trim()}` : Math.trunc(value);
    }
    return answer();
  };
  return host;
}

let host = fakeHost();
globalThis.lumHost = { call: (method, params) => host.call(method, params) };

let loads = 0;
// A page started afresh: a new instance of the module, as after a reload.
async function freshPage({ stored, saved, search = '' } = {}) {
  storage.clear();
  if (stored) storage.set(KEY, JSON.stringify(stored));
  host = fakeHost(saved);
  globalThis.location.search = search;
  loads += 1;
  return import(`../../web/js/settings.js?load=${loads}`);
}

const stored = () => JSON.parse(storage.get(KEY));

test('what moves to the host: what a person set that the host still has at its default', async () => {
  const { settingsToMove } = await freshPage();
  const allDefault = { atDefault: Object.keys(HOST_DEFAULTS) };
  const cases = [
    ['a set server', { serverUrl: 'nas:18765' }, allDefault, { serverUrl: 'nas:18765' }],
    ['the host has its own server', { serverUrl: 'nas:18765' }, { atDefault: ['apiBase'] }, {}],
    ['blank text and zero limits were never set', { serverUrl: ' ', apiBase: '', cacheMaxSizeGb: 0 }, allDefault, {}],
    ['limits kept as text', { cacheMaxSizeGb: '50', cacheRetentionDays: 'x' }, allDefault, { cacheMaxSizeGb: 50 }],
    ['the tokens stay', { serverToken: 't', accessToken: 'a' }, allDefault, {}],
    ['an answer without the list', { tenantId: '7' }, {}, {}],
  ];
  for (const [name, page, hostSettings, expected] of cases) {
    assert.deepEqual(settingsToMove(page, hostSettings), expected, name);
  }
});

test('the first start moves the settings to the host once and keeps only the tokens here', async () => {
  const before = { serverUrl: 'nas:18765', serverToken: 'tok', apiBase: '', accessToken: 'acc', tenantId: '7', cacheMaxSizeGb: 50, cacheRetentionDays: 0 };
  const page = await freshPage({ stored: before, saved: { tenantId: '9' } });
  await page.loadSettings();
  assert.deepEqual(host.saves, [{ serverUrl: 'nas:18765', cacheMaxSizeGb: 50 }], 'the host\'s own tenant wins');
  assert.deepEqual(stored(), { serverToken: 'tok', accessToken: 'acc' });
  assert.deepEqual(page.serverAccess(), { serverUrl: 'host:nas:18765', serverToken: 'tok' });
  assert.deepEqual(page.syncAccess(), { apiBase: 'https://orders/api', accessToken: 'acc', tenantId: '9' });
  assert.deepEqual(page.cacheLimits(), { cacheMaxSizeGb: 50, cacheRetentionDays: 0 });

  // The next start finds nothing to move.
  const saved = { ...host.config };
  const again = await freshPage({ stored: stored(), saved });
  await again.loadSettings();
  assert.deepEqual(host.saves, []);
  assert.equal(again.serverAccess().serverUrl, 'host:nas:18765');
});

test('settings the host could not take stay in local storage for the next start', async () => {
  const before = { serverUrl: 'nas:18765', serverToken: 'tok' };
  const page = await freshPage({ stored: before });
  host.failSaves = true;
  await assert.rejects(page.loadSettings(), /设置没有保存/);
  assert.deepEqual(stored(), before);
});

test('the launch preset wins over the saved server and is saved', async () => {
  const page = await freshPage({ stored: { serverUrl: 'old:1' }, search: '?photoServer=10.0.0.5%3A18765' });
  await page.loadSettings();
  assert.deepEqual(host.saves, [{ serverUrl: 'old:1' }, { serverUrl: '10.0.0.5:18765' }]);
  assert.equal(page.settings().serverUrl, 'host:10.0.0.5:18765');
});

test('a change is saved through the host, which answers the value the page then holds', async () => {
  const page = await freshPage();
  await page.loadSettings();
  const first = page.updateSettings({ serverUrl: ' a:1 ' });
  const second = page.updateSettings({ serverUrl: 'b:2', serverToken: 'tok' });
  assert.equal(page.serverAccess().serverToken, 'tok', 'a token is kept at once');
  assert.equal(page.serverAccess().serverUrl, '', 'a server only once the host has it');
  await Promise.all([first, second, page.settingsSaved()]);
  assert.deepEqual(host.saves, [{ serverUrl: ' a:1 ' }, { serverUrl: 'b:2' }], 'in order, without the token');
  assert.equal(page.serverAccess().serverUrl, 'host:b:2');
  assert.deepEqual(stored(), { serverToken: 'tok', accessToken: '' });

  host.failSaves = true;
  await assert.rejects(page.updateSettings({ tenantId: '8' }), /设置没有保存/);
  assert.equal(page.tenantId(), '1', 'the saved tenant stays');
  await page.settingsSaved();
});

// The connection and cache settings. The host's configuration is their one
// source: the page loads them at start, saves every change through the
// host and keeps what the host answers, normalised there. The tokens are
// not the host's: they stay in local storage, and go only into the calls
// that need them, never into a URL, a log line or a task record.
import { call } from './host.js';

// Local storage under this key held every setting before the host kept
// them; now it holds only the tokens.
const KEY = 'lum.settings';
const TOKEN_KEYS = ['serverToken', 'accessToken'];
const HOST_KEYS = ['serverUrl', 'apiBase', 'tenantId', 'cacheMaxSizeGb', 'cacheRetentionDays'];
const NUMBER_KEYS = new Set(['cacheMaxSizeGb', 'cacheRetentionDays']);

// Until the host has answered.
const DEFAULTS = {
  serverUrl: '',
  serverToken: '',
  apiBase: '',
  accessToken: '',
  tenantId: '1',
  cacheMaxSizeGb: 0,
  cacheRetentionDays: 0,
};

let current = { ...DEFAULTS };
// The settings the host still has at its own default.
let atDefault = new Set();
// Saves run one after the other, so their answers land in order.
let saving = Promise.resolve();

function only(source, keys) {
  return Object.fromEntries(keys.filter((key) => source[key] !== undefined).map((key) => [key, source[key]]));
}

function readStored() {
  try {
    const stored = JSON.parse(localStorage.getItem(KEY) || '{}');
    return stored && typeof stored === 'object' ? stored : {};
  } catch {
    return {};
  }
}

function storeTokens() {
  try {
    localStorage.setItem(KEY, JSON.stringify(only(current, TOKEN_KEYS)));
    return true;
  } catch {
    return false;
  }
}

// What a person set in the page's own storage, kept by older versions,
// that the host still has at its default: to be saved through the host.
export function settingsToMove(stored, hostSettings) {
  const atDefault = new Set(hostSettings.atDefault || []);
  const moved = {};
  for (const key of HOST_KEYS) {
    if (!atDefault.has(key)) continue;
    const value = NUMBER_KEYS.has(key) ? Number(stored[key]) || 0 : String(stored[key] ?? '');
    if (NUMBER_KEYS.has(key) ? value > 0 : value.trim()) moved[key] = value;
  }
  return moved;
}

function fromHost(answer) {
  atDefault = new Set(answer.atDefault || []);
  return only(answer, HOST_KEYS);
}

async function saveThroughHost(patch) {
  return fromHost(await call('save_host_settings', { settings: patch }));
}

// The photo server the application was started with ("--photo-server=",
// here as ?photoServer=) wins over the saved one, and is saved.
function launchPreset() {
  const preset = new URLSearchParams(globalThis.location?.search || '').get('photoServer');
  return preset ? { serverUrl: preset } : null;
}

// Reads the settings from the host, once, before the page is built. On
// the first start after an upgrade it moves the settings a person kept in
// local storage to the host first; only once the host has them are they
// dropped here. Rejects when the host cannot be read.
export async function loadSettings() {
  const stored = readStored();
  const answer = await call('get_host_settings', {});
  let hostSettings = fromHost(answer);
  const moved = settingsToMove(stored, answer);
  if (Object.keys(moved).length) hostSettings = { ...hostSettings, ...(await saveThroughHost(moved)) };
  current = { ...DEFAULTS, ...only(stored, TOKEN_KEYS), ...hostSettings };
  storeTokens();
  const preset = launchPreset();
  if (preset) current = { ...current, ...(await saveThroughHost(preset)) };
  return current;
}

export function settings() {
  return current;
}

// Whether the host holds `key` at its default: a blank field falls back
// to it.
export function isAtDefault(key) {
  return atDefault.has(key);
}

// Saves `patch`: the tokens here at once, the rest through the host, whose
// normalised answer is then what the page holds and shows. Rejects with
// the reason when either could not be saved.
export function updateSettings(patch) {
  const tokens = only(patch, TOKEN_KEYS);
  const forHost = only(patch, HOST_KEYS);
  let tokensSaved = true;
  if (Object.keys(tokens).length) {
    current = { ...current, ...tokens };
    tokensSaved = storeTokens();
  }
  const save = Object.keys(forHost).length
    ? saving.then(() => saveThroughHost(forHost)).then((answer) => { current = { ...current, ...answer }; })
    : Promise.resolve();
  saving = save.catch(() => {});
  return save.then(() => {
    if (!tokensSaved) throw new Error('本机存储不可用，令牌没有保存');
  });
}

// Resolves once every save asked for so far has been answered.
export function settingsSaved() {
  return saving;
}

// The tenant as the host uses it for cache folders.
export function tenantId() {
  return current.tenantId;
}

// What cache and export calls need to reach the photo server and to report
// progress to the order service.
export function serverAccess() {
  const { serverUrl, serverToken } = current;
  return { serverUrl, serverToken };
}

export function syncAccess() {
  const { apiBase, accessToken, tenantId: tenant } = current;
  return { apiBase, accessToken, tenantId: tenant };
}

export function cacheLimits() {
  const { cacheMaxSizeGb, cacheRetentionDays } = current;
  return { cacheMaxSizeGb, cacheRetentionDays };
}

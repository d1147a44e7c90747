// The connection and cache settings, kept in local storage. The tokens are
// kept here only because every call that needs them sends them; they never
// go into a URL, a log line or a task record.
const KEY = 'lum.settings';

const DEFAULTS = {
  serverUrl: '',
  serverToken: '',
  apiBase: '',
  accessToken: '',
  tenantId: '',
  cacheMaxSizeGb: 0,
  cacheRetentionDays: 0,
};

let current = null;
const listeners = new Set();

function read() {
  try {
    const stored = JSON.parse(localStorage.getItem(KEY) || '{}');
    return { ...DEFAULTS, ...(stored && typeof stored === 'object' ? stored : {}) };
  } catch {
    return { ...DEFAULTS };
  }
}

// The photo server the application was started with ("--photo-server=")
// wins over the saved one, and is saved.
function launchPreset() {
  const preset = new URLSearchParams(location.search).get('photoServer');
  return preset ? { serverUrl: preset } : {};
}

export function settings() {
  if (!current) {
    current = { ...read(), ...launchPreset() };
    persist();
  }
  return current;
}

function persist() {
  try {
    localStorage.setItem(KEY, JSON.stringify(current));
    return true;
  } catch {
    return false;
  }
}

// Saves `patch`; false when local storage refused it.
export function updateSettings(patch) {
  current = { ...settings(), ...patch };
  const saved = persist();
  for (const listener of listeners) listener(current);
  return saved;
}

export function onSettingsChange(listener) {
  listeners.add(listener);
}

// The tenant as the host uses it for cache folders.
export function tenantId() {
  return settings().tenantId.trim() || '1';
}

// What cache and export calls need to reach the photo server and to report
// progress to the order service.
export function serverAccess() {
  const { serverUrl, serverToken } = settings();
  return { serverUrl: serverUrl.trim(), serverToken };
}

export function syncAccess() {
  const { apiBase, accessToken } = settings();
  return { apiBase: apiBase.trim(), accessToken, tenantId: settings().tenantId.trim() };
}

export function cacheLimits() {
  const { cacheMaxSizeGb, cacheRetentionDays } = settings();
  return { cacheMaxSizeGb: Number(cacheMaxSizeGb) || 0, cacheRetentionDays: Number(cacheRetentionDays) || 0 };
}

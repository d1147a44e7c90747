// The shell's bridge, window.lumHost, with failures a person can read.
const bridge = globalThis.lumHost;

export const hasHost = Boolean(bridge && typeof bridge.call === 'function');
export const hostVersion = hasHost ? String(bridge.version || '') : '';

// Subscribes to the events the host pushes; answers the unsubscribe
// function. Null for a shell that pushes none.
export const on = hasHost && typeof bridge.on === 'function' ? (name, listener) => bridge.on(name, listener) : null;

export function call(method, params) {
  if (!hasHost) {
    const error = new Error('请在栗汐选片应用中打开本页面');
    error.code = 'HOST_UNAVAILABLE';
    return Promise.reject(error);
  }
  return bridge.call(method, params);
}

// A text file's contents as UTF-8, through the bridge (which answers
// base64).
export async function readTextFile(path) {
  const base64 = await call('read_file_base64', { path });
  return new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
}

// The host's message; the code only when it tells the user something more.
export function errorText(error) {
  const message = error && error.message ? error.message : String(error);
  const code = error && error.code;
  return code && code !== 'HANDLER_ERROR' ? `${message}（${code}）` : message;
}

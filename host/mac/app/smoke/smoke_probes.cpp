/*
 * Holds the JavaScript that a smoke run executes in the page and packs it with its arguments for
 * the caller to run. The page probe is a synchronous expression that returns JSON text by itself.
 * The other probes are async function bodies: withHelpers puts the shared helpers in front, and
 * the named arguments supply the values that vary between runs. The scripts catch expected
 * failures and record them as data, so one failed check does not hide the later ones. The probe
 * image serves both as a file and as a data URL.
 */
#include "smoke/smoke_probes.h"

#include <fstream>
#include <optional>

#include "bridge/clipboard_protocol.h"

namespace lum::mac {
namespace {

// Runs without the shared helpers or arguments. Storage access is wrapped in try because
// localStorage can throw instead of returning null, and the test key is removed again on success.
// Array.from splits the text by code point, so cutting at 200 cannot leave half a surrogate pair.
// A page without `#app` reports a length of 0, which SmokeReport counts as not loaded.
constexpr std::string_view kPageProbe = R"JS((function () {
  var app = document.getElementById('app');
  var storageOk = false;
  try {
    localStorage.setItem('__lum_smoke', '1');
    storageOk = localStorage.getItem('__lum_smoke') === '1';
    localStorage.removeItem('__lum_smoke');
  } catch (e) {
    storageOk = false;
  }
  var body = document.body ? document.body.innerText || '' : '';
  return JSON.stringify({
    title: document.title,
    readyState: document.readyState,
    href: location.href,
    origin: location.origin,
    appHtmlLength: app ? app.innerHTML.length : 0,
    localStorageOk: storageOk,
    bodyText: Array.from(body).slice(0, 200).join('')
  });
})())JS";

// Shared by the async probes; each body follows it.
constexpr std::string_view kHelpers = R"JS(
const describe = (error) => String(error && error.message ? error.message : error);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const firstChars = (text, count) => Array.from(text || '').slice(0, count).join('');
const fetched = async (url) => {
  try {
    const response = await fetch(url, { cache: 'no-store' });
    const body = await response.arrayBuffer();
    return { status: response.status, bytes: body.byteLength };
  } catch (error) {
    return { error: describe(error) };
  }
};
)JS";

// Expects `menuName` as an argument and compares it with the trimmed label exactly. If no item
// matches, it clicks every group title, waits 400 ms for items to appear and searches once more.
// The menu labels and store contents are gathered before the click, so they describe the state in
// which the entry was searched, and they are returned even when it is not found. Reading the Vue
// and Pinia internals is wrapped in try, so a change there turns `diagnostics` into an error text
// and the probe goes on. After the click it allows 1500 ms for navigation before reading the URL
// and text.
constexpr std::string_view kNavMenuProbe = R"JS(
const label = (element) => {
  const inner = element.querySelector('.menu-label');
  return ((inner || element).textContent || '').trim();
};
const labels = (selector) => Array.from(document.querySelectorAll(selector), label);
const findItem = () =>
  Array.from(document.querySelectorAll('.el-menu-item')).find((item) => label(item) === menuName);

let target = findItem();
if (!target) {
  document.querySelectorAll('.el-sub-menu__title').forEach((title) => title.click());
  await sleep(400);
  target = findItem();
}
const menu = { groups: labels('.el-sub-menu__title'), items: labels('.el-menu-item') };

let diagnostics;
try {
  const globals = document.getElementById('app').__vue_app__.config.globalProperties;
  const stores = globals.$pinia._s;
  const flatten = (nodes, out = []) => {
    for (const node of nodes || []) {
      out.push(`${node.menuName} [${node.type}] ${node.component || node.path || ''}`.trim());
      flatten(node.children, out);
    }
    return out;
  };
  diagnostics = {
    raw: flatten(stores.get('auth').menuTree),
    nav: flatten(stores.get('menu').navMenuTree),
    routes: globals.$router.getRoutes().map((route) => route.path)
      .filter((path) => path.startsWith('/store')).sort(),
  };
} catch (error) {
  diagnostics = describe(error);
}

if (!target) return { found: false, menu, diagnostics };
target.click();
await sleep(1500);
return {
  found: true, menu, diagnostics,
  url: location.href,
  bodyText: firstChars(document.body ? document.body.innerText : '', 400),
};
)JS";

// Checks the local lane by two routes, fetch and an image element, since they load in different
// ways. For a refused URL only the status is kept. A response such as 403 is a normal fetch
// result, while a blocked cross-origin read would show up as `error` instead. The image promise
// resolves on both events, so a failed load cannot leave the probe waiting. For the 1 x 1 probe
// image, width and height are both 1.
constexpr std::string_view kLocalLaneProbe = R"JS(
const ok = await fetched(okUrl);
const refused = await fetched(deniedUrl);
const denied = 'status' in refused ? { status: refused.status } : refused;
const img = await new Promise((resolve) => {
  const image = new Image();
  image.onload = () => resolve({ loaded: true, width: image.naturalWidth, height: image.naturalHeight });
  image.onerror = () => resolve({ loaded: false });
  image.src = okUrl;
});
return { ok, denied, img };
)JS";

// Awaits each call before starting the next. `attempt` turns a rejection into `ok: false` with its
// code, so in the two Denied checks `ok: true` means that access was granted. The health request
// is aborted after 1500 ms. The clipboard reply arrives through a global callback, which is
// replaced for the check, still forwards to the previous one and is restored afterwards; without a
// reply the check settles after 2000 ms. Checks that were not requested are recorded as null. If
// `host.call` is missing, the result is just `injected: false`.
constexpr std::string_view kBridgeProbe = R"JS(
const host = window.lumHost;
if (!host || typeof host.call !== 'function') return { injected: false };

const attempt = async (method, params, onValue, withMessage) => {
  try {
    return onValue(await host.call(method, params));
  } catch (error) {
    const failed = { ok: false, code: error && error.code };
    if (withMessage) failed.message = describe(error);
    return failed;
  }
};
const value = (answer) => ({ ok: true, value: answer });
const allowed = () => ({ ok: true });

const photoServerHealth = async () => {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 1500);
  try {
    const response = await fetch('http://127.0.0.1:18765/api/health',
                                 { signal: controller.signal, cache: 'no-store' });
    const body = await response.text();
    return { status: response.status, body: firstChars(body, 120) };
  } catch (error) {
    return { error: describe(error) };
  } finally {
    clearTimeout(timer);
  }
};

const clipboardCheck = async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumClipboard;
  if (!channel) return { injected: false };
  const previous = window.__lumClipboardResult;
  const reply = await new Promise((settle) => {
    const timer = setTimeout(() => settle({ timeout: true }), 2000);
    const done = (outcome) => {
      clearTimeout(timer);
      settle(outcome);
    };
    window.__lumClipboardResult = function (id, ok, message) {
      if (typeof previous === 'function') previous.apply(this, arguments);
      done({ id, ok, message: message || '' });
    };
    try {
      channel.postMessage({ id: 990001, dataUrl: probePngDataUrl });
    } catch (error) {
      done({ error: describe(error) });
    }
  });
  window.__lumClipboardResult = previous;
  return { injected: true, reply };
};

const probeName = probePath.split('/').pop();
const result = { injected: true, version: host.version };
result.localhostReachable = await attempt('test_host_reachable', { host: '127.0.0.1' }, value, true);
try {
  await host.call('no_such_method_xyz', {});
  result.unknownMethod = { rejected: false };
} catch (error) {
  result.unknownMethod = { rejected: true, code: error && error.code };
}
result.convertFileSrc = await attempt('convert_file_src', { path: probePath }, value, false);
result.convertFileSrcFetch = result.convertFileSrc.ok ? await fetched(result.convertFileSrc.value) : null;
result.listDirectory = await attempt('list_directory', { path: cacheDir }, (entries) => ({
  ok: true,
  count: entries.length,
  hasProbe: entries.some((entry) => entry && entry.name === probeName),
}), true);
result.readFileBase64 = await attempt('read_file_base64', { path: probePath },
                                      (text) => ({ ok: true, length: text.length }), true);
result.readFileBase64Denied = await attempt('read_file_base64', { path: forbiddenPath }, allowed, false);
result.rawPreview = await attempt('read_raw_preview_data_url', { path: probePath }, (url) => ({
  ok: true,
  isJpegDataUrl: String(url).startsWith('data:image/jpeg;base64,'),
  length: String(url).length,
}), true);
result.rawPreviewDenied = await attempt('read_raw_preview_data_url', { path: forbiddenPath }, allowed, false);
result.clientIdentity = await attempt('get_photo_client_identity', {}, (identity) => ({
  ok: true,
  clientId: identity && identity.clientId,
  version: identity && identity.version,
}), false);
result.discoverPhotoServer = await attempt('discover_photo_server', { timeoutMs: 600 },
                                           (servers) => ({ ok: true, count: servers.length }), true);
result.cacheRoot = await attempt('get_photo_cache_root_dir', {},
                                 (root) => ({ ok: true, matchesCacheDir: root === cacheDir }), true);
result.openCacheRoot = openCacheRequested
  ? await attempt('open_photo_cache_root_dir', {}, allowed, true) : null;
result.photoServerHttp = await photoServerHealth();
result.clipboard = pasteboardRequested ? await clipboardCheck() : null;
return result;
)JS";

// Joins the sources as text, so helpers and body share one function scope. A body must not declare
// `describe`, `sleep`, `firstChars` or `fetched` again: a repeated `const` is a syntax error and
// the whole probe would fail to run.
std::string withHelpers(std::string_view body) {
  std::string script(kHelpers);
  script.append(body);
  return script;
}

}  // namespace

std::string probePngDataUrl() { return std::string("data:image/png;base64,") + kProbeImageBase64; }

bool writeProbeImage(const std::filesystem::path& file) {
  // Decodes the same data URL that the clipboard check posts, so the file and the URL carry
  // identical bytes.
  const std::optional<std::string> bytes = pngData(probePngDataUrl());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << *bytes;
  // Closing before the test flushes the buffer, so a write that fails late still sets the stream's
  // error state. A file that could not be opened leaves the stream failed from the start, and the
  // later steps do nothing.
  out.close();
  return static_cast<bool>(out);
}

std::string_view pageProbeScript() { return kPageProbe; }

// The name travels as an argument and is not pasted into the source, so quotes in a label need no
// escaping. The script's own waits add up to 1500 ms when the entry is found at once and 1900 ms
// when the groups had to be opened; a caller's timeout has to allow for that.
PageProbe navMenuProbe(const std::string& menuName) {
  return {withHelpers(kNavMenuProbe), {{"menuName", menuName}}};
}

PageProbe localLaneProbe(const std::string& okUrl, const std::string& deniedUrl) {
  return {withHelpers(kLocalLaneProbe), {{"okUrl", okUrl}, {"deniedUrl", deniedUrl}}};
}

// The argument names must match the identifiers used in the script, because a missing one raises a
// ReferenceError there. `probePath` should lie directly in `cacheDir`: the directory check looks
// for its last component among the entries listed there.
PageProbe bridgeProbe(const BridgeProbeInputs& inputs) {
  return {withHelpers(kBridgeProbe),
          {{"probePath", inputs.probePath},
           {"cacheDir", inputs.cacheDir},
           {"openCacheRequested", inputs.openCacheRequested},
           {"pasteboardRequested", inputs.pasteboardRequested},
           {"probePngDataUrl", probePngDataUrl()},
           {"forbiddenPath", std::string(kForbiddenPath)}}};
}

}  // namespace lum::mac

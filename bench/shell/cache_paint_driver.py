#!/usr/bin/python3
"""The rounds of shell_cache_paint_bench in the real application.

Starts lum-selection through WebDriver (tests/e2e/app_driver.py), sets the
photo server, opens the order line and says READY. Then, for each line
"round" on standard input, presses 缓存到本机 on the line with nothing of it
cached and answers one line of JSON: the milliseconds from the click to
the task event that brought the page its Nth thumbnail, to the first N
photos' thumbnails loaded in the grid, and to them painted; how many of
them the screen shows; and the CPU time the application's processes used
from just before the click until then. The task is then canceled and the
line's cache cleared for the next round. Ends at the end of its input.

Runs in the caller's network namespace, on the caller's X display, with the
caller's HOME.
"""

import argparse
import json
import os
import pathlib
import shutil
import sys
import tempfile

from selenium.common.exceptions import TimeoutException

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from app_driver import WAIT_S, Flow, start_app  # noqa: E402

TENANT = "1"
# The stand-in of the LAN benchmarks checks no token; the page sends one.
TOKEN = "studio-token"

# Installed before the click; window.__cachePaint fills in as the page
# goes. "painted" is the start of the frame after the one that painted the
# Nth thumbnail (a frame's callbacks run before it paints), as
# shell_page_bench measures the grid.
PROBE = """
const watched = arguments[0];
const grid = document.getElementById('culling-grid');
const probe = { click: 0, arrived: 0, loaded: 0, painted: 0, onScreen: 0 };
let measured;
window.__cachePaint = new Promise((resolve) => { measured = resolve; });
document.addEventListener('click', (event) => {
  if (event.target.id === 'start-cache' && !probe.click) probe.click = performance.now();
}, { capture: true });
const thumbs = new Set();
window.lumHost.on('task', (event) => {
  const file = event && event.file;
  if (!probe.click || probe.arrived || !file || !file.localThumbPath) return;
  thumbs.add(file.photoId);
  if (thumbs.size === watched) probe.arrived = performance.now();
});
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const first = () => [...grid.querySelectorAll('.grid-tile:not([hidden])')]
  .filter((tile) => Number(tile.dataset.index) < watched);
const observer = new MutationObserver(async () => {
  if (!probe.click || first().filter((tile) => tile.dataset.loaded === 'true').length < watched) return;
  observer.disconnect();
  probe.loaded = performance.now();
  await frame();
  await frame();
  probe.painted = performance.now();
  const box = grid.getBoundingClientRect();
  probe.onScreen = first().filter((tile) => {
    const r = tile.getBoundingClientRect();
    return r.top >= box.top && r.bottom <= box.bottom && r.left >= box.left && r.right <= box.right;
  }).length;
  measured(probe);
});
observer.observe(grid, { attributes: true, attributeFilter: ['data-loaded'], subtree: true });
"""

WAIT_PAINTED = "window.__cachePaint.then(arguments[0]);"

# What the page shows when a round is stuck.
STATE = """
const grid = document.getElementById('culling-grid');
return {
  tiles: [...grid.querySelectorAll('.grid-tile:not([hidden])')].map((t) => [t.dataset.index, t.dataset.loaded]),
  count: grid.dataset.count,
  task: document.getElementById('cache-task').textContent,
  notices: [...document.querySelectorAll('.notice')].map((n) => n.textContent),
};
"""

CLEAR_LINE = """
const order = arguments[0];
const done = arguments[1];
window.lumHost.call('clear_finished_photo_import_tasks', {})
  .then(() => window.lumHost.call('clear_photo_cache', { payload: { tenantId: order.tenantId, orders: [order] } }))
  .then(() => done(''), (error) => done(String(error && error.message || error)));
"""


def process_tree(root):
    """The ids of `root` and of every process under it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    tree = [root]
    for pid in tree:
        tree.extend(child for child, parent in parents.items() if parent == pid)
    return tree


def cpu_seconds(pids):
    """User and system CPU seconds the processes `pids` have used so far."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def cache_status(flow):
    return flow.css("#cache-status").get_attribute("data-state")


def task_status(flow):
    return flow.js("const t = document.querySelector('#cache-task .task'); return t && t.dataset.status")


def line_ready(flow):
    """The line open with nothing of it cached: status, grid and button."""
    flow.wait(lambda: cache_status(flow) == "none" and flow.css("#culling-grid").get_attribute("data-count") == "0"
              and flow.css("#start-cache").is_enabled(), "the line open with nothing cached")


def measure(flow, watched):
    flow.js(PROBE, watched)
    # The application's processes: its own, the web and network processes.
    app = process_tree(flow.driver.service.process.pid)[1:]
    cpu_before = cpu_seconds(app)
    flow.css("#start-cache").click()
    try:
        probe = flow.driver.execute_async_script(WAIT_PAINTED)
    except TimeoutException:
        flow.shot("failure")
        raise AssertionError(f"the first {watched} thumbnails were not painted: {flow.js(STATE)}") from None
    cpu = cpu_seconds(app) - cpu_before
    click = probe["click"]
    return {"arrivedMs": probe["arrived"] - click if probe["arrived"] else None,
            "loadedMs": probe["loaded"] - click, "paintedMs": probe["painted"] - click,
            "onScreen": probe["onScreen"], "cpuMs": cpu * 1000}


def reset(flow, order, line):
    """Cancels the task unless it has ended, clears the line's cache and
    starts a fresh page, which opens on the line again."""
    if task_status(flow) in ("waiting", "running"):
        flow.css("#cache-task .task-actions button").click()
        flow.wait(lambda: task_status(flow) not in ("waiting", "running"), "the canceled task to end")
    error = flow.driver.execute_async_script(
        CLEAR_LINE, {"tenantId": TENANT, "orderId": order, "orderLineId": line, "shootRound": 1})
    assert not error, error
    flow.driver.refresh()
    line_ready(flow)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--server-url", required=True)
    parser.add_argument("--order", required=True)
    parser.add_argument("--line", required=True)
    parser.add_argument("--watched", type=int, default=25)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    args = parser.parse_args()

    # The driver's log, and a screenshot of a failed wait, stay here when
    # the rounds fail.
    work = pathlib.Path(tempfile.mkdtemp(prefix="lum-cache-paint-"))
    driver = start_app(args.app, args.driver, work / "driver.log")
    try:
        driver.set_script_timeout(WAIT_S)
        flow = Flow(driver, work)
        flow.connect(args.server_url, TOKEN, TENANT)
        flow.open_line(args.order, args.line)
        line_ready(flow)
        print("READY", flush=True)
        for command in sys.stdin:
            if command.strip() != "round":
                raise ValueError(f"unknown command {command!r}")
            print(json.dumps(measure(flow, args.watched)), flush=True)
            reset(flow, args.order, args.line)
    except BaseException:
        print(f"cache_paint_driver: the driver's log and screenshots are in {work}", file=sys.stderr)
        raise
    finally:
        driver.quit()
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

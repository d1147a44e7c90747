#!/usr/bin/python3
"""The whole job in the real application, driven through WebDriver.

Starts lum-photo-server on a demo tree (also the order service, with a sync
log), then drives lum-selection --automation through WebKitWebDriver: set the
server, open an order line, cache it, cull with the keyboard, export into a
temporary folder, and check the files and the synced task progress. Saves
screenshots of the main states.

Runs inside the caller's private network namespace, on the caller's X
display (scripts/with-xvfb.sh).
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from app_driver import WAIT_S, Flow, start_app

TOKEN = "studio-token"
TENANT = "7"
ORDER, LINE = "DEMO-1001", "L2"
PHOTOS = ["IMG_0004.jpg", "IMG_0005.jpg", "IMG_0006.dng"]


class PhotoServer:
    """lum-photo-server on an ephemeral loopback port."""

    def __init__(self, binary, photos, sync_log, port=0):
        self.process = subprocess.Popen(
            [binary, "--photos", str(photos), "--port", str(port), "--token", TOKEN,
             "--sync-log", str(sync_log), "--discovery-port", "0", "--control"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            self.stop()
            raise RuntimeError(f"lum-photo-server did not start: {line}")
        self.port = int(line[1])
        self.url = f"http://127.0.0.1:{self.port}"

    def request(self, path, body=None):
        request = urllib.request.Request(self.url + path, data=body, headers={"Authorization": f"Bearer {TOKEN}"})
        with urllib.request.urlopen(request, timeout=WAIT_S) as response:
            return json.loads(response.read() or b"null")

    def slow_previews(self, order, line, bytes_per_second):
        """Previews of the line trickle in, while thumbnails come at once."""
        manifest = self.request(f"/api/photos/orders/{order}/lines/{line}/manifest")
        for photo in manifest["photos"]:
            self.add_fault({"match": f"/api/photos/{photo['photoId']}/preview", "bytesPerSecond": bytes_per_second, "times": 1})

    def slow_first_original(self, order, line, bytes_per_second):
        """The line's first original trickles out, so an export of it runs a while."""
        first = self.request(f"/api/photos/orders/{order}/lines/{line}/manifest")["photos"][0]
        self.add_fault({"match": f"/api/photos/{first['photoId']}/original", "bytesPerSecond": bytes_per_second, "times": 1})

    def add_fault(self, fault):
        self.request("/control/faults", json.dumps(fault).encode())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def press(flow, *keys):
    # Keys go to the focused element, as a person's would.
    webdriver.ActionChains(flow.driver).send_keys(*keys).perform()


# Whether an element is wholly on screen as the page stands: inside the
# window and inside every box around it that clips or scrolls.
IN_SIGHT = """
const element = arguments[0];
const r = element.getBoundingClientRect();
const holds = (b) => r.top >= b.top - 1 && r.bottom <= b.bottom + 1 && r.left >= b.left - 1 && r.right <= b.right + 1;
if (!r.width || !r.height) return false;
for (let box = element.parentElement; box; box = box.parentElement) {
  const style = getComputedStyle(box);
  if ((style.overflowX !== 'visible' || style.overflowY !== 'visible') && !holds(box.getBoundingClientRect())) return false;
}
return holds({ top: 0, left: 0, bottom: innerHeight, right: innerWidth });"""


def in_sight(flow, selector):
    return flow.js(IN_SIGHT, flow.css(selector))


def set_window(flow, width, height):
    """The application's window at that size, its menu bar included."""
    flow.driver.set_window_size(width, height)
    flow.wait(lambda: flow.js("return [outerWidth, outerHeight, innerWidth]") == [width, height, width],
              f"a window of {width}x{height}")


def check_layout(flow):
    """The culling view at a laptop's and a desktop's window: the export in
    sight without scrolling, however the grid is arranged; the tile size and
    the side panels, by mouse and by keyboard, change the grid's columns."""
    columns = lambda: int(flow.css("#culling-grid").get_attribute("data-columns"))
    sidebar_shown = lambda: flow.css("#culling-sidebar").is_displayed()
    for width, height in ((1440, 900), (1024, 768)):
        set_window(flow, width, height)
        flow.wait(lambda: in_sight(flow, "#start-export") and in_sight(flow, "#export-panel h2"),
                  f"the export in sight at {width}x{height}")
        flow.shot(f"layout-{width}x{height}")
    usual = columns()
    flow.css("#culling-grid").click()
    press(flow, "-")
    flow.wait(lambda: columns() > usual, "more columns of smaller tiles ('-')")
    press(flow, "+")
    flow.wait(lambda: columns() == usual, "the usual columns again ('+')")
    # The slider by mouse: its left end is the smallest size; then by its keys.
    size = flow.css("#tile-size")
    webdriver.ActionChains(flow.driver).move_to_element_with_offset(size, -size.size["width"] // 2 + 2, 0).click().perform()
    flow.wait(lambda: size.get_attribute("value") == "0" and columns() > usual, "the smallest tiles (slider)")
    press(flow, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    flow.wait(lambda: columns() == usual, "the usual tiles (slider keys)")

    flow.css("#toggle-sidebar").click()
    flow.wait(lambda: not sidebar_shown() and columns() > usual, "the side panels collapsed, the grid wider")
    assert in_sight(flow, "#start-export"), "the export stays in sight below the grid"
    flow.shot("layout-1024x768-collapsed")
    press(flow, "[")
    flow.wait(lambda: sidebar_shown() and columns() == usual, "the side panels back ('[')")


def run(flow, server, export_dir):
    # The page starts on the connection settings while no server is set.
    flow.connect(server.url, TOKEN, TENANT)
    flow.wait(lambda: "版本" in flow.css("#client-identity").text, "the client identity")
    # Discovery inside the test's own network finds nothing, and says so.
    flow.css("#discover").click()
    flow.wait(lambda: flow.css("#found-servers").get_attribute("data-state") == "done", "discovery to end")
    flow.css("#test-reachable").click()
    flow.wait(lambda: flow.css("#reachability").get_attribute("data-state") == "done", "the reachability check")
    assert "令牌有效" in flow.css("#reachability").text, flow.css("#reachability").text
    flow.shot("connection")
    # The page writes cached images' URLs itself, by the host's rule.
    same = flow.driver.execute_async_script("""
        const done = arguments[0];
        import('./js/cached-photos.js').then(async ({ localFileUrl }) => {
          const path = '/tmp/缓存 a%b/IMG_0001 (1).JPG';
          done(localFileUrl(path) === await window.lumHost.call('convert_file_src', { path }));
        }, (error) => done(String(error)));""")
    assert same is True, same

    flow.open_line(ORDER, LINE)
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "the cache status of a new line")
    assert "共 3 张" in flow.css("#cache-status").text, flow.css("#cache-status").text

    # Culling starts while the previews are still on their way, slow enough
    # for a switch to another line and back.
    server.slow_previews(ORDER, LINE, 8_000)
    flow.css("#start-cache").click()
    cache_status = lambda: flow.js("const t = document.querySelector('#cache-task .task'); return t && t.dataset.status")
    flow.wait(lambda: len(flow.driver.find_elements(By.CSS_SELECTOR, ".grid-tile[data-loaded='true']")) == 3,
              "every thumbnail shown while caching")
    assert cache_status() == "running", cache_status()
    flow.shot("caching")
    # The task stays with its line: another line shows none and may be
    # cached; back on this one, its card and the disabled button return.
    flow.type_into("#order-line-id", "L1")
    flow.css("#open-line").click()
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "another line opened meanwhile")
    assert cache_status() is None and flow.css("#start-cache").is_enabled()
    flow.type_into("#order-line-id", LINE)
    flow.css("#open-line").click()
    flow.wait(lambda: cache_status() is not None, "the running task's card back on its line")
    assert cache_status() == "running", "the task outlived the switch; previews come too fast"
    assert not flow.css("#start-cache").is_enabled()
    flow.wait(lambda: cache_status() == "success", "the cache task to succeed")
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "success", "the status to say cached")
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-count") == "3", "the grid of 3 photos")
    flow.wait(lambda: len(flow.driver.find_elements(By.CSS_SELECTOR, ".grid-tile[data-loaded='true']")) == 3,
              "the thumbnails to load")
    flow.shot("cached")
    check_layout(flow)

    # Name two products, then cull with the keyboard alone.
    for number, name in ((1, "精修"), (2, "相册")):
        field = flow.driver.find_elements(By.CSS_SELECTOR, ".product-name")[number - 1]
        field.send_keys(name)
        flow.js("arguments[0].dispatchEvent(new Event('change'))", field)
    flow.css("#culling-grid").click()
    press(flow, Keys.HOME, "1", Keys.ARROW_RIGHT, "1", "2", Keys.ARROW_RIGHT, Keys.SPACE)
    counts = lambda: [c.text for c in flow.driver.find_elements(By.CSS_SELECTOR, ".product-count")][:2]
    flow.wait(lambda: counts() == ["2", "2"], "two photos in each product")
    press(flow, Keys.ARROW_LEFT, Keys.ENTER)
    flow.wait(lambda: flow.js("const v = document.getElementById('viewer'); return v && v.dataset.state") == "ready",
              "the viewer to show the preview")
    assert flow.css("#viewer").get_attribute("data-index") == "1"
    press(flow, Keys.ARROW_RIGHT)
    flow.wait(lambda: flow.css("#viewer").get_attribute("data-index") == "2"
              and flow.css("#viewer").get_attribute("data-state") == "ready", "the DNG's preview in the viewer")
    # A click beside the photo leaves the viewer open.
    stage = flow.css(".viewer-stage")
    webdriver.ActionChains(flow.driver).move_to_element_with_offset(stage, -stage.size["width"] // 2 + 4, 0).click().perform()
    flow.shot("viewer")
    assert flow.driver.find_elements(By.ID, "viewer"), "a click beside the photo closed the viewer"
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "viewer"), "the viewer to close")
    flow.shot("main")
    cursor = flow.css("#culling-grid .grid-tile.cursor").get_attribute("data-photo-id")
    assert flow.css("#culling-grid").get_attribute("data-cursor") == "2", "the viewer's last photo under the cursor"

    flow.type_into("#export-dir", str(export_dir))
    # At a laptop's window the running export's progress is in sight.
    server.slow_first_original(ORDER, LINE, 100_000)
    flow.css("#start-export").click()
    flow.wait(lambda: flow.js("const t = document.querySelector('#export-task .task'); return t && t.dataset.status") == "running",
              "the export task running")
    assert in_sight(flow, "#export-task .task"), "the export's progress is below the fold"
    flow.shot("exporting")
    # Once it ends, its outcome takes the task card's place: green, every file written.
    flow.wait(lambda: flow.css("#export-result").get_attribute("data-tone") == "ok", "the export to write every file")
    assert "已导出全部 4 张照片" in flow.css("#export-result").text, flow.css("#export-result").text
    flow.wait(lambda: flow.css("#open-export-dir").is_displayed(), "the button that opens the folder")
    flow.shot("exported")

    flow.tab("tasks")
    flow.wait(lambda: len(flow.driver.find_elements(By.CSS_SELECTOR, "#tasks-panel .task")) == 2, "both tasks listed")
    flow.shot("tasks")
    flow.tab("cache")
    flow.wait(lambda: "1 个订单行" in flow.css("#cache-usage").text, "the cache usage")
    flow.shot("cache")

    # Started again, the page is back on the line and the photo it was on.
    flow.driver.refresh()
    flow.wait(lambda: flow.css("#culling-view").is_displayed(), "the culling view after the restart")
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "success", "the last line reopened")
    assert (flow.css("#order-id").get_attribute("value"), flow.css("#order-line-id").get_attribute("value")) == (ORDER, LINE)
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-cursor") == "2"
              and flow.css("#culling-grid .grid-tile.cursor").get_attribute("data-photo-id") == cursor,
              "the cursor back on its photo")
    flow.wait(lambda: counts() == ["2", "2"], "the selection kept")
    flow.shot("restarted")

    # A product over its quota shows so; the products become the studio's
    # presets, which a line without names of its own takes.
    quota = flow.driver.find_elements(By.CSS_SELECTOR, ".product-quota")[0]
    quota.send_keys("1")
    flow.js("arguments[0].dispatchEvent(new Event('change'))", quota)
    first_count = lambda: flow.driver.find_elements(By.CSS_SELECTOR, ".product-count")[0]
    flow.wait(lambda: first_count().text == "2 / 1" and "over" in first_count().get_attribute("class"),
              "the first product over its quota")
    flow.css("#save-product-presets").click()
    flow.type_into("#order-line-id", "L1")
    flow.css("#open-line").click()
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "another line opened")
    names = lambda: [f.get_attribute("value") for f in flow.driver.find_elements(By.CSS_SELECTOR, ".product-name")][:3]
    flow.wait(lambda: names() == ["精修", "相册", ""] and first_count().text == "0 / 1", "the presets on the other line")
    flow.shot("presets")
    check_burst(flow)
    assert not flow.errors(), flow.errors()


def check_burst(flow):
    """The demo burst (DEMO-1001/L3: one sharp frame, two out of focus):
    its quality signals filter and stack it, and one frame is kept of it,
    by key in the grid and by mouse in the viewer."""
    flow.type_into("#order-line-id", "L3")
    flow.css("#open-line").click()
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "the burst's line opened")
    flow.css("#start-cache").click()
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "success", "the burst cached")
    count = lambda selector: flow.css(selector).get_attribute("data-count")
    # The tiles in the page, in the grid's order: each photo's name and chips.
    tiles = lambda: flow.js("""
        return [...document.querySelectorAll('#culling-grid .grid-tile:not([hidden])')]
          .sort((a, b) => a.dataset.index - b.dataset.index)
          .map((tile) => [tile.title, tile.querySelector('.tile-badges').textContent]);""")
    flow.wait(lambda: count("#filter-all") == "3" and count("#culling-grid") == "1", "the three frames as one stack")
    flow.css("#filter-soft").click()
    flow.wait(lambda: count("#filter-soft") == "2" and count("#culling-grid") == "1"
              and flow.css(".grid-tile.stacked .tile-stack").text == "2 张", "the two soft frames, stacked")
    flow.css("#culling-grid").click()
    press(flow, "g")
    flow.wait(lambda: [t[0] for t in tiles()] == ["IMG_0012.jpg", "IMG_0013.jpg"], "the soft frames' stack opened (G)")
    flow.shot("filter-soft")
    # Back to every frame, the stack still open: a blurred frame was picked,
    # and K keeps the sharp one instead.
    press(flow, "f", "f")  # past 曝光问题, round to 全部
    flow.wait(lambda: [t[0] for t in tiles()] == ["IMG_0011.jpg", "IMG_0012.jpg", "IMG_0013.jpg"], "every frame shown")
    press(flow, Keys.HOME, Keys.ARROW_RIGHT, "1")
    flow.wait(lambda: [t[1] for t in tiles()] == ["", "精修", ""], "a blurred frame in the first product")
    press(flow, Keys.HOME, "k")
    flow.wait(lambda: [t[1] for t in tiles()] == ["精修", "", ""], "the sharp frame kept, the rest unmarked (K)")
    # The viewer shows the signals; its button keeps the frame shown.
    press(flow, Keys.ENTER)
    signals = lambda: flow.js("const s = document.getElementById('viewer-signals'); return s && s.textContent")
    flow.wait(lambda: signals() == "清晰度 100", "the sharp frame's score in the viewer")
    press(flow, Keys.ARROW_RIGHT)
    flow.wait(lambda: (signals() or "").endswith("可能模糊"), "the blurred frame's hint in the viewer")
    flow.shot("viewer-signals")
    flow.css("#viewer-keep-only").click()
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: [t[1] for t in tiles()] == ["", "精修", ""], "the frame kept from the viewer")
    chord(flow, Keys.CONTROL, "z")
    flow.wait(lambda: [t[1] for t in tiles()] == ["精修", "", ""], "the keep undone whole (Ctrl+Z)")
    # Searched by name; S steps through the sorts.
    press(flow, "/")
    flow.driver.switch_to.active_element.send_keys("0013", Keys.ENTER)
    flow.wait(lambda: [t[0] for t in tiles()] == ["IMG_0013.jpg"], "the search by file name")
    press(flow, "/", Keys.ESCAPE, "s")
    flow.wait(lambda: len(tiles()) == 3 and flow.css("#photo-sort").get_attribute("value") == "name",
              "the search cleared (Escape), sorted by name (S)")
    # A mark that takes the photo out of the filter moves the cursor on.
    press(flow, "f")
    flow.wait(lambda: count("#filter-unmarked") == "2" and [t[0] for t in tiles()] == ["IMG_0012.jpg", "IMG_0013.jpg"],
              "the unmarked frames (F)")
    press(flow, Keys.HOME, "2")
    flow.wait(lambda: [t[0] for t in tiles()] == ["IMG_0013.jpg"]
              and flow.css("#culling-grid .grid-tile.cursor:not([hidden])").get_attribute("title") == "IMG_0013.jpg",
              "the marked frame gone from 未选, the cursor on the next")
    press(flow, "f", "f", "f", "f", "f", "f")  # round to 全部
    flow.wait(lambda: len(tiles()) == 3, "every frame again")


def chord(flow, *keys):
    """Keys held together, the last one pressed while the others are down."""
    actions = webdriver.ActionChains(flow.driver)
    for key in keys[:-1]:
        actions.key_down(key)
    actions.send_keys(keys[-1])
    for key in reversed(keys[:-1]):
        actions.key_up(key)
    actions.perform()


def check_marks(flow, export_dir):
    """Back on the cached line, by keyboard: clear, undo and redo marks, put
    a product over its quota, reject and pick, in the grid and the viewer;
    then the warning before exporting the product over its quota, and an
    export without the rejected photo."""
    flow.type_into("#order-line-id", LINE)
    flow.css("#open-line").click()
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-count") == "3", "the cached line again")
    counts = lambda: [c.text for c in flow.driver.find_elements(By.CSS_SELECTOR, ".product-count")][:2]
    first_over = lambda: "over" in flow.driver.find_elements(By.CSS_SELECTOR, ".product-count")[0].get_attribute("class")
    # From the run before: IMG_0004 in 精修, IMG_0005 in both, IMG_0006 in 相册; 精修's quota is 1.
    flow.wait(lambda: counts() == ["2 / 1", "2"], "the line's selection")
    flow.js("arguments[0].focus()", flow.css("#culling-grid"))
    steps = [
        (lambda: press(flow, Keys.HOME, "0"), ["1 / 1", "2"], "0 clears the photo's marks"),
        (lambda: chord(flow, Keys.CONTROL, "z"), ["2 / 1", "2"], "Ctrl+Z undoes it"),
        (lambda: chord(flow, Keys.CONTROL, Keys.SHIFT, "z"), ["1 / 1", "2"], "Ctrl+Shift+Z redoes it"),
        (lambda: chord(flow, Keys.CONTROL, "z"), ["2 / 1", "2"], "undone again"),
        (lambda: chord(flow, Keys.CONTROL, "y"), ["1 / 1", "2"], "Ctrl+Y redoes it"),
        (lambda: press(flow, "1"), ["2 / 1", "2"], "精修 over its quota again"),
        (lambda: press(flow, Keys.ARROW_RIGHT, "x"), ["1 / 1", "1"], "X rejects IMG_0005 and takes it out of its products"),
        (lambda: press(flow, Keys.ARROW_RIGHT, "1", "p"), ["2 / 1", "1"], "IMG_0006 into 精修, and picked"),
    ]
    for act, expected, what in steps:
        act()
        flow.wait(lambda: counts() == expected, what)
    assert first_over(), "精修 over its quota shows red"
    tile = lambda index: f"#culling-grid .grid-tile[data-index='{index}']"
    opacity = lambda selector: float(flow.js("return getComputedStyle(document.querySelector(arguments[0])).opacity", selector))
    assert flow.css(tile(1)).find_elements(By.CSS_SELECTOR, ".chip.rejected") and opacity(tile(1) + " .thumb") < 0.5, "the reject faded"
    chips = flow.css(tile(2)).find_elements(By.CSS_SELECTOR, ".chip")
    assert [c.get_attribute("textContent") for c in chips] == ["精修", "相册", "选用"], "the pick beside the products"
    flow.shot("marks")

    # In the viewer: the reject faded there too; an undo brings the photo it
    # changed into view.
    viewer = lambda attribute: flow.css("#viewer").get_attribute(attribute)
    viewer_chips = lambda: [c.get_attribute("textContent") for c in flow.driver.find_elements(By.CSS_SELECTOR, ".viewer-badges .chip")]
    press(flow, Keys.ENTER, Keys.ARROW_LEFT)
    flow.wait(lambda: viewer("data-index") == "1" and viewer("data-state") == "ready", "the rejected photo in the viewer")
    assert viewer_chips() == ["淘汰"] and opacity(".viewer-image") < 0.5, viewer_chips()
    chord(flow, Keys.CONTROL, "z")
    flow.wait(lambda: viewer("data-index") == "2" and viewer_chips() == ["精修", "相册"], "the pick undone, in view")
    chord(flow, Keys.CONTROL, "y")
    flow.wait(lambda: viewer_chips() == ["精修", "相册", "选用"], "the pick redone")
    flow.shot("marks-viewer")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "viewer"), "the viewer to close")

    # Auto-advance moves on after a mark; the undo button takes it back.
    # Space and Enter on these controls are theirs, not the grid's.
    cursor = lambda: flow.css("#culling-grid").get_attribute("data-cursor")
    focus = lambda selector: flow.js("arguments[0].focus()", flow.css(selector))
    focus("#auto-advance")
    press(flow, Keys.SPACE)
    flow.wait(lambda: flow.css("#auto-advance").is_selected(), "auto-advance on (Space)")
    assert counts() == ["2 / 1", "1"], "Space on the switch marked a photo"
    focus("#culling-grid")
    press(flow, Keys.HOME, "2")
    flow.wait(lambda: cursor() == "1" and counts() == ["2 / 1", "2"], "the next photo after a mark")
    focus("#undo")
    press(flow, Keys.ENTER)
    flow.wait(lambda: cursor() == "0" and counts() == ["2 / 1", "1"], "the mark undone by its button (Enter)")
    assert not flow.driver.find_elements(By.ID, "viewer"), "Enter on the button opened the viewer"
    focus("#auto-advance")
    press(flow, Keys.SPACE)
    flow.wait(lambda: not flow.css("#auto-advance").is_selected(), "auto-advance off")

    # Exporting 精修 over its quota asks first: going back exports nothing,
    # going on exports all but the reject.
    flow.type_into("#export-dir", str(export_dir))
    warning = lambda: flow.driver.find_elements(By.ID, "export-quota-warning")
    flow.css("#start-export").click()
    flow.wait(lambda: warning(), "the warning before exporting over a quota")
    assert warning()[0].find_element(By.TAG_NAME, "p").text == "以下商品超出张数：“精修” 2 / 1。仍要导出吗？"
    flow.shot("quota-warning")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not warning(), "the warning gone")
    assert not export_dir.exists() and not flow.driver.find_elements(By.CSS_SELECTOR, "#export-task .task"), "exported anyway"
    flow.css("#start-export").click()
    flow.wait(lambda: warning(), "the warning again")
    chord(flow, Keys.SHIFT, Keys.TAB)
    press(flow, Keys.ENTER)
    flow.wait(lambda: flow.css("#export-result").get_attribute("data-tone") == "ok"
              and "3 张" in flow.css("#export-result").text, "the export over the quota")
    written = sorted(str(p.relative_to(export_dir)) for p in export_dir.rglob("*") if p.is_file())
    assert written == ["相册/IMG_0006.dng", "精修/IMG_0004.jpg", "精修/IMG_0006.dng", "选片详情.txt"], written
    assert not flow.errors(), flow.errors()


def check_export(demo, export_dir):
    expected = {
        "精修/IMG_0004.jpg": "IMG_0004.jpg",
        "精修/IMG_0005.jpg": "IMG_0005.jpg",
        "相册/IMG_0005.jpg": "IMG_0005.jpg",
        "相册/IMG_0006.dng": "IMG_0006.dng",
    }
    written = sorted(str(p.relative_to(export_dir)) for p in export_dir.rglob("*") if p.is_file())
    assert written == sorted([*expected, "选片详情.txt"]), written
    for target, source in expected.items():
        assert (export_dir / target).read_bytes() == (demo / ORDER / LINE / source).read_bytes(), target
    detail = (export_dir / "选片详情.txt").read_text(encoding="utf-8")
    for text in (f"订单 {ORDER} · 订单行 {LINE}", "精修（2 张）", "相册（2 张）", "IMG_0006.dng"):
        assert text in detail, (text, detail)


def check_sync_log(sync_log):
    entries = [json.loads(line) for line in sync_log.read_text(encoding="utf-8").splitlines()]
    assert entries, "nothing was synced to the order service"
    for entry in entries:
        assert entry["path"] == "/api/store/photo/import/tasks/sync", entry["path"]
        assert entry["authorization"] == "valid" and entry["tenant"] == TENANT and entry["status"] == 200, entry
    final = {}
    for entry in entries:
        body = entry["body"]
        if "files" in body:
            final[body["taskType"]] = body
    assert final["cache"]["taskStatus"] == "success" and final["cache"]["successCount"] == 3, final["cache"]
    assert final["export"]["taskStatus"] == "success" and final["export"]["successCount"] == 5, final["export"]
    assert final["export"]["orderId"] == ORDER and final["export"]["orderLineId"] == LINE, final["export"]
    assert TOKEN not in sync_log.read_text(encoding="utf-8")


# A key pressed in the page, and the time from the press until the element
# has the data attribute's value and the frame after that change is painted
# (a frame's callbacks run before it paints), by the page's own clock.
TIMED_KEY = """
const [key, selector, name, value, done] = arguments;
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const reached = () => { const e = document.querySelector(selector); return Boolean(e) && e.dataset[name] === value; };
const start = performance.now();
(document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
new Promise((resolve) => {
  if (reached()) return resolve();
  const observer = new MutationObserver(() => { if (reached()) { observer.disconnect(); resolve(); } });
  observer.observe(document.body, { attributes: true, childList: true, subtree: true });
}).then(frame).then(frame).then(() => done(performance.now() - start));"""


def timed_key(flow, key, selector, name, value):
    return flow.driver.execute_async_script(TIMED_KEY, key, selector, name, value)


# The demo's cameras and sensitivities, as the stand-in's demo tree writes
# them into photo N's EXIF (DemoShot in tools/lum-photo-server/demo_tree.cpp).
DEMO_CAMERAS = ["Canon EOS R5", "NIKON Z 6_2"]
DEMO_ISOS = [100, 200, 400, 800, 1600]


def check_capture_details(flow, from_original):
    """The viewer's line of capture details. The stand-in's previews carry no
    EXIF, so on a preview the line says where the details come from, and I
    hides and shows it (remembered); from the fetched original it names the
    demo photo's camera, its ISO and the original's size."""
    details = lambda: flow.css("#viewer-details").get_attribute("textContent")
    if not from_original:
        flow.wait(lambda: "预览图不含拍摄信息" in details(), "the preview's details line")
        press(flow, "i")
        flow.wait(lambda: not flow.css("#viewer-details").is_displayed(), "the details hidden (I)")
        assert flow.js("return localStorage.getItem('lum.viewer.details')") == "hidden"
        press(flow, "i")
        flow.wait(lambda: flow.css("#viewer-details").is_displayed(), "the details shown again (I)")
        return
    number = int(flow.css("#viewer .viewer-name").get_attribute("textContent").removeprefix("IMG_")[:4])
    camera, iso = DEMO_CAMERAS[number % 2], f"ISO {DEMO_ISOS[number % 5]}"
    flow.wait(lambda: camera in details() and iso in details() and "2400 × 1600" in details(),
              f"{camera} and {iso} in the original's details")
    flow.shot("viewer-details")


def check_loupe_original(flow, server):
    """A second Z on the zoomed preview shows the photo's original, fetched
    by the host into the line's cache, at 100 %; Z once more fits. The demo's
    originals are 2400 x 1600, their previews 2048 px wide. On the next
    photo the server has no original: the viewer says so and keeps the
    preview at 100 %."""
    viewer = lambda attribute: flow.css("#viewer").get_attribute(attribute)
    shown = lambda: flow.js("const i = document.querySelector('#viewer .viewer-image');"
                            "return [i.naturalWidth, i.naturalHeight, decodeURIComponent(i.src), i.getBoundingClientRect().width * devicePixelRatio]")
    check_capture_details(flow, from_original=False)
    press(flow, "z")
    flow.wait(lambda: viewer("data-zoom") == "100", "the preview at 100 % (Z)")
    assert shown()[0] == 2048, shown()
    press(flow, "z")
    flow.wait(lambda: viewer("data-original") == "shown", "the original at 100 % (second Z)")
    width, height, source, painted = shown()
    assert (width, height) == (2400, 1600), shown()
    assert "/originals/" in source and painted == width, shown()
    assert flow.css("#viewer-zoom").text == "100 % 原图", flow.css("#viewer-zoom").text
    flow.shot("loupe-original")
    check_capture_details(flow, from_original=True)
    press(flow, "z")
    flow.wait(lambda: viewer("data-zoom") == "fit", "fitted again (third Z)")

    photo_id = flow.js("return [...document.querySelectorAll('#culling-grid .grid-tile')]"
                       ".find((t) => t.dataset.index === '3').dataset.photoId")
    server.add_fault({"match": f"/api/photos/{photo_id}/original", "status": 404, "times": 1})
    press(flow, Keys.ARROW_RIGHT)
    flow.wait(lambda: viewer("data-index") == "3" and viewer("data-state") == "ready", "the fourth photo")
    press(flow, "z", "z")
    flow.wait(lambda: viewer("data-original") == "failed", "the missing original reported (second Z)")
    note = flow.css("#viewer-note").text
    assert "没有这张照片的原图" in note and "HTTP 404" in note, note
    assert viewer("data-zoom") == "100" and shown()[0] == 2048, shown()
    assert flow.css("#viewer-zoom").text == "100 %", flow.css("#viewer-zoom").text
    flow.shot("loupe-original-missing")
    press(flow, "z")
    flow.wait(lambda: viewer("data-zoom") == "fit" and flow.css("#viewer-note").text == "", "fitted, the note gone (third Z)")


def cache_line(flow, order, line, photos):
    """Opens an order line not cached yet, caches it and waits until the grid
    has read its photos. Photos taken within moments may stack by their
    capture times: every stack is opened, so each photo is a tile of its own."""
    flow.open_line(order, line)
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", f"{order}/{line} opened")
    flow.css("#start-cache").click()
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "success", f"{order}/{line} cached")
    flow.wait(lambda: flow.css("#filter-all").get_attribute("data-count") == str(photos), f"the {photos} photos read")
    for stack in flow.driver.find_elements(By.CSS_SELECTOR, ".grid-tile.stacked .tile-stack"):
        stack.click()


def check_loupe_and_compare(flow, server):
    """DEMO-1002/L1 (four photos): the loupe on a cached preview by key and
    by mouse, the filmstrip under the viewer, then three photos compared
    with a pinned reference while the others step through the line, and
    all four compared. Prints how long the loupe and the comparison of four
    took to be painted, by the page's clock."""
    cache_line(flow, "DEMO-1002", "L1", 4)
    flow.wait(lambda: len(flow.driver.find_elements(By.CSS_SELECTOR, ".grid-tile[data-loaded='true']")) == 4, "four thumbnails")
    flow.js("arguments[0].focus()", flow.css("#culling-grid"))
    viewer = lambda attribute: flow.css("#viewer").get_attribute(attribute)
    transform = lambda: flow.js("return document.querySelector('#viewer .viewer-image').style.transform")
    press(flow, Keys.HOME, Keys.ENTER)
    flow.wait(lambda: viewer("data-state") == "ready", "the first preview in the viewer")
    flow.wait(lambda: flow.css("#filmstrip .filmstrip-cell.current").get_attribute("data-index") == "0"
              and len(flow.driver.find_elements(By.CSS_SELECTOR, "#filmstrip .filmstrip-cell:not([hidden]) img[src]")) == 4,
              "the filmstrip of the four, the first highlighted")

    # The loupe by key: 100 % at the middle; zoomed, the arrows pan and
    # Escape fits the photo again before it closes the viewer.
    loupe_ms = timed_key(flow, "z", "#viewer", "zoom", "100")
    assert flow.css("#viewer-zoom").text == "100 %", flow.css("#viewer-zoom").text
    assert flow.js("const i = document.querySelector('#viewer .viewer-image'); return i.getBoundingClientRect().width === i.naturalWidth / devicePixelRatio")
    flow.shot("loupe")
    centred = transform()
    press(flow, Keys.ARROW_RIGHT)
    flow.wait(lambda: transform() != centred, "the zoomed photo panned (→)")
    assert viewer("data-index") == "0", "an arrow flipped a zoomed photo"
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: viewer("data-zoom") == "fit" and flow.css("#viewer-zoom").text == "适应窗口", "fitted again (Escape)")
    assert flow.driver.find_elements(By.ID, "viewer"), "Escape closed a zoomed viewer"
    # By mouse: a click zooms at the pointer, a drag pans, a click fits.
    image = flow.css("#viewer .viewer-image")
    webdriver.ActionChains(flow.driver).move_to_element_with_offset(image, image.size["width"] // 4, 0).click().perform()
    flow.wait(lambda: viewer("data-zoom") == "100", "zoomed at the pointer (click)")
    clicked = transform()
    stage = flow.css("#viewer .viewer-stage")
    webdriver.ActionChains(flow.driver).move_to_element(stage).click_and_hold().move_by_offset(-120, -60).release().perform()
    flow.wait(lambda: transform() != clicked and viewer("data-zoom") == "100", "the photo dragged")
    webdriver.ActionChains(flow.driver).move_to_element(stage).click().perform()
    flow.wait(lambda: viewer("data-zoom") == "fit", "fitted again (click)")
    # The filmstrip goes where it is clicked.
    flow.css("#filmstrip .filmstrip-cell[data-index='2']").click()
    flow.wait(lambda: viewer("data-index") == "2" and viewer("data-state") == "ready"
              and flow.css("#filmstrip .filmstrip-cell.current").get_attribute("data-index") == "2", "the third photo (filmstrip)")
    check_loupe_original(flow, server)
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "viewer"), "the viewer closed")

    # Three chosen by keys, compared, the first pinned as the reference:
    # the arrows move the other two on and back; marks go to the focused pane.
    chosen = lambda: [t.get_attribute("title") for t in flow.driver.find_elements(By.CSS_SELECTOR, "#culling-grid .grid-tile.chosen")]
    panes = lambda: [p.get_attribute("data-photo-id") for p in flow.driver.find_elements(By.CSS_SELECTOR, "#compare .compare-pane")]
    names = lambda: [p.text for p in flow.driver.find_elements(By.CSS_SELECTOR, "#compare .compare-pane-bar .viewer-name")]
    press(flow, Keys.HOME)
    chord(flow, Keys.SHIFT, Keys.ARROW_RIGHT)
    chord(flow, Keys.SHIFT, Keys.ARROW_RIGHT)
    flow.wait(lambda: len(chosen()) == 3 and flow.css("#compare-chosen").text == "比较 3 张", "three photos chosen (Shift+→)")
    photos = flow.js("return [...document.querySelectorAll('#culling-grid .grid-tile')].sort((a, b) => a.dataset.index - b.dataset.index).map((t) => t.dataset.photoId)")
    press(flow, "c")
    flow.wait(lambda: flow.css("#compare").get_attribute("data-state") == "ready" and panes() == photos[:3], "three photos side by side (C)")
    press(flow, "r")
    flow.wait(lambda: flow.css("#compare").get_attribute("data-pinned") == "0", "the first pinned as the reference (R)")
    press(flow, Keys.ARROW_RIGHT)
    flow.wait(lambda: panes() == [photos[0], photos[2], photos[3]] and flow.css("#compare").get_attribute("data-state") == "ready",
              "the others one photo on, the reference kept")
    press(flow, Keys.ARROW_RIGHT)
    assert panes() == [photos[0], photos[2], photos[3]], "stepped past the line's end"
    press(flow, Keys.ARROW_LEFT, "z")
    flow.wait(lambda: panes() == photos[:3] and flow.css("#compare").get_attribute("data-zoom") == "100", "back, and zoomed (Z)")
    offsets = lambda: flow.js("return [...document.querySelectorAll('#compare .viewer-image')].map((i) => i.style.transform)")
    assert len(set(offsets())) == 1 and offsets()[0], offsets()
    before = offsets()
    chord(flow, Keys.SHIFT, Keys.ARROW_DOWN)
    flow.wait(lambda: offsets() != before and len(set(offsets())) == 1, "every pane panned in step (Shift+↓)")
    flow.shot("compare-pinned")
    press(flow, Keys.TAB, "1")
    tile_chips = lambda index: flow.css(f"#culling-grid .grid-tile[data-index='{index}'] .tile-badges").get_attribute("textContent")
    flow.wait(lambda: tile_chips(1) == "精修", "the focused pane's photo marked (Tab, 1)")
    assert tile_chips(0) == "", "the reference marked"
    flow.css("#compare .compare-pane:nth-child(3) .compare-pin").click()
    flow.wait(lambda: flow.css("#compare").get_attribute("data-pinned") == "2", "the third pinned by its button")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: flow.css("#compare").get_attribute("data-zoom") == "fit", "fitted (Escape)")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "compare"), "the comparison closed (Escape)")
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-cursor") == "2", "the cursor on the focused pane's photo (the pin's click focused it)")

    # All four, by mouse: Shift+click from the cursor, Ctrl+click one out
    # and in again; the button compares.
    press(flow, Keys.HOME)
    flow.wait(lambda: not chosen(), "a plain move lets the choice go")
    tile = lambda index: flow.css(f"#culling-grid .grid-tile[data-index='{index}']")
    with_key = lambda key, index: webdriver.ActionChains(flow.driver).key_down(key).click(tile(index)).key_up(key).perform()
    with_key(Keys.SHIFT, 3)
    flow.wait(lambda: len(chosen()) == 4, "four by Shift+click")
    with_key(Keys.CONTROL, 1)
    flow.wait(lambda: len(chosen()) == 3 and flow.css("#compare-chosen").text == "比较 3 张", "one out by Ctrl+click")
    with_key(Keys.CONTROL, 1)
    flow.wait(lambda: len(chosen()) == 4, "and in again")
    assert not flow.driver.find_elements(By.ID, "viewer"), "two quick Ctrl+clicks opened the viewer"
    flow.shot("compare-chosen")
    flow.css("#compare-chosen").click()
    flow.wait(lambda: flow.css("#compare").get_attribute("data-state") == "ready" and len(panes()) == 4, "four side by side (button)")
    flow.shot("compare-four")
    press(flow, "c")
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "compare"), "the comparison closed (C)")
    # Timed: each from the key to the frame after the change painted.
    flow.js("arguments[0].focus()", flow.css("#culling-grid"))
    compare_ms = timed_key(flow, "c", "#compare", "state", "ready")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "compare"), "the comparison closed")
    print(f"loupe: 100 % painted {loupe_ms:.1f} ms after Z; comparison of four: painted {compare_ms:.1f} ms after C")
    assert not flow.errors(), flow.errors()


class DemoSession:
    """What an end-to-end run needs, from its command line: a demo tree,
    lum-photo-server on it, and the application driven through WebDriver
    with a home of its own; all of it gone at the end."""

    def __init__(self, prefix):
        parser = argparse.ArgumentParser()
        parser.add_argument("--app", required=True)
        parser.add_argument("--photo-server", required=True)
        parser.add_argument("--screenshots", required=True)
        parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
        self.args = parser.parse_args()
        self.screenshots = pathlib.Path(self.args.screenshots)
        self.screenshots.mkdir(parents=True, exist_ok=True)
        self.work = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
        # The application keeps its settings and cache under this home.
        os.environ["HOME"] = str(self.work / "home")
        self.demo, self.sync_log = self.work / "demo", self.work / "sync.jsonl"
        subprocess.run([self.args.photo_server, "--make-demo", str(self.demo)], check=True, stdout=subprocess.DEVNULL)
        self.server = PhotoServer(self.args.photo_server, self.demo, self.sync_log)
        self.driver = None
        self.started = time.monotonic()

    def __enter__(self):
        try:
            self.driver = start_app(self.args.app, self.args.driver, self.work / "driver.log")
        except BaseException:
            self.close()
            raise
        self.flow = Flow(self.driver, self.screenshots)
        return self

    def __exit__(self, *failure):
        self.close()

    def restart_server(self):
        """The photo server again, on the port it had, after it was stopped."""
        self.server = PhotoServer(self.args.photo_server, self.demo, self.sync_log, self.server.port)

    def elapsed(self):
        return time.monotonic() - self.started

    def close(self):
        if self.driver:
            self.driver.quit()
        self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def check_drag_out(flow):
    """A drag out of the grid hands over the photos as files (an original the
    loupe fetched, else the cached preview): the photo under the pointer
    alone, or the photos chosen to compare when the drag starts on one of
    them. (The engine passes the page's uri-list to
    the desktop's drag; here the page's side of it is checked.)"""
    def drag(index):
        started, uris = flow.js("""
            const tile = document.querySelector(`#culling-grid .grid-tile[data-index='${arguments[0]}']:not([hidden])`);
            const transfer = new DataTransfer();
            const started = tile.dispatchEvent(new DragEvent('dragstart', { dataTransfer: transfer, bubbles: true, cancelable: true }));
            return [started, transfer.getData('text/uri-list')];""", index)
        assert started, "the drag did not start"
        assert uris.endswith("\r\n"), repr(uris)
        paths = [urllib.parse.unquote(uri[len("file://"):]) for uri in uris.split("\r\n")[:-1]]
        for path in paths:
            assert path.startswith("/") and ("/preview/" in path or "/originals/" in path), path
            assert os.path.isfile(path), path
        return paths

    flow.js("arguments[0].focus()", flow.css("#culling-grid"))
    press(flow, Keys.ESCAPE, Keys.HOME)
    assert len(drag(0)) == 1
    chord(flow, Keys.SHIFT, Keys.ARROW_RIGHT)
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-chosen") == "2", "two photos chosen")
    assert len(set(drag(1))) == 2
    press(flow, Keys.ESCAPE)


def check_pair(flow, demo, export_dir):
    """DEMO-1001/L4: IMG_0014.jpg, and IMG_0015.jpg with IMG_0015.dng of the
    same picture. The pair is one tile with its badge, shown by the JPEG,
    counted once; a mark on it exports both files into the product folder,
    and the detail file lists both."""
    cache_line(flow, "DEMO-1001", "L4", 2)  # three files
    tiles = lambda: flow.js("""
        return [...document.querySelectorAll('#culling-grid .grid-tile:not([hidden])')]
          .sort((a, b) => a.dataset.index - b.dataset.index)
          .map((tile) => { const pair = tile.querySelector('.tile-pair');
            return [tile.title, pair.hidden ? '' : pair.textContent, tile.dataset.loaded]; });""")
    flow.wait(lambda: tiles() == [["IMG_0014.jpg", "", "true"], ["IMG_0015.jpg", "RAW+JPEG", "true"]],
              "the pair as one tile with its badge, its JPEG's thumbnail shown")
    flow.shot("raw-jpeg-pair-grid")
    counts = lambda: [c.text for c in flow.driver.find_elements(By.CSS_SELECTOR, ".product-count")][:1]
    flow.js("arguments[0].focus()", flow.css("#culling-grid"))
    press(flow, Keys.END, "1")
    flow.wait(lambda: counts() == ["1 / 1"], "the pair in 精修, counted once")
    press(flow, Keys.ENTER)
    flow.wait(lambda: flow.css("#viewer").get_attribute("data-state") == "ready"
              and flow.css("#viewer-pair").text == "RAW+JPEG", "the pair's badge in the viewer")
    flow.shot("raw-jpeg-pair")
    press(flow, Keys.ESCAPE)
    flow.wait(lambda: not flow.driver.find_elements(By.ID, "viewer"), "the viewer closed")
    flow.type_into("#export-dir", str(export_dir))
    assert flow.css("#export-source input[value='original']").is_selected()
    flow.wait(lambda: flow.css("#export-summary").text == "将导出 3 个文件：2 张照片和“选片详情.txt”。", "both files planned")
    flow.css("#start-export").click()
    flow.wait(lambda: flow.css("#export-result").get_attribute("data-tone") == "ok"
              and "已导出全部 2 张照片" in flow.css("#export-result").text, "the pair exported as two files")
    written = sorted(str(p.relative_to(export_dir)) for p in export_dir.rglob("*") if p.is_file())
    assert written == ["精修/IMG_0015.dng", "精修/IMG_0015.jpg", "选片详情.txt"], written
    for name in ("IMG_0015.dng", "IMG_0015.jpg"):
        assert (export_dir / "精修" / name).read_bytes() == (demo / "DEMO-1001" / "L4" / name).read_bytes(), name
    detail = (export_dir / "选片详情.txt").read_text(encoding="utf-8")
    assert "精修（2 张）\nIMG_0015.jpg\nIMG_0015.dng" in detail, detail
    assert not flow.errors(), flow.errors()


def main():
    with DemoSession("lum-e2e-") as session:
        export_dir = session.work / "export"
        run(session.flow, session.server, export_dir)
        check_export(session.demo, export_dir)
        check_sync_log(session.sync_log)
        check_marks(session.flow, session.work / "export-marks")
        check_loupe_and_compare(session.flow, session.server)
        check_drag_out(session.flow)
        check_pair(session.flow, session.demo, session.work / "export-pair")
    print(f"selection flow passed in {session.elapsed():.1f} s; screenshots in {session.screenshots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

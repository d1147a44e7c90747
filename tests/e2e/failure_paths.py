#!/usr/bin/python3
"""What a person sees when things go wrong, in the real application.

Drives lum-selection through WebKitWebDriver against lum-photo-server, as
the selection flow does, through the failures a studio meets: a wrong
token, an order line the server does not have, a cancelled cache, the
photo server down during an export (and the retry once it is back), a
target folder without room, and exporting a line again into the same
folder. Each check is on what the page shows; each failure state is saved
as a screenshot.

Runs inside the caller's private network namespace, on the caller's X
display (scripts/with-xvfb.sh). The full-target case mounts a small tmpfs
and is skipped where mounting is not permitted.
"""

import subprocess
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from selection_flow import LINE, ORDER, TENANT, TOKEN, DemoSession, press


def task_status(flow, card):
    return flow.js(f"const t = document.querySelector('#{card} .task'); return t && t.dataset.status")


def status_advice(flow):
    found = flow.driver.find_elements(By.ID, "status-advice")
    return found[0].text if found else ""


def export_result(flow):
    """The export's outcome box: its tone and text, once it is shown."""
    box = flow.css("#export-result")
    return (box.get_attribute("data-tone"), box.text) if box.is_displayed() else (None, "")


def dismiss_notices(flow):
    for button in flow.driver.find_elements(By.CSS_SELECTOR, ".notice button"):
        button.click()


def wrong_token_and_missing_line(flow, server):
    flow.connect(server.url, "not-the-token", TENANT)
    flow.css("#test-reachable").click()
    flow.wait(lambda: flow.css("#reachability").get_attribute("data-state") == "done", "the connection check")
    assert "拒绝了令牌" in flow.css("#reachability").text, flow.css("#reachability").text
    flow.open_line(ORDER, LINE)
    flow.wait(lambda: "拒绝了令牌" in status_advice(flow), "the advice to check the token")
    flow.shot("wrong-token")

    flow.tab("connection")
    flow.type_into("#setting-serverToken", TOKEN)
    flow.type_into("#setting-accessToken", TOKEN)
    flow.open_line(ORDER, "L99")
    flow.wait(lambda: "没有这个订单行" in status_advice(flow), "the advice to check the order line")
    assert "L99" in status_advice(flow), status_advice(flow)
    flow.shot("missing-line")


def cancel_cache(flow, server):
    flow.open_line(ORDER, LINE)
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "the line's cache status")
    server.slow_previews(ORDER, LINE, 2_000)
    flow.css("#start-cache").click()
    flow.wait(lambda: task_status(flow, "cache-task") == "running", "the cache task to run")
    flow.css("#cache-task .task button").click()
    flow.wait(lambda: "canceled" in flow.css("#cache-task .task").get_attribute("class"), "the task shown as cancelled")
    card = flow.css("#cache-task .task").text
    assert "已取消" in card and "失败" not in card, card
    flow.shot("canceled")
    server.request("/control/reset", b"")
    flow.wait(lambda: flow.css("#start-cache").is_enabled(), "caching allowed again")
    flow.css("#start-cache").click()
    flow.wait(lambda: task_status(flow, "cache-task") == "success", "the line cached")
    flow.wait(lambda: flow.css("#culling-grid").get_attribute("data-count") == "3", "the grid of 3 photos")
    flow.css("#culling-grid").click()
    press(flow, Keys.HOME, "1", Keys.ARROW_RIGHT, "1", Keys.ARROW_RIGHT, "2")


def export_while_server_down(flow, session, export_dir):
    session.server.stop()
    flow.type_into("#export-dir", str(export_dir))
    flow.css("#start-export").click()
    flow.wait(lambda: export_result(flow)[0] == "failed", "the export shown as failed")
    tone, text = export_result(flow)
    assert "3 张照片都没有导出" in text and "连接被拒绝" in text, text
    assert not flow.driver.find_elements(By.CSS_SELECTOR, "#export-result.ok")
    flow.shot("export-server-down")
    detail = (export_dir / "选片详情.txt").read_text(encoding="utf-8")
    assert "未导出（3 张）" in detail, detail

    session.restart_server()
    dismiss_notices(flow)
    flow.css("#retry-export").click()
    flow.wait(lambda: export_result(flow)[0] == "ok", "the retry to write every photo")
    flow.shot("export-retried")
    detail = (export_dir / "选片详情.txt").read_text(encoding="utf-8")
    assert "未导出" not in detail and "商品1（2 张）" in detail, detail


def export_again(flow, export_dir):
    dismiss_notices(flow)
    flow.css("#start-export").click()
    flow.wait(lambda: "新的子文件夹" in flow.css("#export-target-note").text, "the note on the new sub-folder")
    flow.wait(lambda: export_result(flow)[0] == "ok", "the second export")
    folders = [p for p in export_dir.iterdir() if p.is_dir() and p.name.startswith(f"{ORDER}_{LINE}_")]
    assert len(folders) == 1 and (folders[0] / "选片详情.txt").is_file(), list(export_dir.iterdir())
    assert (export_dir / "选片详情.txt").is_file(), "the earlier export stays"
    flow.shot("export-again")


def export_into_full_target(flow, work):
    mount = work / "small"
    mount.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("full target: skipped, mounting is not permitted here")
        return
    try:
        dismiss_notices(flow)
        flow.type_into("#export-dir", str(mount / "out"))
        flow.css("#start-export").click()
        flow.wait(lambda: export_result(flow)[0] == "failed", "the export refused for want of room")
        assert "空间不足" in export_result(flow)[1], export_result(flow)[1]
        assert not any(mount.rglob("*.jpg")), "nothing written"
        flow.shot("export-full")
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=False)


def main():
    with DemoSession("lum-e2e-failures-") as session:
        flow, export_dir = session.flow, session.work / "export"
        wrong_token_and_missing_line(flow, session.server)
        cancel_cache(flow, session.server)
        export_while_server_down(flow, session, export_dir)
        export_again(flow, export_dir)
        export_into_full_target(flow, session.work)
    print(f"failure paths passed in {session.elapsed():.1f} s; screenshots in {session.screenshots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

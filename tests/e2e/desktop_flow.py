"""The application as a desktop citizen, end to end, on a private session
bus (run under dbus-run-session): a cold start with a link opens its order
line, and a cache task is heard on the bus as the launcher entry's count
and progress while it runs and as a notification when it fails.

A start with a link while another instance runs goes over the
single-instance channel, which driven runs do not take part in; that hand
over, and the refusal of malformed links, are checked without a display
(tests/shell/desktop).
"""

import re
import subprocess
import time

from app_driver import Flow, start_app
from selection_flow import LINE, ORDER, TENANT, TOKEN, DemoSession

LINK_ROUND = 2


class BusMonitor:
    """dbus-monitor on the session bus, for the launcher entry's signals and
    the notifications sent."""

    RULES = ["type='signal',interface='com.canonical.Unity.LauncherEntry'",
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
             "type='method_call',interface='org.gtk.Notifications',member='AddNotification'"]

    def __init__(self, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(["dbus-monitor", "--session", *self.RULES],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        # A monitor says goodbye to its bus name once it is one.
        self.wait_for("NameLost", "the monitor to be in place")

    def text(self):
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def wait_for(self, pattern, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.text(), re.S):
            if time.monotonic() > deadline:
                raise AssertionError(f"the bus never carried {what}:\n{self.text()[-4000:]}")
            time.sleep(0.1)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


def restart_with(session, arguments):
    """The application again, on the same home, started with `arguments`;
    answers the seconds from the start to the WebDriver session."""
    session.driver.quit()
    started = time.monotonic()
    session.driver = start_app(session.args.app, session.args.driver, session.work / "driver-link.log", arguments)
    session.flow = Flow(session.driver, session.screenshots)
    return started


def open_by_link(session):
    flow = session.flow
    flow.connect(session.server.url, TOKEN, TENANT)
    host = session.server.url.removeprefix("http://")
    link = f"com.lumixi.selection://open?server={host}&order={ORDER}&line={LINE}&round={LINK_ROUND}"
    started = restart_with(session, [link])
    flow = session.flow
    flow.wait(lambda: flow.css("#order-id").get_attribute("value") == ORDER
              and flow.css("#order-line-id").get_attribute("value") == LINE
              and flow.css("#shoot-round").get_attribute("value") == str(LINK_ROUND), "the linked line to open")
    opened = time.monotonic() - started
    flow.wait(lambda: flow.css("#cache-status").get_attribute("data-state") == "none", "the linked line's status")
    flow.shot("desktop-link-opened")
    print(f"cold start with a link to the line shown: {opened:.2f} s (WebDriver session start included)")


def fail_to_cache(session, monitor):
    """Every photo of the line fails to download: the cache task fails, which
    is notified whether the window is in front or not."""
    manifest = session.server.request(f"/api/photos/orders/{ORDER}/lines/{LINE}/manifest")
    for photo in manifest["photos"]:
        session.server.add_fault({"match": f"/api/photos/{photo['photoId']}/", "status": 500})
    session.flow.css("#start-cache").click()
    monitor.wait_for(r"application://com\.lumixi\.selection\.desktop.*?\"count\"\s+variant\s+int64 1",
                     "a launcher entry counting the running task")
    monitor.wait_for("缓存失败", "the notification of the failed cache")
    monitor.wait_for(r"\"progress-visible\"\s+variant\s+boolean false", "the launcher's bar hidden at the end")
    expected = f"订单 {ORDER} / 订单行 {LINE}：已缓存 0 / {len(manifest['photos'])} 张，失败 {len(manifest['photos'])} 张"
    assert expected in monitor.text(), monitor.text()[-4000:]


def main():
    with DemoSession("lum-desktop-e2e-") as session:
        monitor = BusMonitor(session.work / "bus.log")
        try:
            open_by_link(session)
            fail_to_cache(session, monitor)
        finally:
            monitor.stop()
    print(f"desktop flow passed in {session.elapsed():.1f} s")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

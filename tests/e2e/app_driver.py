"""lum-selection driven through WebDriver, for the end-to-end test and the
benchmarks that measure the real application.

WebKitWebDriver starts the application with --automation (which it passes
only to its own MiniBrowser otherwise) and hands its window's view to a
standard WebDriver client: Debian's python3-selenium.
"""

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT_S = 30


def start_app(app, driver, log_path, arguments=()):
    """A WebDriver session on a new lum-selection process, started with
    `arguments` besides --automation."""
    options = webdriver.WebKitGTKOptions()
    options.binary_location = app
    options.add_argument("--automation")
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability("browserName", "lum-selection")
    return webdriver.WebKitGTK(executable_path=driver, options=options, service_log_path=str(log_path))


class Flow:
    """The page as a person works it: waits, fields, tabs and screenshots."""

    def __init__(self, driver, screenshots):
        self.driver = driver
        self.screenshots = screenshots

    def wait(self, condition, what, timeout=WAIT_S):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(lambda d: condition())
        except TimeoutException:
            self.shot("failure")
            notices = [n.text for n in self.driver.find_elements(By.CSS_SELECTOR, ".notice")]
            raise AssertionError(f"timed out waiting for {what}; notices on the page: {notices}") from None

    def css(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shot(self, name):
        # What the page last changed is painted two frames later at most.
        self.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        self.driver.save_screenshot(str(self.screenshots / f"{name}.png"))

    def type_into(self, selector, text):
        field = self.css(selector)
        field.clear()
        field.send_keys(text)
        # Settings are saved when the field changes, as when it loses focus.
        self.js("arguments[0].dispatchEvent(new Event('change'))", field)

    def errors(self):
        return [n.text for n in self.driver.find_elements(By.CSS_SELECTOR, ".notice.error")]

    def tab(self, name):
        self.css(f"#tab-{name}").click()

    def connect(self, server_url, token, tenant):
        """Sets the photo server and the order service (the stand-in is both)
        in the connection settings, where a page without a server opens (one
        whose host already has a server opens on culling)."""
        self.wait(lambda: self.driver.find_elements(By.ID, "tab-connection"), "the page's tabs")
        if not self.css("#connection-panel").is_displayed():
            self.tab("connection")
        self.wait(lambda: self.css("#connection-panel").is_displayed(), "the connection settings")
        self.type_into("#setting-serverUrl", server_url)
        self.type_into("#setting-serverToken", token)
        self.type_into("#setting-apiBase", server_url + "/api/")
        self.type_into("#setting-accessToken", token)
        self.type_into("#setting-tenantId", tenant)

    def open_line(self, order, line):
        self.tab("culling")
        self.type_into("#order-id", order)
        self.type_into("#order-line-id", line)
        # After an export the side panels may be scrolled, the button out
        # of the engine's reach for a pointer until it is brought into view.
        button = self.css("#open-line")
        self.js("arguments[0].scrollIntoView({block: 'center'})", button)
        self.wait(lambda: button.is_displayed() and button.is_enabled(), "the open button")
        button.click()

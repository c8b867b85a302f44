"""A headless Chromium driven over the DevTools protocol through a pipe, and the page served
from a local http server: what the page's tests need, with Python's standard library alone.

The browser reads commands from its file descriptor 3 and writes replies and events to 4
(--remote-debugging-pipe), each a JSON message ending in a NUL byte.
"""

import base64
import fcntl
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

BROWSER_NAMES = ("chromium-headless-shell", "headless_shell", "chromium", "chromium-browser")


def find_browser():
    """The path of a headless Chromium, or None."""
    for name in BROWSER_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


class Server:
    """The folder `root` served over http on 127.0.0.1, on a free port, from a thread."""

    def __init__(self, root):
        handler = functools.partial(_QuietHandler, directory=root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def _above_four(fd):
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


class BrowserError(Exception):
    pass


class Browser:
    """One headless browser with one page. `extra_flags` are added to its command line."""

    def __init__(self, path, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="reelcast-browser-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # The child's ends, moved above 4 first so that putting them on 3 and 4 cannot overwrite
        # one with the other.
        to_browser_r, from_browser_w = _above_four(to_browser_r), _above_four(from_browser_w)

        def child_fds():
            os.dup2(to_browser_r, 3)  # dup2 leaves the copies open across exec
            os.dup2(from_browser_w, 4)

        flags = [
            "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
            "--no-first-run", "--no-default-browser-check", "--disable-extensions",
            "--user-data-dir=" + self.profile, "--window-size=1000,1400",
            "--autoplay-policy=no-user-gesture-required",
        ]
        self.proc = subprocess.Popen([path] + flags + list(extra_flags) + ["about:blank"],
                                     preexec_fn=child_fds, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._buffer = b""
        self.events = []
        self.console = []
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "DOM"):
            self.call(domain + ".enable")

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    # ---- the protocol ----
    def _read_message(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self._event(reply)

    def _event(self, message):
        if message.get("method") == "Runtime.consoleAPICalled":
            args = message["params"].get("args", [])
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
        elif message.get("method") == "Runtime.exceptionThrown":
            self.console.append("exception: %s" % message["params"]["exceptionDetails"])
        self.events.append(message.get("method"))
        del self.events[:-200]

    def call(self, method, params=None):
        return self.send(method, params, self.session)

    # ---- the page ----
    def evaluate(self, expression, await_promise=True):
        """The value of a JavaScript expression (a promise is waited for)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression[:80], result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", {"url": url})
        self.wait_for("document.body && document.body.dataset.ready === '1'", timeout=30)

    def wait_for(self, expression, timeout=30, interval=0.05):
        """Waits until `expression` is true; returns its value. Fails with the page's state."""
        end = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > end:
                errors = self.evaluate("(document.getElementById('errors')||{}).textContent")
                raise BrowserError("timed out waiting for %s (errors: %r, console: %r)" %
                                   (expression, errors, self.console[-5:]))
            time.sleep(interval)

    def set_files(self, selector, paths):
        """Picks `paths` in the file input `selector`, as a user would (change event included)."""
        root = self.call("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.call("DOM.setFileInputFiles", {"nodeId": node, "files": [os.path.abspath(p) for p in paths]})

    def fetch_bytes(self, url_expression):
        """The bytes behind a URL the page holds (a blob: URL, say)."""
        data = self.evaluate(
            "fetch(%s).then(r => r.arrayBuffer()).then(b => { const u = new Uint8Array(b); let s = '';"
            " for (let i = 0; i < u.length; i += 32768) s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));"
            " return btoa(s); })" % url_expression)
        return base64.b64decode(data)

    def screenshot(self, path):
        height = self.evaluate("Math.ceil(document.documentElement.scrollHeight)")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1000, "height": int(height), "deviceScaleFactor": 1, "mobile": False})
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        self.call("Emulation.clearDeviceMetricsOverride")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

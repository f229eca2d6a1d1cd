"""Firefox and WebKit driven as a test drives Chromium (tests/devtools), with
the Python standard library alone: each browser is started by the test with
a profile or home folder of its own, listens on the loopback address only,
and is stopped by its process id (and its descendants by theirs).

- Firefox (Debian's firefox-esr, headless) through Marionette, its own
  remote protocol: TCP, each message "LENGTH:JSON", commands
  [0, id, name, params] answered by [1, id, error, result]. The command
  names are the W3C WebDriver commands prefixed "WebDriver:".
- WebKit (Debian's wpewebkit-driver, with cog as the browser on its
  headless platform, no X server) through W3C WebDriver over HTTP.

Both give the same few calls: navigate, execute, keys, quit. Keys are W3C
WebDriver key values: a character, or one of KEYS.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devtools"))
from devtools import descendants  # noqa: E402

# The W3C WebDriver key values of the named keys.
KEYS = {"Enter": "\ue007", "ArrowUp": "\ue013", "ArrowDown": "\ue015", "F10": "\ue03a", "Escape": "\ue00c"}


def running(pids):
    """Those of pids whose processes still run (not ended, nor ended and
    waiting to be reaped)."""
    alive = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                    alive.append(pid)
        except (OSError, IndexError):
            pass
    return alive


def family(process):
    """The processes of a browser or driver started in a session of its own
    (start_new_session): those below it and those left in its session,
    which an ended parent's children stay in."""
    members = set(descendants(process.pid))
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[3]) == process.pid:
                        members.add(int(name))
            except (OSError, IndexError, ValueError):
                pass
    return sorted(members)


def stop(process, polite=None, server=False):
    """Ends a browser or driver that the test started: polite() first (its
    protocol's own quit), then SIGTERM and SIGKILL to its process id; what
    it started and left behind is ended by each one's own id. A server (a
    WebDriver driver) outlives its browser: it is waited for only until
    the browser below it has ended."""
    members = set(family(process)) - {process.pid}
    if polite:
        try:
            polite()
        except Exception:
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            if server and not running(members):
                break
            time.sleep(0.05)
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        members |= set(family(process))
        left = running(members - {process.pid})
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def key_actions(values):
    """One W3C key input source pressing and releasing each value in turn."""
    actions = []
    for value in values:
        actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
    return {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}


class Firefox:
    """Headless Firefox ESR with Marionette on a loopback port that it picks
    itself (marionette.port 0) and writes into its profile. Downloads go
    into downloads, without asking. prefs: more settings for the profile."""

    def __init__(self, firefox, folder, downloads, width=1000, height=700, prefs=None):
        profile = os.path.join(folder, "profile")
        os.makedirs(profile)
        settings = {
            "marionette.port": 0,
            "browser.download.folderList": 2,
            "browser.download.dir": downloads,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.alwaysOpenPanel": False,
            "browser.download.start_downloads_in_tmp_dir": False,
            # Nothing but the page: no start page, no update, report or
            # settings fetch (the machine may have no network at all).
            "browser.startup.page": 0,
            "browser.shell.checkDefaultBrowser": False,
            "app.update.disabledForTesting": True,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.enabled": False,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "network.dns.disablePrefetch": True,
            "network.prefetch-next": False,
            "services.settings.server": "data:,#remote-settings-off",
            "browser.safebrowsing.update.enabled": False,
            "extensions.update.enabled": False,
            "app.normandy.enabled": False,
        }
        settings.update(prefs or {})
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in settings.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        environment = dict(os.environ, HOME=folder, MOZ_CRASHREPORTER_DISABLE="1")
        self.process = subprocess.Popen(
            [firefox, "--headless", "--marionette", "--no-remote", "--profile", profile,
             "--width=%d" % width, "--height=%d" % height, "about:blank"],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(folder, "firefox.log"), "w"), start_new_session=True)
        port_file = os.path.join(profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                stop(self.process)
                raise RuntimeError("Firefox did not open Marionette (log: firefox.log)")
            time.sleep(0.1)
        port = int(open(port_file).read())
        try:
            self.socket = socket.create_connection(("127.0.0.1", port), timeout=60)
            self.buffer = b""
            self.next_id = 0
            self._message()  # its greeting: application type and protocol level
            self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}})
        except Exception:  # as WebKit's: nothing of a browser without a session is left running
            stop(self.process)
            raise
        self.version = "Firefox ESR " + self.capabilities.get("browserVersion", "?")

    def _message(self):
        while b":" not in self.buffer:
            self._read()
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            self._read()
            length, rest = self.buffer.split(b":", 1)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def _read(self):
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise EOFError("Firefox closed Marionette")
        self.buffer += chunk

    def command(self, name, params=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.socket.sendall(b"%d:%s" % (len(body), body))
        while True:
            answer = self._message()
            if answer[0] == 1 and answer[1] == self.next_id:
                break
        if answer[2]:
            raise RuntimeError("%s: %s" % (name, answer[2].get("message", answer[2])))
        result = answer[3]
        if name == "WebDriver:NewSession":
            self.capabilities = result.get("capabilities", {})
        return result.get("value") if isinstance(result, dict) and "value" in result else result

    def navigate(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def execute(self, script, *args):
        """The script's return value; a Promise returned is awaited."""
        return self.command("WebDriver:ExecuteScript", {"script": script, "args": list(args)})

    def keys(self, values):
        self.command("WebDriver:PerformActions", key_actions(values))
        self.command("WebDriver:ReleaseActions")

    def pids(self):
        return family(self.process)

    def quit(self):
        stop(self.process, lambda: self.command("Marionette:Quit", {"flags": ["eForceQuit"]}))
        self.socket.close()


class WebKit:
    """Debian's WPE WebKit driver on a loopback port, running cog on its
    headless platform (no X server, no window to resize). HOME and the XDG
    folders point into folder, so that cog's cache and data start empty."""

    def __init__(self, driver, cog, folder):
        for name in ("cache", "config", "data", "runtime"):
            os.makedirs(os.path.join(folder, name))
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        environment = dict(os.environ, HOME=folder, XDG_CACHE_HOME=os.path.join(folder, "cache"),
                           XDG_CONFIG_HOME=os.path.join(folder, "config"),
                           XDG_DATA_HOME=os.path.join(folder, "data"),
                           XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        self.port = free_port()
        self.process = subprocess.Popen([driver, "--host=127.0.0.1", "--port=%d" % self.port],
                                        env=environment, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(folder, "webdriver.log"), "w"),
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.base = "http://127.0.0.1:%d" % self.port
        deadline = time.monotonic() + 30
        while True:
            try:
                self.request("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    stop(self.process)
                    raise RuntimeError("WPEWebDriver did not answer (log: webdriver.log)")
                time.sleep(0.1)
        try:
            answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
                "wpe:browserOptions": {"binary": cog, "args": ["--automation", "--platform=headless"]}}}})
        except Exception:  # a browser that never answered: nothing of it is left running
            stop(self.process)
            raise
        self.session = answer["sessionId"]
        self.version = "WPE WebKit " + answer.get("capabilities", {}).get("browserVersion", "?")

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        # Straight to the driver on loopback, never through a proxy.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=timeout) as response:
                answer = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            answer = json.loads(error.read() or b"{}")
            raise RuntimeError("%s %s: %s" % (method, path, answer.get("value", answer))) from None
        return answer.get("value")

    def command(self, method, path, body=None):
        return self.request(method, "/session/%s%s" % (self.session, path), body)

    def navigate(self, url):
        self.command("POST", "/url", {"url": url})

    def execute(self, script, *args):
        """The script's return value; a Promise returned is awaited."""
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def keys(self, values):
        self.command("POST", "/actions", key_actions(values))
        self.command("DELETE", "/actions")

    def pids(self):
        return family(self.process)

    def quit(self):
        stop(self.process, lambda: self.command("DELETE", ""), server=True)

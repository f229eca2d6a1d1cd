#!/usr/bin/python3
"""kyxapp on a web page: each of Debian's web terminal servers that is
installed (shellinabox, and ttyd where the release has it) in turn serves the
launcher on a loopback port, and a real headless Chromium, driven through its DevTools protocol over a pipe,
opens the page, reads the logo in the browser's terminal, types a handle,
presses F10 and sees the closing screen. A second page is closed in the
middle of the form: kyxapp must not spin meanwhile, must end, and must leave
no file. A screenshot of the form is kept as a test artefact (SCREENSHOT
for shellinabox, the same name with -ttyd before .png for ttyd).

usage: web_test.py KYXAPP LAUNCHER SHELL SCREENS_DIR SCREENSHOT FIGURES

SHELL is the applicants' login shell as the tests build it (it reads
hosting.conf beside itself); the servers run it when the test runs as root,
which its configuration needs, and the launcher with the inbox otherwise.
"""
import base64
import grp
import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

failures = []
serving = ""  # the web terminal server under test, named in every check


def check(condition, message):
    if serving:
        message = "%s: %s" % (serving, message)
    print(("ok: " if condition else "FAILED: ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def eventually(condition, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def screen_rows(path):
    """The 25 rows of a screen source, as the terminal shows them."""
    rows, in_glyphs = [], False
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\n")
            if line == "[glyphs]":
                in_glyphs = True
            elif in_glyphs and line.startswith("|"):
                rows.append(line[1:81])
    return rows


def processes_in(directory):
    """Processes whose working directory lies inside directory."""
    found = []
    prefix = os.path.realpath(directory) + "/"
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if (os.readlink("/proc/%s/cwd" % name) + "/").startswith(prefix):
                    found.append(int(name))
            except OSError:
                pass
    return found


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def entries_below(directory):
    names = []
    for root, dirs, files in os.walk(directory):
        names += [os.path.relpath(os.path.join(root, n), directory) for n in dirs + files]
    return sorted(names)


def expected_application(handle):
    """The file of a form with only the handle typed, no role marked."""
    h = handle.encode("cp437")
    separator = b"\xc4" + b"\xcd" * 77 + b"\xc4"
    spaces = max(0, 40 - (20 + len(h)) // 2)
    lines = [separator, b" " * spaces + b"KYX Application for " + h, separator, b"",
             b"  HaNDLe : " + h, b"  ReaL NaMe : ", b"  VoiCe # : " + b"            DaTa # : ", b"",
             separator, b"", b"  aDDReSS : ", b" " * 12, b" " * 12, b"", separator, b"",
             b"  BoaRD NaMe : " + b"   BoaRD # : ", b"  SToRaGe SPaCe : " + b"     MaX BauD : ",
             b"  NeTS : ", b"  aFFiLiaTioNS : ", b"", b"     aPPLYiNG FoR :  ", b"", separator]
    return b"\r\n".join(lines)


class Browser:
    """Headless Chromium with its DevTools protocol on fds 3 and 4:
    NUL-terminated JSON messages, commands in, answers and events out."""

    def __init__(self, profile, width, height):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe",
                 "--window-size=%d,%d" % (width, height), "about:blank"]
        if os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")

        def pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(["/usr/bin/chromium"] + flags, pass_fds=(3, 4), preexec_fn=pipes,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(profile, "chromium.log"), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    def call(self, method, params=None, session=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" not in self.buffer:
                if time.monotonic() > deadline:
                    raise TimeoutError(method)
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise EOFError("chromium ended")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def open(self, url):
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        return Page(self, target, session)

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Page:
    # What the browser's terminal shows, line by line: ttyd's xterm.js
    # through its buffer, shellinabox's VT100 through the page's text.
    READ = """(() => {
        if (window.term && window.term.buffer) {
            const b = window.term.buffer.active, lines = [];
            for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
            return lines.join('\\n');
        }
        const c = document.getElementById('console') || document.body;
        return c ? c.innerText : '';
    })()"""

    def __init__(self, browser, target, session):
        self.browser, self.target, self.session = browser, target, session

    def text(self):
        value = self.browser.call("Runtime.evaluate", {"expression": self.READ, "returnByValue": True},
                                  self.session)["result"].get("value", "")
        return value.replace("\xa0", " ")

    def shows(self, rows):
        # A full block and a blank in its colour look the same, and kyxapp
        # may send either: both count as a blank here.
        def seen(text):
            return text.replace("\u2588", " ").rstrip()
        lines = [seen(line) for line in self.text().split("\n")]
        return all(seen(row) in lines for row in rows if row.strip())

    def key(self, key, code, key_code, text=None):
        down = {"type": "keyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code}
        if text is not None:
            down["text"] = text
        self.browser.call("Input.dispatchKeyEvent", down, self.session)
        self.browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                                     "windowsVirtualKeyCode": key_code}, self.session)

    def type(self, text):
        for c in text:
            if c == " ":
                self.key(" ", "Space", 32, " ")
            else:
                self.key(c, "Key" + c.upper() if c.isalpha() else "", ord(c.upper()), c)

    def enter(self):
        self.key("Enter", "Enter", 13, "\r")

    def f10(self):
        self.key("F10", "F10", 121)

    def screenshot(self, path):
        data = self.browser.call("Page.captureScreenshot", {"format": "png"}, self.session)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})


def serving_account():
    """nobody when the tests run as root (a host serves as an account of its
    own), else the account running the tests."""
    user = pwd.getpwnam("nobody") if os.geteuid() == 0 else pwd.getpwuid(os.geteuid())
    return user.pw_uid, user.pw_gid, user.pw_name, grp.getgrgid(user.pw_gid).gr_name


def web_terminals():
    """The web terminal servers installed, by name."""
    return [name for name, program in (("shellinabox", "/usr/bin/shellinaboxd"), ("ttyd", "/usr/bin/ttyd"))
            if os.access(program, os.X_OK)]


def start_web_terminal(name, port, command, account):
    uid, gid, user, group = account
    if name == "ttyd":
        # ttyd runs the command as the account it runs as; writable: the
        # browser's keys reach the program.
        argv = ["/usr/bin/ttyd", "--interface", "lo", "--port", str(port), "--writable",
                "--client-option", "rendererType=dom"] + command
        demote = (lambda: (os.setgroups([]), os.setgid(gid), os.setuid(uid))) if os.geteuid() == 0 else None
        return subprocess.Popen(argv, preexec_fn=demote, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    argv = ["/usr/bin/shellinaboxd", "--localhost-only", "--disable-ssl", "--port", str(port), "--no-beep",
            "--quiet", "--disable-ssl-menu", "--service", "/:%s:%s:/:%s" % (user, group, " ".join(command))]
    if os.geteuid() == 0:
        argv += ["--user", user, "--group", group]
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    global serving
    kyxapp, launcher, shell, screens, screenshot, figures = sys.argv[1:7]
    servers = web_terminals()
    check(bool(servers), "a web terminal server is installed (shellinabox or ttyd)")
    for name in servers:
        serving = name
        shot = screenshot if name == "shellinabox" else screenshot.replace(".png", "-%s.png" % name)
        serve_one(name, kyxapp, launcher, shell, screens, shot, figures)
    return 1 if failures else 0


def serve_one(name, kyxapp, launcher, shell, screens, screenshot, figures):
    def report_figure(line):
        print("figures: " + line, flush=True)
        with open(figures, "a") as out:
            out.write(line + "\n")

    logo = screen_rows(os.path.join(screens, "logo.screen"))
    instructions = screen_rows(os.path.join(screens, "instructions.screen"))
    form = screen_rows(os.path.join(screens, "form.screen"))
    closing = screen_rows(os.path.join(screens, "closing.screen"))

    scratch = tempfile.mkdtemp(prefix="kyx-web-")
    os.chmod(scratch, 0o755)
    account = serving_account()
    # The launcher beside its kyxapp, where the serving account can run them.
    bin_dir = os.path.join(scratch, "bin")
    os.mkdir(bin_dir, 0o755)
    shutil.copy(kyxapp, os.path.join(bin_dir, "kyxapp"))
    shutil.copy(launcher, os.path.join(bin_dir, "kyxapp-session"))
    inbox = os.path.join(scratch, "inbox")
    os.mkdir(inbox, 0o700)
    os.chown(inbox, account[0], account[1])
    profile = os.path.join(scratch, "profile")
    os.mkdir(profile, 0o700)

    command = [os.path.join(bin_dir, "kyxapp-session"), inbox]
    if os.geteuid() == 0:
        shutil.copy(shell, os.path.join(bin_dir, "kyxapp-shell"))
        with open(os.path.join(bin_dir, "hosting.conf"), "w") as conf:
            conf.write("inbox %s\n" % inbox)
        os.chmod(os.path.join(bin_dir, "hosting.conf"), 0o644)
        command = [os.path.join(bin_dir, "kyxapp-shell")]
    print("%s runs %s" % (name, " ".join(command)), flush=True)
    port = free_port()
    server = start_web_terminal(name, port, command, account)
    browser = None
    try:
        check(eventually(lambda: port_open(port), 10), "%s listens on 127.0.0.1:%d" % (name, port))
        browser = Browser(profile, 1280, 1000)
        url = "http://127.0.0.1:%d/" % port

        # A typical run.
        page = browser.open(url)
        if not check(eventually(lambda: page.shows(logo[1:21]), 20), "the logo in the browser's terminal"):
            print(page.text())  # what the browser's terminal showed instead
        page.type(" ")
        check(eventually(lambda: page.shows(instructions[6:12]), 10), "the instructions")
        page.type(" ")
        check(eventually(lambda: page.shows(form[3:5]), 10), "the form")
        time.sleep(0.3)  # the page has painted what its terminal holds
        page.screenshot(screenshot)
        print("screenshot of the form: " + screenshot)
        page.type("Quasar")
        page.enter()
        check(eventually(lambda: "Quasar" in page.text(), 10), "the handle typed")
        page.f10()
        check(eventually(lambda: page.shows(closing[7:13]), 10), "the closing screen")
        check(eventually(lambda: not processes_in(inbox), 10), "the session ended")
        sessions = sorted(os.listdir(inbox))
        check(len(sessions) == 1, "one session directory: %s" % sessions)
        if len(sessions) == 1:
            files = entries_below(os.path.join(inbox, sessions[0]))
            check(files == ["Quasar.app"], "one application file in it: %s" % files)
            if files == ["Quasar.app"]:
                with open(os.path.join(inbox, sessions[0], "Quasar.app"), "rb") as f:
                    check(f.read() == expected_application("Quasar"), "the file byte for byte")
            shutil.rmtree(os.path.join(inbox, sessions[0]))
        page.close()

        # The page closed in the middle of the form.
        page = browser.open(url)
        check(eventually(lambda: page.shows(logo[1:21]), 20), "the logo again")
        page.type(" ")
        check(eventually(lambda: page.shows(instructions[6:12]), 10), "the instructions again")
        page.type(" ")
        check(eventually(lambda: page.shows(form[3:5]), 10), "the form again")
        page.type("Quas")
        check(eventually(lambda: "Quas" in page.text(), 10), "typing")
        session = processes_in(inbox)
        check(bool(session), "the session runs")
        page.close()
        closed = time.monotonic()
        before = cpu_seconds(session)
        time.sleep(2)
        spent = cpu_seconds(session) - before
        report_figure("web (%s), page closed in the form: %.0f ms of CPU in the next 2 s" % (name, spent * 1000))
        check(spent < 0.05, "nothing spins after the page is gone")

        # ttyd ends the session with the page's connection. shellinabox keeps
        # it for a page that comes back, and ends it when it times out (it
        # looks at its sessions when a request comes in).
        def gone():
            if name == "shellinabox":
                try:
                    urllib.request.urlopen(url, timeout=5).read()
                except OSError:
                    pass
            return not processes_in(inbox)

        ended = eventually(gone, 5 if name == "ttyd" else 240, step=2 if name == "shellinabox" else 0.1)
        report_figure("web (%s): session ended %.1f s after the page was closed" % (name, time.monotonic() - closed))
        check(ended, "no process left")
        check(eventually(lambda: not entries_below(inbox), 2), "no file left: %s" % entries_below(inbox))
    finally:
        if browser:
            browser.close()
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

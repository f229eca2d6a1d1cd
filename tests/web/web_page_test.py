#!/usr/bin/python3
"""The web page (build-web/index.html) in a real headless Chromium, opened
from disk, driven through the DevTools protocol with key presses as a user
makes them:

- every screen to the pixel: the canvas against Debian's ansilove drawing
  the same cells, in both blink phases (the cursor's cell alone is left out:
  ansilove draws no cursor);
- the worked example's keys give, as a download, the file the Unix build
  writes for the same keys, under the same name; a handle with an e acute
  and one with another byte over 128 name theirs;
- Ctrl-C on the form: "^C", status 255, no download; an error stop's line
  and status on the end line, no download; F10 opens no browser
  menu and the page keeps the focus; a paste stays in its field; the key row
  alone fills in and sends the form; the idle page draws only at the blink's
  phase changes; no network request after the page's own file; the text
  mirror names the current field.
Figures go to FIGURES, not asserted.

usage: web_page_test.py PAGE KYXAPP ANSILOVE FONT_SCRIPT FIGURES [GOLDEN_DIR]

GOLDEN_DIR, where it holds worked_example.keys and worked_example.app, adds
that worked example: its keys give that file, byte for byte.
"""
import base64
import gzip
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "devtools"))
from devtools import Browser, check, cpu_seconds, eventually, outcome  # noqa: E402

PAGE, KYXAPP, ANSILOVE, FONT_SCRIPT, FIGURES = sys.argv[1:6]
KYXAPP = os.path.abspath(KYXAPP)
GOLDEN = sys.argv[6] if len(sys.argv) > 6 else ""
sys.path.insert(0, os.path.dirname(os.path.abspath(FONT_SCRIPT)))
from vga_font import decode_png  # noqa: E402

# The keys of a press: KeyboardEvent key, code, Windows key code, text typed.
NAMED = {
    "Enter": ("Enter", "Enter", 13, "\r"), "Escape": ("Escape", "Escape", 27, None),
    "ArrowDown": ("ArrowDown", "ArrowDown", 40, None), "ArrowUp": ("ArrowUp", "ArrowUp", 38, None),
    "F10": ("F10", "F10", 121, None), "F1": ("F1", "F1", 112, None), "F3": ("F3", "F3", 114, None),
    "Backspace": ("Backspace", "Backspace", 8, None),
}
# The same keys as a terminal sends them, for the Unix build.
TERMINAL = {"Enter": "\r", "ArrowDown": "\x1b[B", "ArrowUp": "\x1b[A", "F10": "\x1b[21~", "Escape": "\x1b"}

# The worked example: a visit's keys each, from the logo to F10.
WORKED = [[" "], [" "], ["Bj\u00f6rk", "Enter"], ["Anna Svensson", "Enter"], ["555-0100", "Enter"],
          ["555-0199", "Enter"], ["The Pit", "Enter"], ["1", "Enter"], ["40MB", "Enter"], ["2400", "Enter"],
          ["KYXnet", "Enter"], ["none", "Enter"], ["x"], ["ArrowDown"], ["x"], ["x"], ["ArrowDown"], ["Enter"],
          ["ArrowDown"], ["ArrowDown"], ["1 Main St", "Enter"], ["Enter"], ["Uppsala", "Enter"], ["F10"]]


def golden_visits(path):
    """The visits of a keys file: one a line, the keys before a tab, text
    standing for itself and <Enter>, <Up>, <Down>, <Space>, <F10> for keys;
    after the two title screens."""
    names = {"<Enter>": "Enter", "<Up>": "ArrowUp", "<Down>": "ArrowDown", "<Space>": " ", "<F10>": "F10"}
    visits = [[" "], [" "]]
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            keys, visit = line.split("\t")[0], []
            while keys:
                name = next((n for n in names if keys.startswith(n)), None)
                if name:
                    visit.append(names[name])
                    keys = keys[len(name):]
                else:
                    cut = min([keys.find(n) for n in names if n in keys] or [len(keys)])
                    visit.append(keys[:cut])
                    keys = keys[cut:]
            visits.append(visit)
    return visits


def figure(line):
    print("figure: " + line, flush=True)
    with open(FIGURES, "a") as out:
        out.write(line + "\n")


class Page:
    def __init__(self, browser, url, downloads):
        self.browser = browser
        self.target, self.session = browser.attach("about:blank")
        for domain in ("Page", "Runtime", "Network"):
            self.call(domain + ".enable")
        # Before any of the page's own script: what a user cannot see but the
        # test must (CSP reports, whether each key's default was prevented).
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.testLog = { violations: [], keys: [], keyTimes: [] };
            document.addEventListener('securitypolicyviolation',
                e => testLog.violations.push(e.violatedDirective + ' ' + e.blockedURI));
            window.addEventListener('keydown', e => testLog.keyTimes.push(performance.now()), true);
            window.addEventListener('keydown', e => testLog.keys.push([e.key, e.defaultPrevented]));
        """})
        self.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads},
                  session=False)
        self.events_from = len(browser.events)
        self.call("Page.navigate", {"url": url})
        self.ready = eventually(lambda: self.js("window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0"), 20)

    def call(self, method, params=None, session=None):
        return self.browser.call(method, params, self.session if session is None else None)

    def js(self, expression):
        answer = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True})
        if "exceptionDetails" in answer:
            raise RuntimeError("%s: %s" % (expression, answer["exceptionDetails"]))
        return answer["result"].get("value")

    def events(self, method):
        self.js("0")  # collects what has arrived
        return [e for e in self.browser.events[self.events_from:]
                if e.get("method") == method and e.get("sessionId") == self.session]

    def key(self, name, modifiers=0):
        if name in NAMED:
            key, code, key_code, text = NAMED[name]
        else:
            key, text = name, name
            code = ("Key" + name.upper()) if name.isascii() and name.isalpha() else ("Digit" + name if name.isdigit() else "")
            key_code = ord(name.upper()) if name.isascii() and name.isalnum() else (32 if name == " " else 0)
            if modifiers & 2:  # with Ctrl a key types nothing
                text = None
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code, "modifiers": modifiers,
                "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code}
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code, "modifiers": modifiers,
                                             "windowsVirtualKeyCode": key_code})

    def keys(self, visit):
        for item in visit:
            if item in NAMED:
                self.key(item)
            else:
                for c in item:
                    self.key(c)

    def cursor(self):
        cells = base64.b64decode(self.js("Module.kyxPage.shownScreen()"))
        return cells[4000], cells[4001]

    def frames(self):
        return self.js("Module.kyxPage.stats.frames")

    def settle(self):
        """Waits until the page has drawn what the keys sent so far did."""
        time.sleep(0.05)
        self.js("new Promise(r => setTimeout(r, 20))")

    def layout(self):
        """Waits until two display frames have passed, so that what changed
        the layout (a viewport, a media query, a resize) has been laid out."""
        self.js("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))))")

    def field(self):
        return self.js("document.getElementById('field').textContent")

    def end_line(self):
        return self.js("document.getElementById('end').textContent")

    def snapshot(self):
        """The pixels of both blink phases, the lit one and the dark one, as
        the program drew them (the hidden 720 x 400 canvases), and the cells
        and cursor drawn, taken at once. At one device pixel per VGA pixel
        the shown canvas holds the lit phase's pixels, and while cells blink
        the dark one the dark phase's (drawn only then)."""
        three = self.js("""(() => {
            const pixels = (id) => {
                const d = document.getElementById(id).getContext('2d').getImageData(0, 0, 720, 400).data;
                let s = '';
                for (let i = 0; i < d.length; i += 32768) s += String.fromCharCode(...d.subarray(i, i + 32768));
                return btoa(s);
            };
            const shown = ['screen', 'dark'].map((id) => document.getElementById(id));
            const same = shown.every((c) => c.width === 720 && c.height === 400) &&
                         pixels('screen') === pixels('lit-pixels') &&
                         (!shown[1].getAnimations().length || pixels('dark') === pixels('dark-pixels'));
            return [pixels('lit-pixels'), pixels('dark-pixels'), Module.kyxPage.shownScreen(), same];
        })()""")
        check(three[3], "the shown canvases hold the program's pixels one for one")
        return [base64.b64decode(x) for x in three[:3]]

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})


rendered = {}


def ansilove_rgb(cells, glyphs_on, scratch):
    """ansilove's picture of 4000 bytes of cells as RGB bytes, row by row;
    bit 7 cleared (ansilove would draw it as a bright background), and in
    the blink's dark phase the blinking cells' glyphs left out."""
    key = (bytes(cells[:4000]), glyphs_on)
    if key in rendered:
        return rendered[key]
    data = bytearray(cells[:4000])
    for i in range(0, 4000, 2):
        if data[i + 1] & 0x80 and not glyphs_on:
            data[i] = 0x20
        data[i + 1] &= 0x7F
    source = os.path.join(scratch, "screen.bin")
    with open(source, "wb") as f:
        f.write(data)
    picture = os.path.join(scratch, "screen.png")
    subprocess.run([ANSILOVE, "-q", "-t", "bin", "-c", "80", "-b", "9", "-o", picture, source], check=True,
                   stdout=subprocess.DEVNULL)
    with open(picture, "rb") as f:
        width, height, rows = decode_png(f.read())
    assert (width, height) == (720, 400), (width, height)
    rgb = bytes(value for row in rows for pixel in row for value in pixel)
    rendered[key] = rgb
    return rgb


def canvas_rgb(canvas):
    rgb = bytearray(720 * 400 * 3)
    for channel in range(3):
        rgb[channel::3] = canvas[channel::4]
    return rgb


def differences(canvas, expected):
    """Pixels (x, y) that differ."""
    got = canvas_rgb(canvas)
    if got == expected:
        return []
    wrong = []
    for y in range(400):
        row = slice(y * 720 * 3, (y + 1) * 720 * 3)
        if got[row] == expected[row]:
            continue
        for x in range(720):
            i = (y * 720 + x) * 3
            if got[i:i + 3] != expected[i:i + 3]:
                wrong.append((x, y))
    return wrong


def screen_to_the_pixel(page, name, scratch, blinks, ended=False):
    """Both canvases against ansilove's pictures of their cells: the lit one
    with every glyph, the dark one with the blinking cells blank; the cursor
    is an element over them, which neither draws. The dark canvas is shown
    in turns exactly while a cell blinks, the cursor blinks until the end."""
    lit, dark, cells = page.snapshot()
    for canvas, glyphs_on, phase in ((lit, True, "lit"), (dark, False, "dark")):
        wrong = differences(canvas, ansilove_rgb(cells, glyphs_on, scratch))
        check(not wrong, "%s: the %s phase's canvas is ansilove's picture of its cells (%d pixels differ, first %s)"
              % (name, phase, len(wrong), wrong[:3]))
    animated = page.js("[document.getElementById('dark').getAnimations().length, "
                       "document.getElementById('cursor').getAnimations().length]")
    expected = [0, 0] if ended else [1 if blinks else 0, 1]
    check(animated == expected, "%s: the dark phase shown in turns %s, the cursor %s: %s"
          % (name, "(cells blink)" if blinks and not ended else "never", "steady" if ended else "blinking", animated))


def unix_file(visits, scratch):
    """The file the Unix build writes for the same keys, typed in a
    pseudo-terminal: (name, bytes)."""
    folder = tempfile.mkdtemp(dir=scratch)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            os.environ["TERM"] = "xterm"
            os.execv(KYXAPP, [KYXAPP])
        finally:
            os._exit(127)
    def drain(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if select.select([fd], [], [], 0.02)[0]:
                try:
                    os.read(fd, 65536)
                except OSError:
                    return
    drain(0.7)  # past the terminal's keyboard query
    for visit in visits:
        for item in visit:
            os.write(fd, TERMINAL.get(item, item).encode())
        drain(0.08)
    for _ in range(100):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        drain(0.05)
    os.close(fd)
    names = os.listdir(folder)
    if len(names) != 1:
        return None, None
    with open(os.path.join(folder, names[0]), "rb") as f:
        return names[0], f.read()


def downloaded(folder):
    names = [n for n in os.listdir(folder) if not n.endswith(".crdownload")]
    return names


def cpu_used(before):
    """CPU seconds the browser's processes used since before (pid -> CPU
    seconds then); a process that ended meanwhile counts nothing."""
    used = 0
    for pid, then in before.items():
        now = cpu_seconds([pid])
        if now >= then:
            used += now - then
    return used


def cpu_now(browser):
    return {pid: cpu_seconds([pid]) for pid in browser.pids()}


def run_to_file(page, visits, downloads, scratch, label):
    for visit in visits:
        page.keys(visit)
        page.settle()
    check(eventually(lambda: "Exit status 0." in page.end_line(), 10), "%s: the run ends with status 0" % label)
    got = eventually(lambda: downloaded(downloads), 10)
    name, expected = unix_file(visits, scratch)
    check(got == [name], "%s: one download, named as the Unix build names it: %r, %r" % (label, got, name))
    if got and name and got == [name]:
        with open(os.path.join(downloads, name), "rb") as f:
            check(f.read() == expected, "%s: the download is byte for byte the Unix build's file" % label)
        check(name in page.end_line(), "%s: the end line names the file" % label)
    return name


def main():
    with open(PAGE, "rb") as f:
        page_bytes = f.read()
    figure("web page: %d bytes, %d bytes gzip -9" % (len(page_bytes), len(gzip.compress(page_bytes, 9))))
    scratch = tempfile.mkdtemp(prefix="kyx-web-")
    url = "file://" + os.path.abspath(PAGE)
    browser = None
    try:
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        browser = Browser(profile, 1000, 700)

        # The worked example, every screen checked on the way.
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, url, downloads)
        check(page.ready, "the page draws its first frame")
        figure("navigation to the first complete frame: %.0f ms" % page.js("Module.kyxPage.stats.firstFrame"))
        check(page.js("document.title") == "kyxapp", "the page's title")
        check(page.js("document.activeElement === document.getElementById('screen')"), "the screen has the focus")
        screen_to_the_pixel(page, "logo", scratch, False)
        # A desktop window: the largest whole scale of device pixels that
        # fits, centred across, at the top; a window narrower than the
        # screen's pixels scales it down smoothed (the phone test has the rest).
        for width, height, expected, smooth in ((1600, 1000, 1440, False), (700, 500, 700, True)):
            page.call("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            page.settle()
            box = page.js("(() => { const r = document.getElementById('screen').getBoundingClientRect(); "
                          "return [r.width, r.height, r.left, r.top, getComputedStyle(document.getElementById('screen'))"
                          ".imageRendering]; })()")
            check(box[:4] == [expected, expected * 400 // 720, (width - expected) // 2, 0]
                  and (box[4] == "auto") == smooth,
                  "a %dx%d window: the screen %sx%s CSS pixels at (%s, %s), centred across, at the top, %s"
                  % (width, height, box[0], box[1], box[2], box[3], box[4]))
        page.call("Emulation.clearDeviceMetricsOverride")
        page.layout()
        check(page.js("getComputedStyle(document.getElementById('screen')).imageRendering") == "pixelated",
              "the screen is scaled without smoothing")
        page.keys(WORKED[0])
        page.settle()
        screen_to_the_pixel(page, "instructions", scratch, True)
        page.keys(WORKED[1])
        page.settle()
        check(page.cursor() == (14, 6), "the form, its cursor on the handle field")
        check(page.field() == "PeRSoNaL iNFo, NaMe: empty", "the text mirror names the current field: %r" % page.field())
        page.keys(["Bj\u00f6"])
        page.settle()
        check(page.field() == "PeRSoNaL iNFo, NaMe: Bj\u00f6", "the text mirror follows the typing: %r" % page.field())
        screen_to_the_pixel(page, "form, typing", scratch, True)
        page.keys(["rk", "Enter"])
        page.settle()
        check(page.field() == "PeRSoNaL iNFo, ReaL NaMe: empty", "the text mirror names the field moved to: %r" % page.field())
        mirror = page.js("document.getElementById('screen').getAttribute('aria-label')")
        check("KYX aPPLiCaTioN GeNeRaToR" in mirror and "NaMe: Bj\u00f6rk ReaL NaMe: empty" in mirror and
              "Dist Site: empty" in mirror, "the screen's text is the canvas's text alternative, fields by label "
              "and value: %r" % mirror)
        check("\u2261" not in mirror and not any(0x2500 <= ord(c) <= 0x259F for c in mirror) and len(mirror) < 600,
              "the text alternative holds words, no fill, box or block characters: %d characters" % len(mirror))
        check(page.js("document.getElementById('typing').getAttribute('aria-label')") == "PeRSoNaL iNFo, ReaL NaMe",
              "the text area is named after the current field")
        # Idle on the form: only the blink's phase changes draw, and only the
        # rows of blinking cells and the cursor.
        page.js("Module.kyxPage.stats.rows.clear()")
        before, started = page.frames(), time.monotonic()
        cpu_before = cpu_now(browser)
        time.sleep(2)
        drawn, elapsed = page.frames() - before, time.monotonic() - started
        check(drawn == 0, "idle: %d frames drawn in %.1f s: the blink is the page's animations" % (drawn, elapsed))
        time.sleep(8)
        idle_cpu, idle_frames = cpu_used(cpu_before), page.frames() - before
        figure("CPU time of the idle page over 10 s (form shown, all browser processes): %.2f s, "
               "(%d frames drawn, the blink by animations)" % (idle_cpu, idle_frames))
        # The same page with its blink stopped: what the blink's frames cost.
        page.js("document.getAnimations().forEach(a => a.pause()), 0")
        cpu_before = cpu_now(browser)
        time.sleep(10)
        figure("CPU time of the idle page over 10 s with the blink stopped, for comparison: %.2f s"
               % cpu_used(cpu_before))
        page.js("document.getAnimations().forEach(a => a.play()), 0")
        # A key's frame: from the keydown event to the frame drawn, and to the
        # next display frame after it.
        delays = []
        for c in "Anna Svensson":
            page.key(c)
            page.settle()
            delays.append(page.js("Module.kyxPage.stats.keyFrame - testLog.keyTimes[testLog.keyTimes.length - 1]"))
        delays.sort()
        figure("key event to its frame drawn: median %.1f ms, worst %.1f ms over %d keys"
               % (delays[len(delays) // 2], delays[-1], len(delays)))
        page.keys(["Enter"])
        for visit in WORKED[4:]:
            page.keys(visit)
            page.settle()
        check(eventually(lambda: "Exit status 0." in page.end_line(), 10), "the worked example ends with status 0")
        screen_to_the_pixel(page, "closing", scratch, False, ended=True)
        got = eventually(lambda: downloaded(downloads), 10)
        name, expected = unix_file(WORKED, scratch)
        check(name == "Bj\u00f6rk.app" and got == [name], "one download, Bj\u00f6rk.app, as the Unix build names it: %r" % got)
        if got == [name]:
            with open(os.path.join(downloads, name), "rb") as f:
                check(f.read() == expected, "the download is byte for byte the Unix build's file")
        check(name in page.end_line() and page.js("!!document.querySelector('#end a[download]')"),
              "the end line names the file, with a link to save it again")
        pressed = page.js("testLog.keys")
        for key in ("F10", "Enter", "ArrowDown"):
            check(all(prevented for k, prevented in pressed if k == key), "%s is the program's, not the browser's" % key)
        check(page.js("document.hasFocus() && document.activeElement === document.getElementById('screen')"),
              "after F10 the page keeps the focus")
        requests = [e["params"]["request"]["url"] for e in page.events("Network.requestWillBeSent")]
        check(all(r == url or r.startswith("blob:") for r in requests),
              "no network request after the page's own file (the download is local): %s"
              % [r[:60] for r in requests if r != url])
        check(page.js("testLog.violations") == [], "no Content-Security-Policy violation: %s" % page.js("testLog.violations"))
        errors = page.events("Runtime.exceptionThrown") + [
            e for e in page.events("Runtime.consoleAPICalled") if e["params"]["type"] in ("error", "warning")]
        check(not errors, "no error in the page's console: %s" % [str(e["params"])[:200] for e in errors])
        check(page.js("document.cookie") == "" and page.js("localStorage.length + sessionStorage.length") == 0,
              "no cookies, no storage")
        page.close()
        # What an empty tab costs over the same time, for comparison.
        blank, _ = browser.attach("about:blank")
        time.sleep(1)
        cpu_before = cpu_now(browser)
        time.sleep(10)
        figure("CPU time of an empty tab over 10 s, for comparison: %.2f s" % cpu_used(cpu_before))
        browser.call("Target.closeTarget", {"targetId": blank})

        # Handles with e acute (0x82) and with another byte over 128 (a
        # long one: its first eight characters and .APP).
        for handle, label in (("Ren\u00e9e", "e acute"), ("\u00c7a va bien", "C cedilla, long")):
            downloads = tempfile.mkdtemp(dir=scratch)
            page = Page(browser, url, downloads)
            run_to_file(page, [[" "], [" "], [handle, "Enter"], ["F10"]], downloads, scratch, label)
            page.close()

        # The shared worked example, against its file kept in the tree.
        keys_file = os.path.join(GOLDEN, "worked_example.keys")
        if GOLDEN and os.path.exists(keys_file):
            downloads = tempfile.mkdtemp(dir=scratch)
            page = Page(browser, url, downloads)
            name = run_to_file(page, golden_visits(keys_file), downloads, scratch, "worked example file")
            with open(os.path.join(GOLDEN, "worked_example.app"), "rb") as f:
                golden = f.read()
            if name:
                with open(os.path.join(downloads, name), "rb") as f:
                    check(f.read() == golden, "worked example file: the download is the one kept in the tree")
            page.close()

        # Ctrl-C on the form.
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, url, downloads)
        page.keys([" "])
        page.keys([" ", "Tom"])
        # Keys the browser would act on are the program's: F1 (help), F3
        # (find), Backspace (back); each moves or edits on the form.
        for name in ("Backspace", "F1", "F3"):
            page.key(name)
        page.settle()
        pressed = page.js("testLog.keys")
        for key in ("F1", "F3", "Backspace"):
            check(any(k == key for k, _ in pressed) and all(prevented for k, prevented in pressed if k == key),
                  "%s is the program's, not the browser's" % key)
        page.key("c", 2)
        check(eventually(lambda: "Exit status 255." in page.end_line(), 10), "Ctrl-C: status 255")
        check("^C" in page.end_line() and "^C" in page.js("document.getElementById('screen').getAttribute('aria-label')"),
              "Ctrl-C: ^C on the screen and on the end line")
        check("no file was written" in page.end_line(), "Ctrl-C: the end line says no file was written")
        time.sleep(0.5)
        check(downloaded(downloads) == [], "Ctrl-C: no download")
        page.close()

        # An error stop: a folder in the page's file system where the file
        # should go. Its line is this console's standard output, shown on the
        # end line with the exit status.
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, url, downloads)
        page.keys([" "])
        page.keys([" ", "Tom", "Enter"])
        page.settle()
        page.js("FS.mkdir(FS.cwd().replace(/\\/$/, '') + '/Tom.app'), true")
        page.keys(["F10"])
        check(eventually(lambda: "Exit status 5." in page.end_line(), 10)
              and "Runtime error 005 at 0010:" in page.end_line()
              and "no file was written" in page.end_line(),
              "an error stop: its line, status 5 and that no file was written on the end line: %r" % page.end_line())
        time.sleep(0.5)
        check(downloaded(downloads) == [], "an error stop: no download")
        page.close()

        # A paste: control codes, Esc and Tab dropped or ignored, it stays in
        # its field and never ends the form.
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, url, downloads)
        page.keys([" "])
        page.keys([" ", "ab"])
        page.settle()
        page.js("""(() => {
            const d = new DataTransfer();
            d.setData('text/plain', 'x\\u0001\\u001b[A\\u0004y\\tz\\u20ac\\u00e9\\u007f\\u0008');
            document.getElementById('screen').dispatchEvent(new ClipboardEvent('paste', {clipboardData: d, bubbles: true}));
        })()""")
        page.settle()
        check(page.cursor()[1] == 6 and page.field() == "PeRSoNaL iNFo, NaMe: abx[Ayz\u00e9",
              "a paste stays in its field, as plain keys: %r at %s" % (page.field(), page.cursor()))
        check(page.end_line() == "", "a paste does not end the form")
        page.close()

        # The key row alone, as on a touch screen with the device's keyboard.
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, url, downloads)
        page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        page.call("Emulation.setEmitTouchEventsForMouse", {"enabled": True, "configuration": "mobile"})
        visible = eventually(lambda: page.js("getComputedStyle(document.getElementById('keys')).display") == "flex", 5)
        check(visible, "the key row shows on a touch screen")

        def tap(selector):
            page.layout()
            box = page.js("(() => { const r = document.querySelector(%r).getBoundingClientRect(); "
                          "return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
            for kind in ("touchStart", "touchEnd"):
                points = [{"x": box[0], "y": box[1]}] if kind == "touchStart" else []
                page.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
            page.settle()

        tap("button[data-key=Enter]")
        tap("button[data-key=Enter]")
        tap("#keyboard")
        check(page.js("document.activeElement.id") == "typing", "the keyboard key brings up the device's keyboard")
        page.call("Input.insertText", {"text": "Tom"})
        page.settle()
        tap("button[data-key=Enter]")
        tap("button[data-key=ArrowDown]")
        tap("button[data-key=ArrowUp]")
        check(page.cursor() == (19, 7), "the key row moves between fields: cursor at %s" % (page.cursor(),))
        tap("button[data-key=F10]")
        check(eventually(lambda: "Exit status 0." in page.end_line(), 10), "the key row sends the form")
        got = eventually(lambda: downloaded(downloads), 10)
        name, expected = unix_file([[" "], [" "], ["Tom", "Enter"], ["ArrowDown"], ["ArrowUp"], ["F10"]], scratch)
        check(got == [name] == ["Tom.app"], "the key row's form gives Tom.app: %r" % got)
        if got == [name]:
            with open(os.path.join(downloads, name), "rb") as f:
                check(f.read() == expected, "the key row's file is byte for byte the Unix build's")
        page.close()
    finally:
        if browser:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

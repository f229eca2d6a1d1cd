#!/usr/bin/python3
"""The web page in the other browser engines that applicants use: Firefox
(Debian's firefox-esr, through Marionette) and WebKit (Debian's WPE WebKit
driver with cog, through W3C WebDriver), each started by this test with a
profile of its own and stopped by its process id. The page is served from a
loopback HTTP server that the test starts, as from a static web host.

- the worked example (worked_example.keys, typed as key presses after the
  two title screens, two of its visits as a soft keyboard's commits into
  the page's text area) gives, as its download, worked_example.app byte
  for byte, named as the Unix build names it;
- the logo and the closing screen to the pixel: the canvas against Debian's
  ansilove drawing the same cells (the cursor's cell left out: ansilove
  draws no cursor);
- the page that names an inbox, served by the group's real web server and
  receiver (nginx, fcgiwrap, kyxapp-receive, started by the test on a
  loopback port): the worked example reaches the inbox, the terminal's
  bytes in a new session folder, the end line names the stored file, and
  nothing is downloaded.

How the download is read: Firefox saves it into a folder of the test's,
as it would into the applicant's downloads. cog, the WPE WebKit browser,
has no downloads: it opens a blob: link as a page. So in WebKit the test
reads the offered file's bytes from the page instead: it wraps
URL.createObjectURL (to keep each blob made) and the links' click (to see
the name and blob offered, without opening the blob).

What the test reads of the page: Module.kyxPage (stats.frames,
stats.firstFrame, shownScreen()), the canvases #lit-pixels (the program's
720 x 400 pixels) and #screen (shown), and the links that
offer the file (a blob: URL and the file's name as their download). Each engine's first frame goes to
FIGURES, not asserted.

usage: engines_test.py firefox PAGE ANSILOVE FONT_SCRIPT FIGURES DATA_DIR RECEIVER FIREFOX
       engines_test.py webkit PAGE ANSILOVE FONT_SCRIPT FIGURES DATA_DIR RECEIVER WPEWEBDRIVER COG

RECEIVER is the tests' build of kyxapp-receive, which web_inbox_server
(tests/hosting) runs behind nginx and fcgiwrap; they need root.
"""
import base64
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "devtools"))
from devtools import check, eventually, failures, outcome  # noqa: E402
from webdriver import KEYS, Firefox, WebKit, running  # noqa: E402

ENGINE, PAGE, ANSILOVE, FONT_SCRIPT, FIGURES, DATA, RECEIVER = sys.argv[1:8]
PROGRAMS = sys.argv[8:]
sys.path.insert(0, os.path.dirname(os.path.abspath(FONT_SCRIPT)))
from vga_font import decode_png  # noqa: E402
from finish_page import set_inbox  # noqa: E402

sys.path.insert(0, os.path.join(here, "..", "hosting"))
from web_inbox_server import WebInbox  # noqa: E402


def figure(line):
    print("figure: " + line, flush=True)
    with open(FIGURES, "a") as out:
        out.write(line + "\n")


def worked_example(path):
    """The key values of the visits of a keys file (one visit a line, keys
    before a tab: text for itself, <Enter>, <Up>, <Down>, <Space>, <F10>),
    after the two title screens' key each."""
    names = {"<Enter>": KEYS["Enter"], "<Up>": KEYS["ArrowUp"], "<Down>": KEYS["ArrowDown"], "<Space>": " ",
             "<F10>": KEYS["F10"]}
    visits = [[" "], [" "]]
    with open(path, encoding="utf-8") as f:
        for line in f:
            keys, visit = line.rstrip("\n").split("\t")[0], []
            if not keys or keys.startswith("#"):
                continue
            while keys:
                name = next((n for n in names if keys.startswith(n)), None)
                visit.append(names[name] if name else keys[0])
                keys = keys[len(name) if name else 1:]
            visits.append(visit)
    return visits


def ansilove_rgb(cells, scratch):
    """ansilove's picture of 4000 bytes of cells, RGB row by row; bit 7
    cleared, which ansilove would draw as a bright background (the screens
    checked here have no blinking cells)."""
    data = bytearray(cells[:4000])
    for i in range(1, 4000, 2):
        data[i] &= 0x7F
    source, picture = os.path.join(scratch, "screen.bin"), os.path.join(scratch, "screen.png")
    with open(source, "wb") as f:
        f.write(data)
    subprocess.run([ANSILOVE, "-q", "-t", "bin", "-c", "80", "-b", "9", "-o", picture, source], check=True,
                   stdout=subprocess.DEVNULL)
    with open(picture, "rb") as f:
        width, height, rows = decode_png(f.read())
    assert (width, height) == (720, 400), (width, height)
    return bytes(value for row in rows for pixel in row for value in pixel)


SNAPSHOT = """
    const pixels = (id) => {
        const d = document.getElementById(id).getContext('2d').getImageData(0, 0, 720, 400).data;
        let s = '';
        for (let i = 0; i < d.length; i += 32768) s += String.fromCharCode(...d.subarray(i, i + 32768));
        return btoa(s);
    };
    const shown = document.getElementById('screen'), lit = pixels('lit-pixels');
    return [lit, Module.kyxPage.shownScreen(),
            shown.width === 720 && shown.height === 400 ? pixels('screen') === lit : null];
"""


def screen_to_the_pixel(browser, name, scratch):
    canvas, cells, same = browser.execute(SNAPSHOT)
    canvas, cells = base64.b64decode(canvas), base64.b64decode(cells)
    # Where the shown canvas has a pixel for each of the program's (one
    # device pixel each, or scaled down by the browser), it holds them.
    if same is not None:
        check(same, "%s, %s: the shown canvas holds the program's pixels" % (ENGINE, name))
    expected = ansilove_rgb(cells, scratch)
    cx, cy = (cells[4000] - 1) * 9, (cells[4001] - 1) * 16
    wrong = []
    for y in range(400):
        for x in range(720):
            i = y * 720 + x
            if canvas[4 * i:4 * i + 3] != expected[3 * i:3 * i + 3] and not (cx <= x < cx + 9 and cy <= y < cy + 16):
                wrong.append((x, y))
    check(not wrong, "%s, %s: the canvas is ansilove's picture of its cells (%d pixels differ, first %s)"
          % (ENGINE, name, len(wrong), wrong[:3]))


# Keeps each blob the page makes a URL of, and takes the offer of a link
# to one instead of following it: cog would open the blob as a page. WPE
# WebKit is built without links' download attribute, so the name offered
# is the link's download property, which the page sets.
OFFER_HOOK = """
    window.testOffers = [];
    const blobs = new Map(), make = URL.createObjectURL;
    URL.createObjectURL = function (blob) { const url = make.call(URL, blob); blobs.set(url, blob); return url; };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
        if (!blobs.has(this.href)) return click.call(this);
        const blob = blobs.get(this.href), name = this.getAttribute('download') || this.download;
        blob.arrayBuffer().then((b) => {
            let s = '';
            for (const byte of new Uint8Array(b)) s += String.fromCharCode(byte);
            testOffers.push([name, btoa(s)]);
        });
    };
"""


def offered_by_page(browser):
    return [(name, base64.b64decode(data)) for name, data in browser.execute("return testOffers")]


def saved_in(folder):
    """The files saved into folder, once none is still being written."""
    names = os.listdir(folder)
    if not names or any(n.endswith(".part") for n in names):
        return []
    result = []
    for name in sorted(names):
        with open(os.path.join(folder, name), "rb") as f:
            result.append((name, f.read()))
    return result


# A few visits of the worked example typed as a soft keyboard without
# compositions types them, into the page's text area (brought up by its
# key), through the engine's own editing (execCommand: the input events
# with inputType insertText that such a keyboard's commits give): the
# handle committed in lower case, then a suggestion over it that
# capitalises it and adds its own space ("Quasar " over "quasar"); on the
# first checkbox a suggested "X " (one key). The visit's other keys follow
# as key presses. The download must still be the worked example's.
TYPE = "document.execCommand('insertText', false, %r); return 0;"
SELECT_ALL = "const t = document.getElementById('typing'); t.setSelectionRange(0, t.value.length); return 0;"
OPEN = "document.getElementById('keyboard').click(); return document.activeElement.id;"
# A visit's number: the steps, and the text of the visit they type.
SOFT_KEYBOARD = {
    2: ([OPEN, TYPE % "quasar", SELECT_ALL, TYPE % "Quasar "], "Quasar"),
    14: ([TYPE % "X "], "x"),
}


def settle(browser):
    """Waits until the page has drawn what the keys sent so far did."""
    time.sleep(0.05)
    browser.execute("return new Promise(r => setTimeout(r, 20))")


def sent_to_inbox(browser, scratch, golden, visits, downloads):
    """The worked example in the page that names an inbox, from the group's
    web server: stored there, named on the end line, not downloaded."""
    root = os.path.join(scratch, "site")
    os.mkdir(root)
    with open(PAGE, encoding="utf-8") as f:
        page = set_inbox(f.read(), "/apply")
    with open(os.path.join(root, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    downloaded_before = saved_in(downloads)
    web = WebInbox(RECEIVER, root)
    try:
        web.start()
        browser.navigate(web.url + "/")
        check(eventually(lambda: browser.execute(
            "return !!(window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0)"), 20),
            "%s, inbox: the page from the group's server draws its first frame" % ENGINE)
        if ENGINE == "webkit":
            browser.execute(OFFER_HOOK)
        check(browser.execute("return document.getElementById('sends').offsetHeight > 0"),
              "%s, inbox: the page says that F10 sends the file" % ENGINE)
        for visit in visits:
            browser.keys(visit)
            settle(browser)
        state = eventually(lambda: browser.execute("return document.getElementById('end').dataset.sent") in
                           ("stored", "failed"), 20)
        line = browser.execute("return document.getElementById('end').textContent")
        check(state and "Quasar.app has reached the group: nothing is to be uploaded." in line,
              "%s, inbox: the end line names the stored file: %r" % (ENGINE, line))
        stored = web.stored()
        check([v for v in stored.values()] == [{"Quasar.app": golden}],
              "%s, inbox: one new session folder holds Quasar.app, the terminal's bytes: %s"
              % (ENGINE, {k: sorted(v) for k, v in stored.items()}))
        time.sleep(0.5)
        if ENGINE == "webkit":
            check(offered_by_page(browser) == [], "%s, inbox: no download starts" % ENGINE)
        else:
            check(saved_in(downloads) == downloaded_before, "%s, inbox: no download starts" % ENGINE)
    finally:
        web.stop()


def main():
    with open(os.path.join(DATA, "worked_example.app"), "rb") as f:
        golden = f.read()
    visits = worked_example(os.path.join(DATA, "worked_example.keys"))
    scratch = tempfile.mkdtemp(prefix="kyx-engine-")
    server = browser = None
    try:
        handler = functools.partial(QuietHandler, directory=os.path.dirname(os.path.abspath(PAGE)))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/%s" % (server.server_address[1], os.path.basename(PAGE))

        downloads = os.path.join(scratch, "downloads")
        os.mkdir(downloads)
        started = time.monotonic()
        browser = Firefox(PROGRAMS[0], os.path.join(scratch, "firefox"), downloads) if ENGINE == "firefox" \
            else WebKit(PROGRAMS[0], PROGRAMS[1], os.path.join(scratch, "webkit"))
        print("%s started in %.1f s" % (browser.version, time.monotonic() - started), flush=True)
        browser.navigate(url)
        drawn = eventually(lambda: browser.execute(
            "return !!(window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0)"), 20)
        check(drawn, "%s: the page draws its first frame" % ENGINE)
        if not drawn:
            return 1
        figure("%s: navigation to the first complete frame: %.0f ms"
               % (browser.version, browser.execute("return Module.kyxPage.stats.firstFrame")))
        screen_to_the_pixel(browser, "logo", scratch)
        if ENGINE == "webkit":
            browser.execute(OFFER_HOOK)

        for number, visit in enumerate(visits):
            steps, text = SOFT_KEYBOARD.get(number, ([], ""))
            check("".join(visit[:len(text)]) == text, "%s: visit %d types %r" % (ENGINE, number, text))
            for step in steps:
                browser.execute(step)
                settle(browser)
            if visit[len(text):]:
                browser.keys(visit[len(text):])
            settle(browser)
        if ENGINE == "webkit":
            files = eventually(lambda: offered_by_page(browser), 10)
            how = "offered by the page"
        else:
            files = eventually(lambda: saved_in(downloads), 10)
            how = "saved in the downloads"
        check([name for name, _ in files] == ["Quasar.app"],
              "%s: one file %s, named Quasar.app as on Unix: %s" % (ENGINE, how, [n for n, _ in files]))
        check(len(files) == 1 and files[0][1] == golden,
              "%s: the file is worked_example.app byte for byte" % ENGINE)
        check(eventually(lambda: browser.execute(
                  "return [...document.querySelectorAll('a')]"
                  ".some(a => a.download === 'Quasar.app' && a.href.startsWith('blob:'))"), 5),
              "%s: a link on the page offers Quasar.app again" % ENGINE)
        screen_to_the_pixel(browser, "closing screen", scratch)
        sent_to_inbox(browser, scratch, golden, visits, downloads)
    finally:
        if browser:
            before = browser.pids()
            browser.quit()
            alive = eventually(lambda: running(before + browser.pids()) or None, 5) or []
            check(not alive, "%s: the browser and all its processes ended: %s" % (ENGINE, alive))
        if server:
            server.shutdown()
        # The browser's and driver's own logs, before they go: also when the
        # test stopped at an error (a browser that never started).
        if failures or sys.exc_info()[0]:
            for folder, _, names in os.walk(scratch):
                for name in names:
                    if name.endswith(".log"):
                        with open(os.path.join(folder, name), errors="replace") as f:
                            print("%s, its end:\n%s" % (name, "".join(f.readlines()[-30:])))
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The web page that names an inbox, in a real headless Chromium, served by
the group's real web server and receiver (nginx, fcgiwrap, kyxapp-receive)
that the test starts on a loopback port and stops by their process ids.
Apart from web_page_test.py and web_phone_test.py, which open the page from
disk, because every case here needs the server:

- the worked example on a phone (390 x 844, touch, the soft keyboard): the
  page says beforehand that F10 sends the file; F10 posts it once, bytes
  alone, without cookies or referrer; the inbox then holds the terminal's
  file in a new session folder, the end line names the stored file, and no
  download starts;
- the same page opened from disk, and the page built without an address
  from the server, send nothing: the download as before;
- an address edited into the page by hand that is no plain path is not
  used: nothing is sent;
- the fallback: the server stopped after load, F10 downloads the file and
  the end line says it was not sent; "try again" sends it once the server
  is back. Answers that the receiver would not give, a stand-in on the
  server's port: none within 15 s, a refusal, a stored name with control
  characters and bytes that are no UTF-8;
- a phone with the CPU slowed fourfold: F10 to the receipt, as a figure.

usage: web_inbox_test.py PAGE KYXAPP ANSILOVE FONT_SCRIPT FIGURES DATA_DIR RECEIVER

RECEIVER is the tests' build of kyxapp-receive, which web_inbox_server
(tests/hosting) runs behind nginx and fcgiwrap; they need root.
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

import web_page_test as base
from web_page_test import Browser, Page, check, downloaded, eventually, figure, golden_visits
from devtools import outcome  # noqa: E402
from web_phone_test import PHONE, fill_by_touch, open_page
from finish_page import set_inbox  # noqa: E402 (web_page/, beside the font's script)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosting"))
from web_inbox_server import WebInbox  # noqa: E402

PAGE, DATA, RECEIVER = base.PAGE, base.GOLDEN, sys.argv[7]
ADDRESS = "/apply"
SHORT = [[" "], [" "], ["Tom", "Enter"], ["F10"]]


def new_sessions(web, before):
    return {k: v for k, v in web.stored().items() if k not in before}


def sent(page):
    return page.js("document.getElementById('end').dataset.sent || ''")


def posts(page):
    """The requests the page made after it loaded, each (method, url, headers)."""
    return [(e["params"]["request"]["method"], e["params"]["request"]["url"], e["params"]["request"]["headers"])
            for e in page.events("Network.requestWillBeSent") if e["params"]["type"] != "Document"]


def cookies_sent(page):
    """The Cookie headers that went out with any request after the page loaded."""
    return [e["params"]["headers"].get("Cookie") for e in page.events("Network.requestWillBeSentExtraInfo")
            if "Cookie" in e["params"]["headers"]]


def click(page, selector):
    """A mouse click in the middle of the element, as a user's."""
    page.layout()
    x, y = page.js("(() => { const r = document.querySelector(%r).getBoundingClientRect(); "
                   "return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
    for kind in ("mousePressed", "mouseReleased"):
        page.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
    page.settle()


def fill(page, visits):
    for visit in visits:
        page.keys(visit)
        page.settle()


def phone_worked_example(browser, web, scratch, golden, visits):
    downloads = tempfile.mkdtemp(dir=scratch)
    before = web.stored()
    page = open_page(browser, downloads, *PHONE, True, url=web.url + "/", domains=("Page", "Runtime", "Network"))
    page.call("Network.setCookie", {"name": "kyx", "value": "crumb", "url": web.url + "/"})
    note = page.js("(() => { const n = document.getElementById('sends'); return [n.offsetHeight > 0, n.textContent, "
                   "document.querySelector('[data-key=F10]').getAttribute('aria-describedby')]; })()")
    check(note[0] and "F10 sends" in note[1] and note[2] == "sends",
          "phone: beside the screen, before F10, the page says that F10 sends the file: %s" % note)
    fill_by_touch(page, visits, "phone, worked example")
    check(eventually(lambda: sent(page) == "stored", 20), "phone: the group's server stores the file: %r"
          % page.end_line())
    stored = new_sessions(web, before)
    check(list(map(len, stored.values())) == [1] and list(stored.values())[0].get("Quasar.app") == golden,
          "phone: the inbox holds, in one new session folder, Quasar.app, the terminal's bytes: %s"
          % {k: {n: len(b) for n, b in v.items()} for k, v in stored.items()})
    check("Quasar.app has reached the group: nothing is to be uploaded." in page.end_line(),
          "phone: the end line names the stored file: %r" % page.end_line())
    check(page.js("(() => { const a = document.querySelector('#end a[download]'); "
                  "return !!a && a.download === 'Quasar.app' && a.href.startsWith('blob:'); })()"),
          "phone: the end line keeps a link to save a copy")
    requests = posts(page)
    check([(m, u) for m, u, _ in requests if not u.startswith("blob:")] == [("POST", web.apply_url)],
          "phone: one request after the page's own, the POST to %s: %s" % (ADDRESS, [(m, u) for m, u, _ in requests]))
    headers = {k.lower(): v for k, v in next((h for m, _, h in requests if m == "POST"), {}).items()}
    check(headers.get("content-type") == "application/octet-stream" and headers.get("kyxapp-application") == "1"
          and not headers.get("referer"), "phone: the POST's type and header, and no referrer: %s" % headers)
    check(not cookies_sent(page), "phone: no cookie goes with it: %s" % cookies_sent(page))
    time.sleep(0.5)
    check(downloaded(downloads) == [], "phone: no download starts by itself: %s" % downloaded(downloads))
    page.close()


def sends_nothing(browser, web, scratch, disk_page):
    """The inbox page opened from disk, the page without an address from the
    server, and pages whose address is no plain path: each downloads the
    file as before, and makes no request."""
    port = web.port
    cases = [("the page that names an inbox, opened from disk", "file://" + disk_page),
             ("the page built without an address, from the server", web.url + "/plain/")]
    for i, address in enumerate(["//127.0.0.1:%s%s" % (port, ADDRESS), "/\\127.0.0.1:%s%s" % (port, ADDRESS)]):
        folder = os.path.join(web.page_root, "edited%d" % i)
        os.mkdir(folder)
        with open(os.path.join(web.page_root, "index.html"), encoding="utf-8") as f:
            edited = f.read().replace('content="%s"' % ADDRESS, 'content="%s"' % address.replace("\\", "&#92;"))
        with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
            f.write(edited)
        cases.append(("an address edited in by hand, %s" % address, web.url + "/edited%d/" % i))
    for label, url in cases:
        downloads = tempfile.mkdtemp(dir=scratch)
        before = web.stored()
        page = Page(browser, url, downloads)
        check(page.js("document.getElementById('sends').offsetHeight") == 0,
              "%s: the page does not say that F10 sends" % label)
        fill(page, SHORT)
        check(eventually(lambda: downloaded(downloads) == ["Tom.app"], 10),
              "%s: the file is downloaded: %s" % (label, downloaded(downloads)))
        check("in your downloads" in page.end_line() and not sent(page),
              "%s: the end line is the download's: %r" % (label, page.end_line()))
        time.sleep(0.3)
        requests = [u for _, u, _ in posts(page) if not u.startswith("blob:")]
        check(not requests, "%s: no request after the page's own: %s" % (label, requests))
        check(new_sessions(web, before) == {}, "%s: nothing reaches the inbox" % label)
        page.close()


def fallback(browser, web, scratch, golden, visits):
    """The server stopped after the page has loaded: F10 downloads the file;
    once the server is back, "try again" sends it."""
    downloads = tempfile.mkdtemp(dir=scratch)
    before = web.stored()
    page = Page(browser, web.url + "/", downloads)
    web.stop_front()
    try:
        fill(page, visits)
        check(eventually(lambda: sent(page) == "failed", 20), "fallback: the page finds it cannot send: %r"
              % page.end_line())
        check(eventually(lambda: downloaded(downloads) == ["Quasar.app"], 10),
              "fallback: the file is downloaded instead: %s" % downloaded(downloads))
        if downloaded(downloads) == ["Quasar.app"]:
            with open(os.path.join(downloads, "Quasar.app"), "rb") as f:
                check(f.read() == golden, "fallback: the download is the terminal's file")
        line = page.end_line()
        check("could not be sent" in line and "could not be reached" in line and "in your downloads" in line,
              "fallback: the end line says in plain words that it was not sent and where it is: %r" % line)
    finally:
        web.start_front()
    click(page, "#end button")
    check(eventually(lambda: sent(page) == "stored", 20), "fallback: try again, with the server back, stores it: %r"
          % page.end_line())
    stored = new_sessions(web, before)
    check([v for v in stored.values()] == [{"Quasar.app": golden}],
          "fallback: the inbox holds the file once, in one new session folder: %s" % list(stored))
    check("Quasar.app has reached the group" in page.end_line(), "fallback: the receipt: %r" % page.end_line())
    check(page.js("document.activeElement === document.querySelector('#end a')"),
          "fallback: the focus stays on the end line, on its link")
    check(downloaded(downloads) == ["Quasar.app"], "fallback: still one download: %s" % downloaded(downloads))
    check(page.js("testLog.violations") == [], "fallback: no Content-Security-Policy violation: %s"
          % page.js("testLog.violations"))
    page.close()


class StandIn:
    """Answers on the server's port while it is stopped, as the receiver
    never would: not at all, or with one fixed HTTP answer to each request."""

    def __init__(self, port, answer):
        self.answer, self.requests = answer, []
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)
            threading.Thread(target=self.reply, args=(connection,), daemon=True).start()

    def reply(self, connection):
        data = b""
        try:
            connection.settimeout(30)
            while b"\r\n\r\n" not in data:
                chunk = connection.recv(65536)
                if not chunk:
                    return
                data += chunk
            head, body = data.split(b"\r\n\r\n", 1)
            length = next((int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")), 0)
            while len(body) < length:
                body += connection.recv(65536)
            self.requests.append(head.split(b" ", 2)[:2])
            if self.answer is not None:
                status, text = self.answer
                connection.sendall(b"HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n"
                                   b"Connection: close\r\n\r\n%s" % (status, len(text), text))
                connection.close()
        except OSError:
            pass

    def close(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accept, which a close alone would not
        except OSError:
            pass
        self.listener.close()
        for connection in self.held:
            connection.close()


# (label, the answer: None for none at all, the end line's words, whether
# the file is downloaded).
ANSWERS = [
    ("no answer within 15 s", None, "did not answer within 15 seconds", True),
    ("a full inbox", (b"503 Service Unavailable", b"no more applications are taken at the moment\n"),
     "cannot take it just now (503)", True),
    ("a name with control characters and bytes that are no UTF-8",
     (b"201 Created", b"T\x1bo\xffm\xe2\x80\xae.app\n"), "T?o\ufffdm?.app has reached the group", False),
]


def answers(browser, web, scratch):
    port = web.port
    for label, answer, words, downloads_file in ANSWERS:
        downloads = tempfile.mkdtemp(dir=scratch)
        page = Page(browser, web.url + "/", downloads)
        web.stop_front()
        stand_in = StandIn(port, answer)
        try:
            started = time.monotonic()
            fill(page, SHORT)
            check(eventually(lambda: sent(page) in ("stored", "failed"), 25), "%s: the page decides" % label)
            waited = time.monotonic() - started
            check(words in page.end_line(), "%s: the end line says %r: %r" % (label, words, page.end_line()))
            if answer is None:
                check(14 <= waited <= 20, "%s: the page waited 15 s: %.1f s" % (label, waited))
            time.sleep(0.3)
            check(eventually(lambda: downloaded(downloads) == (["Tom.app"] if downloads_file else []), 5),
                  "%s: %s" % (label, "the file is downloaded" if downloads_file else "no download"))
            check([r[0] for r in stand_in.requests] == [b"POST"], "%s: sent once: %s" % (label, stand_in.requests))
        finally:
            stand_in.close()
            web.start_front()
        page.close()


def slow_phone(browser, web, scratch):
    """F10 to the receipt on a phone with its CPU slowed fourfold, a few runs."""
    times = []
    for _ in range(3):
        page = Page.__new__(Page)
        page.browser = browser
        page.target, page.session = browser.attach("about:blank")
        for domain in ("Page", "Runtime"):
            page.call(domain + ".enable")
        page.call("Emulation.setCPUThrottlingRate", {"rate": 4})
        page.call("Emulation.setDeviceMetricsOverride", {"width": PHONE[0], "height": PHONE[1],
                                                          "deviceScaleFactor": PHONE[2], "mobile": True})
        page.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.testLog = { keyTimes: [] };
            window.addEventListener('keydown', e => testLog.keyTimes.push(performance.now()), true);"""})
        page.events_from = len(browser.events)
        page.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": tempfile.mkdtemp(dir=scratch)},
                  session=False)
        page.call("Page.navigate", {"url": web.url + "/"})
        eventually(lambda: page.js("window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0"), 20)
        fill(page, SHORT)
        if check(eventually(lambda: sent(page) == "stored", 20), "a slow phone: the file is stored"):
            times.append(page.js("Module.kyxPage.stats.answered - testLog.keyTimes[testLog.keyTimes.length - 1]"))
        page.call("Emulation.setCPUThrottlingRate", {"rate": 1})
        page.close()
    if times:
        figure("a phone with the CPU slowed fourfold: F10 to the receipt on the end line, loopback nginx: %.0f-%.0f ms"
               % (min(times), max(times)))


def main():
    with open(os.path.join(DATA, "worked_example.app"), "rb") as f:
        golden = f.read()
    visits = golden_visits(os.path.join(DATA, "worked_example.keys"))
    scratch = tempfile.mkdtemp(prefix="kyx-inbox-page-")
    browser = web = None
    try:
        # The site: the page that names the inbox at /, the page as built
        # (naming none) at /plain/.
        root = os.path.join(scratch, "site")
        os.makedirs(os.path.join(root, "plain"))
        with open(PAGE, encoding="utf-8") as f:
            plain = f.read()
        for folder, text in ((root, set_inbox(plain, ADDRESS)), (os.path.join(root, "plain"), plain)):
            with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
                f.write(text)
        disk = os.path.join(scratch, "disk")
        os.mkdir(disk)
        shutil.copy(os.path.join(root, "index.html"), disk)
        web = WebInbox(RECEIVER, root)
        web.start()
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        browser = Browser(profile, 1000, 700)
        phone_worked_example(browser, web, scratch, golden, visits)
        sends_nothing(browser, web, scratch, os.path.join(disk, "index.html"))
        fallback(browser, web, scratch, golden, visits)
        answers(browser, web, scratch)
        slow_phone(browser, web, scratch)
    finally:
        if browser:
            browser.close()
        if web:
            web.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The web page's pixels and words as a phone shows them, in real headless
browsers: a file of its own, as it needs the page's first frame untouched
(the other page tests draw into it) and a browser per device-pixel setting.

- Chromium over DevTools, on a table of real phones', tablets' and
  desktops' sizes and pixel ratios: a screenshot of the page as loaded,
  its first frame drawn by the page's own code (the program's pixels
  swapped for a pattern whose neighbouring VGA pixels all differ, as they
  are put into the page's canvases), and another after the device is
  turned: all 720 columns and 400 rows there, each VGA pixel one whole run
  of device pixels, the runs differing by one at most, the VGA's colours
  only, and nothing outside the viewport; the zoomed view ends when the
  phone is turned;
- Firefox ESR with its device-pixel setting (layout.css.devPixelsPerPx) at
  2 and 3: the first frame in the VGA's colours only, and after a resize
  the same pattern analysis;
- words on a phone: the current field's label and value and a title
  screen's words beside the screen at 16 CSS pixels or more, the keys and
  the links 44 x 44 or more, in portrait and on its side with the device's
  keyboard up; capital heights and key sizes go to FIGURES.

usage: web_pixels_test.py PAGE FIGURES FIREFOX
"""
import base64
import json
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "devtools"))
from devtools import Browser, check, eventually, outcome  # noqa: E402
from webdriver import Firefox  # noqa: E402

PAGE, FIGURES, FIREFOX = sys.argv[1:4]
URL = "file://" + os.path.abspath(PAGE)

# The sixteen VGA colours, and the pattern drawn in four of them: across and
# down, every VGA pixel differs from its neighbours.
VGA = {(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)}
PATTERN = [(0, 0, 170), (170, 0, 0), (0, 170, 0), (255, 255, 85)]

# Real devices: (what, CSS width, CSS height, device pixels per CSS pixel).
DEVICES = [
    ("phone", 360, 800, 3), ("phone", 393, 873, 2.75), ("phone", 412, 915, 2.625), ("phone", 411, 731, 2.625),
    ("phone", 384, 832, 2.8125), ("phone", 390, 844, 3), ("phone", 430, 932, 3), ("phone", 375, 667, 2),
    ("tablet", 768, 1024, 2), ("tablet", 820, 1180, 2), ("phone", 915, 412, 2.625), ("phone", 851, 393, 2.75),
    ("desktop", 1280, 720, 1.25), ("desktop", 1366, 768, 1),
]
# Firefox's rows: (CSS width, CSS height, devPixelsPerPx).
# Headless Firefox's window is 500 CSS pixels wide or more.
FIREFOX_ROWS = [(600, 1000, 2), (1280, 720, 2), (600, 1000, 3), (1000, 600, 3)]


def figure(line):
    print("figure: " + line, flush=True)
    with open(FIGURES, "a") as out:
        out.write(line + "\n")


# Put before the page's own script: every 720 x 400 image the page puts
# (the program's pixels of either phase, into the hidden canvases or
# straight onto the shown ones) is the pattern instead, and the cursor is
# out of sight. The page itself draws the rest as it does for the program.
PATTERN_HOOK = """(() => {
    const colours = %s, image = new ImageData(720, 400);
    for (let y = 0; y < 400; y++) for (let x = 0; x < 720; x++)
        image.data.set([...colours[(x %% 2) + 2 * (y %% 2)], 255], (y * 720 + x) * 4);
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (data, ...rest) {
        return put.call(this, data.width === 720 && data.height === 400 ? image : data, ...rest);
    };
    document.addEventListener('DOMContentLoaded', () => {
        document.getElementById('cursor').style.visibility = 'hidden';
    });
})();""" % json.dumps(PATTERN)

# A screenshot (a PNG as base64) analysed where it is decoded: inside the
# part given (device pixels: the screen's box),
# the box of its pixels that are not the page's black, the lengths of its runs of
# identical rows and of identical columns inside that box (each run one
# VGA row or column where neighbours differ), and its colours there.
ANALYSE = """async (png, part) => {
    const bytes = Uint8Array.from(atob(png), c => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const x0 = Math.max(0, part[0]), y0 = Math.max(0, part[1]);
    const w = Math.min(bitmap.width - x0, part[2]), h = Math.min(bitmap.height - y0, part[3]);
    const canvas = new OffscreenCanvas(w, h), context = canvas.getContext('2d');
    context.drawImage(bitmap, -x0, -y0);
    const all = new Uint32Array(context.getImageData(0, 0, w, h).data.buffer);
    const black = 0xff000000;
    let left = w, right = -1, top = h, bottom = -1;
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if (all[y * w + x] !== black) {
        if (x < left) left = x; if (x > right) right = x; if (y < top) top = y; if (y > bottom) bottom = y;
    }
    if (right < 0) return { size: [w, h], box: null };
    const sameRow = (a, b) => { for (let x = left; x <= right; x++) if (all[a * w + x] !== all[b * w + x]) return false; return true; };
    const sameColumn = (a, b) => { for (let y = top; y <= bottom; y++) if (all[y * w + a] !== all[y * w + b]) return false; return true; };
    const runs = (first, last, same) => {
        const lengths = [];
        let run = 1;
        for (let i = first + 1; i <= last; i++) if (same(i, i - 1)) run++; else { lengths.push(run); run = 1; }
        lengths.push(run);
        return lengths;
    };
    const colours = new Set();
    for (let y = top; y <= bottom; y++) for (let x = left; x <= right; x++) colours.add(all[y * w + x]);
    return { size: [bitmap.width, bitmap.height], box: [x0 + left, y0 + top, right - left + 1, bottom - top + 1],
             rows: runs(top, bottom, sameRow), columns: runs(left, right, sameColumn),
             colours: [...colours].slice(0, 40).map(c => [c & 255, (c >> 8) & 255, (c >> 16) & 255]),
             colourCount: colours.size };
}"""

# What the page's layout says: the screen's box, the viewport, how far the
# page reaches, and whether the zoomed view is on.
LAYOUT = """(() => {
    const r = document.getElementById('stage').getBoundingClientRect(), e = document.documentElement;
    return { screen: [r.left, r.top, r.width, r.height], viewport: [innerWidth, innerHeight],
             reach: [e.scrollWidth, e.scrollHeight], ratio: devicePixelRatio,
             zoomed: document.getElementById('zoom').getAttribute('aria-pressed') === 'true' };
})()"""


def part(layout):
    """The screen's box in device pixels."""
    x, y, w, h = layout["screen"]
    r = layout["ratio"]
    return [round(x * r), round(y * r), round(w * r), round(h * r)]


def check_pixels(label, analysis, layout, pattern=True, whole_scale=False):
    """The checks of one screenshot."""
    vw, vh = layout["viewport"]
    x, y, w, h = layout["screen"]
    check(x >= 0 and y >= 0 and x + w <= vw and y + h <= vh and layout["reach"][0] <= vw
          and layout["reach"][1] <= vh,
          "%s: nothing outside the viewport of %d x %d: the screen at %s, the page %s"
          % (label, vw, vh, layout["screen"], layout["reach"]))
    box = analysis["box"]
    if not check(box is not None, "%s: the screen is drawn" % label):
        return
    colours = {tuple(c) for c in analysis["colours"]}
    allowed = set(PATTERN) if pattern else VGA
    check(colours <= allowed, "%s: the VGA's colours only: %d colours, %s" % (
        label, analysis["colourCount"], sorted(colours - allowed)[:6]))
    if not pattern:
        return
    rows, columns = analysis["rows"], analysis["columns"]
    check(len(columns) == 720 and len(rows) == 400,
          "%s: all 720 columns and 400 rows: %d and %d" % (label, len(columns), len(rows)))
    lengths = set(rows) | set(columns)
    check(max(lengths) - min(lengths) <= (0 if whole_scale else 1),
          "%s: each VGA pixel one whole run of %s device pixels: across %s, down %s" % (
              label, "the same number of" if whole_scale else "one number or the next",
              sorted(set(columns)), sorted(set(rows))))


class Tab:
    """A new tab of Chromium's: its DevTools commands and expressions."""

    def __init__(self, browser):
        self.browser = browser
        self.target, self.session = browser.attach("about:blank")

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def js(self, expression):
        answer = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in answer:
            raise RuntimeError("%s: %s" % (expression[:60], answer["exceptionDetails"]))
        return answer["result"].get("value")

    def settle(self):
        """Two display frames and a little more: what changed is laid out and drawn."""
        self.js("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))))")

    def open(self, url):
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Page.navigate", {"url": url})
        eventually(lambda: self.js("!!(window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0)"), 20)

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})


def chromium_device(browser, helper, what, width, height, ratio):
    label = "%s %d x %d at %g" % (what, width, height, ratio)
    tab = Tab(browser)
    call, js = tab.call, tab.js

    def metrics(w, h):
        call("Emulation.setDeviceMetricsOverride", {"width": w, "height": h, "deviceScaleFactor": ratio,
                                                     "mobile": what != "desktop"})

    def shot():
        tab.settle()
        png = call("Page.captureScreenshot", {"format": "png"})["data"]
        layout = js(LAYOUT)
        return helper.js("(%s)(%s, %s)" % (ANALYSE, json.dumps(png), json.dumps(part(layout)))), layout

    metrics(width, height)
    call("Emulation.setTouchEmulationEnabled", {"enabled": what != "desktop", "maxTouchPoints": 5})
    call("Page.addScriptToEvaluateOnNewDocument", {"source": PATTERN_HOOK})
    tab.open(URL)
    whole_scale = ratio < 2
    analysis, layout = shot()
    check_pixels(label + ", as loaded", analysis, layout, whole_scale=whole_scale)
    if what == "phone" and width < height:
        # The zoomed view, on in portrait, ends when the phone is turned.
        js("document.getElementById('zoom').click(), 0")
        check(js(LAYOUT)["zoomed"], "%s: the zoom key turns the zoomed view on" % label)
    metrics(height, width)
    analysis, layout = shot()
    check_pixels(label + ", turned", analysis, layout, whole_scale=whole_scale)
    if what == "phone" and width < height:
        check(not layout["zoomed"] and js("document.getElementById('view').style.transform") == "",
              "%s: turned on its side, the zoomed view has ended" % label)
    tab.close()


def chromium_table(scratch):
    profile = os.path.join(scratch, "chromium")
    os.mkdir(profile)
    browser = Browser(profile, 1000, 700)
    try:
        helper = Tab(browser)
        for device in DEVICES:
            chromium_device(browser, helper, *device)
        words_on_a_phone(browser)
    finally:
        browser.close()


def words_on_a_phone(browser):
    """The words beside the screen on a 390 x 844 phone at 3, and on its
    side with the device's keyboard up."""
    tab = Tab(browser)
    call, js, settle = tab.call, tab.js, tab.settle

    def tap(selector):
        x, y = js("(() => { const r = document.querySelector(%r).getBoundingClientRect(); "
                  "return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
        call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        settle()

    # The height of a capital as drawn in an element's font, in CSS pixels;
    # an element's box; whether it is shown.
    measure = """(() => {
        const context = document.createElement('canvas').getContext('2d');
        const capital = (id) => { const e = document.getElementById(id), s = getComputedStyle(e);
            context.font = s.font; const m = context.measureText('H');
            return [m.actualBoundingBoxAscent + m.actualBoundingBoxDescent, parseFloat(s.fontSize),
                    e.offsetParent !== null && e.textContent !== '', e.textContent]; };
        const boxes = (selector) => [...document.querySelectorAll(selector)].filter(e => e.offsetParent)
            .map(e => { const r = e.getBoundingClientRect(); return [r.width, r.height, r.bottom]; });
        const stage = document.getElementById('stage').getBoundingClientRect();
        return { label: capital('caption-label'), value: capital('caption-value'), text: capital('caption-text'),
                 keys: boxes('#keys button'), links: boxes('#side a'), credit: capital('credit'),
                 screen: [stage.width, stage.height], viewport: [innerWidth, innerHeight] };
    })()"""
    call("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
    call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    tab.open(URL)
    settle()
    # A capital on the screen: 10 of a cell's 16 scan lines.
    on_screen = 10 * js(measure)["screen"][1] / 400
    tap("#screen")
    instructions = js(measure)
    text = instructions["text"]
    check(text[2] and text[1] >= 16 and "Upload that file" in text[3] and "\u2584" not in text[3],
          "the instructions' words beside the screen at %g CSS pixels, without the block letters: %r"
          % (text[1], text[3][:80]))
    tap("#screen")
    for letter in "Kid":
        for kind in ("keyDown", "keyUp"):
            call("Input.dispatchKeyEvent", {"type": kind, "key": letter, "text": letter if kind == "keyDown" else "",
                                            "windowsVirtualKeyCode": ord(letter.upper())})
    settle()
    form = js(measure)
    mirror = js("document.getElementById('field').textContent")
    check(form["label"][2] and form["value"][2] and form["label"][1] >= 16 and form["value"][1] >= 16
          and mirror == form["label"][3] + ": " + form["value"][3],
          "the current field's label and value beside the screen at %g and %g CSS pixels, as the text mirror "
          "has them: %r and %r, %r" % (form["label"][1], form["value"][1], form["label"][3], form["value"][3], mirror))
    keys, links = form["keys"], form["links"]
    check(keys and min(min(k[0], k[1]) for k in keys) >= 44, "the keys 44 x 44 CSS pixels or more: %s" % keys)
    check(links and min(min(k[0], k[1]) for k in links) >= 44, "the links 44 x 44 CSS pixels or more: %s" % links)
    check(form["credit"][1] >= 16, "the credit line at %g CSS pixels" % form["credit"][1])
    check(max(k[2] for k in keys) <= 844, "the keys in sight under the screen: %s" % keys)
    figure("a capital on a 390 x 844 phone: on the screen %.1f CSS pixels; beside it the field's label %.1f, "
           "its value %.1f, the instructions' words %.1f (16 px, 20 px and 16 px type)"
           % (on_screen, form["label"][0], form["value"][0], text[0]))
    figure("the keys on a 390 x 844 phone: %s CSS pixels; the links' targets %s"
           % (", ".join("%.0f x %.0f" % (k[0], k[1]) for k in keys),
              ", ".join("%.0f x %.0f" % (k[0], k[1]) for k in links)))

    # On its side, then the device's keyboard up: the view 150 CSS pixels
    # high, as a keyboard that makes the page's viewport smaller leaves it.
    tap("#screen")
    check(js("document.activeElement.id") == "typing", "a tap on the form brings up the keyboard")
    call("Emulation.setDeviceMetricsOverride", {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True})
    settle()
    side_on = js(measure)
    check(not side_on["label"][2], "on its side, no keyboard: the screen alone takes the height")
    call("Emulation.setDeviceMetricsOverride", {"width": 844, "height": 150, "deviceScaleFactor": 3, "mobile": True})
    settle()
    settle()
    up = js(measure)
    check(up["label"][2] and up["value"][2] and up["value"][1] >= 16 and up["screen"][1] <= 150
          and js("document.getElementById('caption').getBoundingClientRect().top") < 150,
          "on its side with the keyboard up: the field's words beside the screen, in sight: %s, %s, screen %s"
          % (up["label"], up["value"], up["screen"]))
    figure("an 844 x 390 phone with the keyboard up (150 CSS pixels left): the screen %.0f x %.0f CSS pixels, "
           "the field's value beside it in %.1f px capitals" % (up["screen"][0], up["screen"][1], up["value"][0]))

    # Once the run has ended, upright again: the end line's links too.
    call("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
    for key, code, text in (("Enter", 13, "\r"), ("F10", 121, "")):
        for kind in ("keyDown" if text else "rawKeyDown", "keyUp"):
            call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code,
                                            "text": text if kind == "keyDown" else ""})
    ended = eventually(lambda: js("document.getElementById('end').dataset.status") == "0", 10)
    settle()
    links = js(measure)["links"]
    check(ended and len(links) >= 2 and min(min(k[0], k[1]) for k in links) >= 44,
          "after the end, every link 44 x 44 CSS pixels or more: %s" % links)
    tab.close()


def firefox_rows(scratch):
    """A few rows in Firefox at each device-pixel setting: as loaded, the
    program's own screen in the VGA's colours only (no smoothing at the
    first frame), and after a resize the pattern in the hidden canvases,
    drawn onto the shown ones by the page's fit."""
    for setting in sorted({row[2] for row in FIREFOX_ROWS}):
        folder = os.path.join(scratch, "firefox-%d" % setting)
        browser = Firefox(FIREFOX, folder, os.path.join(folder, "downloads"), 1000, 700,
                          prefs={"layout.css.devPixelsPerPx": str(setting)})
        try:
            analysis_window = browser.command("WebDriver:GetWindowHandle")
            browser.navigate("about:blank")
            page_window = browser.command("WebDriver:NewWindow", {"type": "tab"})["handle"]
            for width, height, ratio in FIREFOX_ROWS:
                if ratio != setting:
                    continue
                label = "Firefox %d x %d at devPixelsPerPx %d" % (width, height, setting)
                browser.command("WebDriver:SwitchToWindow", {"handle": page_window})
                browser.command("WebDriver:SetWindowRect", {"width": width, "height": height})
                browser.navigate(URL)
                eventually(lambda: browser.execute(
                    "return !!(window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0)"), 20)

                def shot():
                    browser.execute("return new Promise(r => requestAnimationFrame(() => "
                                    "requestAnimationFrame(() => setTimeout(r, 50))))")
                    layout = browser.execute("return " + LAYOUT)
                    browser.execute("document.getElementById('cursor').style.visibility = 'hidden'")
                    png = browser.command("WebDriver:TakeScreenshot", {"full": False, "hash": False})
                    browser.command("WebDriver:SwitchToWindow", {"handle": analysis_window})
                    analysis = browser.execute("return (%s)(arguments[0], arguments[1])" % ANALYSE, png, part(layout))
                    browser.command("WebDriver:SwitchToWindow", {"handle": page_window})
                    return analysis, layout

                analysis, layout = shot()
                check(abs(layout["ratio"] - setting) < 1e-6, "%s: %g device pixels per CSS pixel" % (label, layout["ratio"]))
                check_pixels(label + ", as loaded", analysis, layout, pattern=False)
                browser.execute("""const colours = %s, image = new ImageData(720, 400);
                    for (let y = 0; y < 400; y++) for (let x = 0; x < 720; x++)
                        image.data.set([...colours[(x %% 2) + 2 * (y %% 2)], 255], (y * 720 + x) * 4);
                    for (const id of ['lit-pixels', 'dark-pixels'])
                        document.getElementById(id).getContext('2d').putImageData(image, 0, 0);""" % json.dumps(PATTERN))
                browser.command("WebDriver:SetWindowRect", {"width": height, "height": width})
                analysis, layout = shot()
                check_pixels(label + ", resized to %d x %d" % (height, width), analysis, layout)
        finally:
            browser.quit()


def main():
    scratch = tempfile.mkdtemp(prefix="kyx-pixels-")
    started = time.monotonic()
    try:
        chromium_table(scratch)
        firefox_rows(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("took %.0f s" % (time.monotonic() - started))
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The web page on phones, tablets and desktops of every pixel density, in a
real headless Chromium driven through the DevTools protocol, as
web_page_test.py drives it (same arguments):

- soft keyboards: a table of what keyboards do (composing by word and by
  character, autocorrection, voice, Backspace with and without a word being
  composed, a long-press paste), replayed through the DevTools input
  methods in a phone's viewport with touch; each handle's download is the
  terminal's file for the same text, byte for byte;
- the viewport: a table of sizes and pixel ratios, each loaded afresh: the
  screen inside the viewport, as wide (or in landscape as high) as it, and
  a screenshot in which every VGA pixel is the same whole number of device
  pixels, or at a fractional scale the floor or the ceiling of it, in the
  VGA's colours only;
- touch: a tap on each title screen goes on, a tap on the form brings up
  and keeps the device's keyboard, the whole worked example by touch and
  soft keyboard alone gives the file kept in the tree; leaving asks first;
- Option and AltGr characters typed, Alt-X still Alt-X; handles whose
  names the browser would change: the download's name is the end line's,
  its bytes the terminal's; Tab leaves the screen once the run has ended;
- a slow phone: the first frame and key-to-frame with the CPU slowed
  fourfold, as figures.

usage: web_phone_test.py PAGE KYXAPP ANSILOVE FONT_SCRIPT FIGURES [GOLDEN_DIR]
"""
import base64
import json
import os
import shutil
import sys
import tempfile
import time

import web_page_test as base
from web_page_test import Browser, Page, check, downloaded, eventually, figure, golden_visits, unix_file
from devtools import outcome  # noqa: E402

PAGE, GOLDEN = base.PAGE, base.GOLDEN
URL = "file://" + os.path.abspath(PAGE)

PHONE = (390, 844, 3)
# A VGA pattern whose neighbours always differ, across and down: each run
# of one colour in a screenshot's row or column is one VGA pixel.
# None is black, the page's own colour, so that the screen's edges show.
PATTERN = [(0, 0, 170), (170, 0, 0), (0, 170, 0), (255, 255, 85)]


def open_page(browser, downloads, width, height, ratio, touch, url=URL, domains=("Page", "Runtime")):
    """A page (the one on disk unless told) loaded afresh in a viewport of
    width x height CSS pixels at ratio device pixels each, a phone's
    (mobile, touch) or a desktop's."""
    page = Page.__new__(Page)
    page.browser = browser
    page.target, page.session = browser.attach("about:blank")
    for domain in domains:
        page.call(domain + ".enable")
    page.call("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": ratio,
                                                      "mobile": touch})
    page.call("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5 if touch else 1})
    page.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.testLog = { keys: [], keyTimes: [] };
        window.addEventListener('keydown', e => testLog.keyTimes.push(performance.now()), true);
        window.addEventListener('keydown', e => testLog.keys.push([e.key, e.defaultPrevented]));
    """})
    page.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads}, session=False)
    page.events_from = len(browser.events)
    page.call("Page.navigate", {"url": url})
    page.ready = eventually(lambda: page.js("window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0"), 20)
    page.layout()
    return page


def tap_at(page, x, y):
    page.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    page.settle()


def tap(page, selector):
    page.layout()
    box = page.js("(() => { const r = document.querySelector(%r).getBoundingClientRect(); "
                  "return [r.x + r.width / 2, r.y + Math.min(r.height / 2, 40)]; })()" % selector)
    tap_at(page, box[0], box[1])


def ime(page, text):
    """A word being composed, as the keyboard shows it so far; the key event
    such keyboards send first says nothing (Unidentified, 229)."""
    unidentified(page)
    page.call("Input.imeSetComposition", {"text": text, "selectionStart": len(text), "selectionEnd": len(text)})


def commit(page, text):
    unidentified(page)
    page.call("Input.insertText", {"text": text})


def unidentified(page):
    for kind in ("keyDown", "keyUp"):
        page.call("Input.dispatchKeyEvent", {"type": kind, "key": "Unidentified", "windowsVirtualKeyCode": 229,
                                             "nativeVirtualKeyCode": 229})


def delete_back(page):
    """Backspace as a soft keyboard sends it: an unnamed key, then the text
    area's character before the caret deleted (deleteContentBackward)."""
    unidentified(page)
    page.js("document.execCommand('delete'), 0")


def select_back(page, count):
    page.js("(() => { const t = document.getElementById('typing'); "
            "t.setSelectionRange(t.value.length - %d, t.value.length); })()" % count)


def replacement(page, value):
    """An autocorrection as insertReplacementText: the text area's text
    replaced, then its input event."""
    page.js("(() => { const t = document.getElementById('typing'); t.value = %s; "
            "t.setSelectionRange(t.value.length, t.value.length); "
            "t.dispatchEvent(new InputEvent('input', { inputType: 'insertReplacementText', bubbles: true })); })()"
            % json.dumps(value))


def long_press_paste(page, text):
    page.js("""(() => { const d = new DataTransfer(); d.setData('text/plain', %s);
        document.getElementById('typing').dispatchEvent(new ClipboardEvent('paste', { clipboardData: d, bubbles: true }));
    })()""" % json.dumps(text))


def select_all(page):
    page.js("(() => { const t = document.getElementById('typing'); t.setSelectionRange(0, t.value.length); })()")


def named(page, key):
    """A key the keyboard names (key code 13 or 8), as some keyboards send
    Enter and Backspace between their compositions."""
    page.key(key)
    page.settle()


def by_word(page, word):
    for n in range(1, len(word) + 1):
        ime(page, word[:n])
    commit(page, word)


def by_character(page, text):
    for c in text:
        ime(page, c)
        commit(page, c)


# What keyboards do, each as the events it sends. A case is (label, steps,
# what the text mirror shows after them, the text meant as the terminal's
# keys of each visit after the title screens, and the key row's keys tapped
# to finish, Enter and F10 unless it says). Its download must be the
# terminal's file for the text meant and the same keys to finish.
LONG = ("Quasar Kid of the Northern Lights " * 4)[:130]
HANDLE = "PeRSoNaL iNFo, NaMe: "
KEYBOARDS = [
    ("composing by word", lambda p: by_word(p, "Quasar"), HANDLE + "Quasar", [["Quasar"]]),
    ("composing by character", lambda p: by_character(p, "Quasar"), HANDLE + "Quasar", [["Quasar"]]),
    ("autocorrection over the selected word",
     lambda p: ([commit(p, c) for c in "Qusar"], select_back(p, 5), commit(p, "Quasar")),
     HANDLE + "Quasar", [["Quasar"]]),
    # The keyboard's own space after the word is held, then dropped at Enter.
    ("autocorrection as insertReplacementText", lambda p: (commit(p, "Quasr "), replacement(p, " Quasar ")),
     HANDLE + "Quasar", [["Quasar"]]),
    ("autocorrection of the first letter, committed by character",
     lambda p: (by_character(p, "hte"), commit(p, " "), select_back(p, 4), commit(p, "the "), by_word(p, "Kid")),
     HANDLE + "the Kid", [["the Kid"]]),
    ("a suggestion tap that capitalises the word",
     lambda p: (by_word(p, "quasar"), select_back(p, 6), commit(p, "Quasar ")), HANDLE + "Quasar",
     [["Quasar"]]),
    ("swipe, the keyboard adding a space after each word",
     lambda p: (by_word(p, "Quasar"), commit(p, " "), by_word(p, "Kid"), commit(p, " ")), HANDLE + "Quasar Kid",
     [["Quasar Kid"]]),
    ("voice input committing a phrase", lambda p: (ime(p, "Quasar"), ime(p, "Quasar kid"), commit(p, "Quasar Kid")),
     HANDLE + "Quasar Kid", [["Quasar Kid"]]),
    ("dictation revising its phrase after the commit",
     lambda p: (ime(p, "quasar"), commit(p, "quasar kit"), replacement(p, " Quasar Kid")), HANDLE + "Quasar Kid",
     [["Quasar Kid"]]),
    ("Backspace while composing",
     lambda p: ([ime(p, t) for t in ("Q", "Qu", "Qux", "Qu", "Qua", "Quas", "Quasa", "Quasar")], commit(p, "Quasar")),
     HANDLE + "Quasar", [["Quasar"]]),
    ("Backspace past a composition",
     lambda p: (by_word(p, "Qua"), commit(p, " "), ime(p, "x"), ime(p, ""), delete_back(p), delete_back(p),
                by_word(p, "asar")),
     HANDLE + "Quasar", [["Quasar"]]),
    # The x is the entry's first character, which the program keeps: the
    # next character typed starts the entry anew.
    ("Backspace with nothing composed, past the first character",
     lambda p: (commit(p, "x"), delete_back(p), delete_back(p), [commit(p, c) for c in "Quasarr"], delete_back(p)),
     HANDLE + "Quasar", [["Quasar"]]),
    ("whole-word delete",
     lambda p: (by_word(p, "Quasar"), commit(p, " "), by_word(p, "Kidd"), select_back(p, 4), delete_back(p),
                by_word(p, "Kid")),
     HANDLE + "Quasar Kid", [["Quasar Kid"]]),
    ("whole-word delete of the first word, then a new one",
     lambda p: (by_word(p, "Wrong"), select_back(p, 5), delete_back(p), by_word(p, "Quasar")), HANDLE + "Quasar",
     [["Quasar"]]),
    ("select-all and delete, then new text",
     lambda p: (by_word(p, "Wrongname"), select_all(p), delete_back(p), by_word(p, "Quasar")), HANDLE + "Quasar",
     [["Quasar"]]),
    ("select-all typed over", lambda p: (by_word(p, "Wrongname"), select_all(p), commit(p, "Quasar")),
     HANDLE + "Quasar", [["Quasar"]]),
    # The field takes its first character and 126 more: the rest is not
    # counted, so the Backspaces that follow erase none of what it took.
    ("long text past the field", lambda p: (commit(p, LONG), delete_back(p), delete_back(p), delete_back(p)),
     None, [[LONG[:127]]]),
    ("an accent as a combining mark",
     lambda p: (commit(p, "Bjo"), commit(p, "\u0308"), commit(p, "rk"), commit(p, " "), by_word(p, "Be\u0301la")),
     HANDLE + "Bj\u00f6rk B\u00e9la", [["Bj\u00f6rk B\u00e9la"]]),
    # After a named Enter the keyboard's Backspace has nothing of the last
    # field to reach back into.
    ("named Backspace and Enter between compositions",
     lambda p: (by_word(p, "Quasar"), commit(p, " "), named(p, "Backspace"), by_word(p, "Kid"), named(p, "Backspace"),
                commit(p, "d"), named(p, "Enter"), delete_back(p), by_word(p, "Kid")),
     "PeRSoNaL iNFo, ReaL NaMe: Kid", [["QuasarKid", "Enter"], ["Kid"]]),
    ("a long-press paste", lambda p: long_press_paste(p, "Quasar"), HANDLE + "Quasar", [["Quasar"]]),
    # The key row while an entry is typed: Down ends it as Enter does, Up
    # ends it and moves back, F10 ends it and the form.
    ("Down and Up while typing",
     lambda p: (by_word(p, "Quasar"), tap(p, "button[data-key=ArrowDown]"), ime(p, "Kid"),
                tap(p, "button[data-key=ArrowUp]")),
     HANDLE + "Quasar", [["Quasar", "Enter"], ["Kid", "Enter"], ["ArrowUp"], ["ArrowUp"]], ["F10"]),
    ("F10 while typing", lambda p: by_word(p, "Quasar"), HANDLE + "Quasar", [["Quasar", "Enter"]], ["F10"]),
    # A checkbox: a suggested X with the keyboard's space after it is one key.
    ("a suggested X on a checkbox",
     lambda p: ([tap(p, "button[data-key=ArrowDown]") for _ in range(10)], by_word(p, "X"), commit(p, " ")),
     "APPLYiNG FoR, Dist Site: X", [["ArrowDown"]] * 10 + [["X"]], ["F10"]),
]
base.TERMINAL["Backspace"] = "\x7f"


def end_status(page):
    return page.js("document.getElementById('end').dataset.status || ''")


def download_is_terminals(page, downloads, scratch, visits, label):
    """The run ended with status 0, its one download named as the end line
    names it, its bytes the terminal's file for the same keys."""
    check(eventually(lambda: end_status(page) == "0", 10), "%s: the run ends with status 0" % label)
    got = eventually(lambda: downloaded(downloads), 10)
    _, expected = unix_file(visits, scratch)
    check(len(got) == 1 and got[0] in page.end_line(),
          "%s: one download, named on the end line: %r in %r" % (label, got, page.end_line()))
    if len(got) == 1:
        with open(os.path.join(downloads, got[0]), "rb") as f:
            check(f.read() == expected, "%s: the download is byte for byte the terminal's file" % label)
    return got[0] if len(got) == 1 else None


def soft_keyboards(browser, scratch, only=None):
    for case in KEYBOARDS:
        label, steps, mirror, visits = case[:4]
        finish = case[4] if len(case) > 4 else ["Enter", "F10"]
        if only and only not in label:
            continue
        downloads = tempfile.mkdtemp(dir=scratch)
        page = open_page(browser, downloads, *PHONE, True)
        tap(page, "#screen")
        tap(page, "#screen")
        check(page.field() == HANDLE + "empty", "%s: a tap on each title screen goes on" % label)
        tap(page, "#screen")
        check(page.js("document.activeElement.id") == "typing", "%s: a tap on the form brings up the keyboard" % label)
        steps(page)
        page.settle()
        if mirror:
            check(page.field() == mirror, "%s: the field shows %r: %r" % (label, mirror, page.field()))
        tap(page, "#screen")
        check(page.js("document.activeElement.id") == "typing", "%s: a tap on the form keeps the keyboard" % label)
        for key in finish:
            tap(page, "button[data-key=%s]" % key)
        download_is_terminals(page, downloads, scratch, [[" "], [" "]] + visits + [[key] for key in finish], label)
        page.close()


def analyse_screenshot(helper, png, rect):
    """Runs and colours of a screenshot's part rect = [x, y, w, h] (device
    pixels), decoded in a blank tab: the lengths of the runs of one colour
    along each row and column, how many runs each has, and the colours."""
    return helper.js("""(async () => {
        const bytes = Uint8Array.from(atob(%s), c => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const [x0, y0, w, h] = %s;
        const canvas = new OffscreenCanvas(w, h);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, -x0, -y0);
        const all = context.getImageData(0, 0, w, h).data;
        // The screen's box: where the pixels are not the page's black.
        let left = w, right = -1, top = h, bottom = -1;
        for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
            const i = (y * w + x) * 4;
            if (all[i] || all[i + 1] || all[i + 2]) {
                left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
            }
        }
        const box = context.getImageData(left, top, right - left + 1, bottom - top + 1);
        const d = box.data;
        const width = box.width, height = box.height;
        const at = (x, y) => (y * width + x) * 4;
        const same = (i, j) => d[i] === d[j] && d[i + 1] === d[j + 1] && d[i + 2] === d[j + 2];
        const colours = new Set(), lengths = new Set(), counts = new Set();
        for (let y = 0; y < height; y++) {
            let run = 1, runs = 1;
            for (let x = 1; x < width; x++) {
                if (same(at(x, y), at(x - 1, y))) run++; else { lengths.add('x' + run); run = 1; runs++; }
            }
            lengths.add('x' + run); counts.add('x' + runs);
        }
        for (let x = 0; x < width; x++) {
            let run = 1, runs = 1;
            for (let y = 1; y < height; y++) {
                if (same(at(x, y), at(x, y - 1))) run++; else { lengths.add('y' + run); run = 1; runs++; }
            }
            lengths.add('y' + run); counts.add('y' + runs);
        }
        for (let i = 0; i < d.length; i += 4) colours.add(d[i] + ',' + d[i + 1] + ',' + d[i + 2]);
        return [[...lengths], [...counts], [...colours].slice(0, 20), colours.size, [left, top, width, height]];
    })()""" % (json.dumps(base64.b64encode(png).decode()), json.dumps(rect)))


# Sizes: (kind, width, height, ratios). Phones and tablets are mobile with
# touch; the rules: portrait the whole width, landscape the whole height.
# Each size is a whole number of device pixels at its ratios, as a real
# screen is (a phone of 1,080 pixels at 2.625 is 411.43 CSS pixels wide):
# the emulation resamples a frame of a fractional size as a whole, which
# smears every picture, and no real screen does that.
SIZES = [
    ("phone portrait", 390, 844, (1, 1.5, 2, 3)),
    ("phone portrait", 392, 848, (2.625,)),
    ("phone portrait", 412, 916, (1.75,)),
    ("phone portrait", 360, 780, (1.25, 2, 3)),
    ("phone landscape", 844, 390, (2, 3)),
    ("phone landscape", 848, 392, (2.625,)),
    ("phone landscape", 916, 412, (1.75,)),
    ("tablet portrait", 820, 1180, (1, 2)),
    ("tablet landscape", 1180, 820, (1.5, 2)),
    ("desktop", 1280, 608, (1, 1.25, 1.5, 1.75, 2)),
    ("desktop", 1920, 1080, (1, 1.25, 1.5, 3)),
    ("desktop", 1368, 768, (1.25, 1.75, 2.625)),
]
LOADS = 3


def viewport_table(browser, scratch):
    helper = Page.__new__(Page)
    helper.browser = browser
    helper.target, helper.session = browser.attach("about:blank")
    pattern = json.dumps(PATTERN)
    for kind, width, height, ratios in SIZES:
        touch = not kind.startswith("desktop")
        for ratio in ratios:
            label = "%s %dx%d at %g" % (kind, width, height, ratio)
            inside, shares = True, []
            for load in range(LOADS):
                page = open_page(browser, tempfile.mkdtemp(dir=scratch), width, height, ratio, touch)
                box = page.js("""(() => { const r = document.getElementById('stage').getBoundingClientRect();
                    const v = window.visualViewport;
                    return [r.left, r.top, r.width, r.height, v ? v.width : innerWidth, v ? v.height : innerHeight,
                            getComputedStyle(document.getElementById('screen')).imageRendering,
                            document.getElementById('side').offsetWidth]; })()""")
                left, top, w, h, vw, vh, rendering, side = box
                inside = inside and left >= 0 and top == 0 and left + w <= vw + 0.01 and w <= width + 0.01
                shares.append((w / vw, h / vh, w / (vw - side) if kind.endswith("landscape") else 0))
                if load == 0:
                    screenshot(page, helper, label, ratio, box, pattern)
                page.close()
            check(inside, "%s: the screen inside the viewport, at its top, in %d fresh loads" % (label, LOADS))
            # The rule's share: where the scale may be a fraction (two device
            # pixels per CSS pixel and more) or the screen is scaled down,
            # the whole width in portrait; in landscape the whole height, or
            # the whole width beside the keys where that binds first.
            if ratio >= 2 or rendering == "auto":
                if kind.endswith("portrait"):
                    check(min(s[0] for s in shares) >= 0.95, "%s: the screen takes the width: %s"
                          % (label, ["%.3f" % s[0] for s in shares]))
                elif kind.endswith("landscape"):
                    check(min(max(s[1], s[2]) for s in shares) >= 0.95,
                          "%s: the screen takes the height, or the width beside the keys: %s"
                          % (label, ["%.3f/%.3f" % (s[1], s[2]) for s in shares]))
            if kind.startswith("phone"):
                figure("screen on a %s: %.1f x %.1f CSS pixels, %.0f %% of the width, %.0f %% of the height"
                       % (label, w, h, 100 * shares[0][0], 100 * shares[0][1]))
    helper.close()


def screenshot(page, helper, label, ratio, box, pattern):
    """The screen's pixels as the browser shows them, the canvas holding a
    pattern whose neighbouring VGA pixels differ (the cursor hidden)."""
    left, top, w, h = box[:4]
    page.js("""(() => {
        const colours = %s, image = new ImageData(720, 400);
        for (let y = 0; y < 400; y++) for (let x = 0; x < 720; x++) {
            const c = colours[(x %% 2) + 2 * (y %% 2)], i = (y * 720 + x) * 4;
            image.data.set([c[0], c[1], c[2], 255], i);
        }
        document.getElementById('lit-pixels').getContext('2d').putImageData(image, 0, 0);
        Module.kyxPage.repaint();
        document.getElementById('cursor').style.visibility = 'hidden';
        document.getElementById('dark').style.visibility = 'hidden';
    })()""" % pattern)
    page.layout()
    shot = page.call("Page.captureScreenshot", {"format": "png"})
    png = base64.b64decode(shot["data"])
    rect = [max(0, int(left * ratio) - 2), 0, int(w * ratio) + 4, int(h * ratio) + 4]
    lengths, counts, colours, colour_count, found = analyse_screenshot(helper, png, rect)
    scale = found[2] / 720
    across = sorted(int(x[1:]) for x in lengths if x[0] == "x")
    downward = sorted(int(y[1:]) for y in lengths if y[0] == "y")
    allowed_colours = {"%d,%d,%d" % c for c in PATTERN}
    smooth = box[6] == "auto"
    if smooth:
        check(found[2] < 720, "%s: smoothed only where the screen is narrower than its pixels" % label)
        return
    check(set(colours) <= allowed_colours and colour_count <= 4,
          "%s: the screenshot holds only the VGA colours drawn: %d colours, %s" % (label, colour_count, colours[:6]))
    check(sorted(counts) == ["x720", "y400"], "%s: 720 pixels across, 400 down: %s" % (label, sorted(counts)[:6]))
    if ratio < 2:
        check(found[2] % 720 == 0 and across == downward == [found[2] // 720],
              "%s: a whole scale, every VGA pixel %s device pixels: across %s, down %s"
              % (label, found[2] / 720, across, downward))
    else:
        lo, hi = int(scale), int(scale) + 1
        check(set(across) <= {lo, hi} and set(downward) <= {lo, hi},
              "%s: scale %.3f, every VGA pixel %d or %d device pixels: across %s, down %s"
              % (label, scale, lo, hi, across, downward))


def fill_by_touch(page, visits, label):
    """The visits' keys by taps on the screen and the key row and words
    composed on the soft keyboard, from the logo to F10."""
    buttons = {"Enter": "button[data-key=Enter]", "ArrowDown": "button[data-key=ArrowDown]",
               "ArrowUp": "button[data-key=ArrowUp]", "F10": "button[data-key=F10]"}
    tap(page, "#screen")
    tap(page, "#screen")
    tap(page, "#screen")
    for visit in visits[2:]:
        for item in visit:
            if item in buttons:
                tap(page, buttons[item])
            else:
                for n in range(1, len(item) + 1):
                    ime(page, item[:n])
                commit(page, item)
                page.settle()
            if item != "F10":
                check(page.js("document.activeElement.id") == "typing" or item in buttons,
                      "%s: the keyboard stays up" % label)


def touch_worked_example(browser, scratch):
    """The worked example kept in the tree, by taps and the soft keyboard."""
    keys_file = os.path.join(GOLDEN, "worked_example.keys")
    if not GOLDEN or not os.path.exists(keys_file):
        return
    downloads = tempfile.mkdtemp(dir=scratch)
    page = open_page(browser, downloads, *PHONE, True)
    visits = golden_visits(keys_file)
    fill_by_touch(page, visits, "worked example by touch")
    name = download_is_terminals(page, downloads, scratch, visits, "worked example by touch")
    if name:
        with open(os.path.join(GOLDEN, "worked_example.app"), "rb") as f, open(os.path.join(downloads, name), "rb") as g:
            check(f.read() == g.read(), "worked example by touch: the download is the file kept in the tree")
    page.close()


def leaving_asks(browser, scratch):
    page = open_page(browser, tempfile.mkdtemp(dir=scratch), *PHONE, True)
    tap(page, "#screen")
    tap(page, "#screen")
    tap(page, "#screen")
    commit(page, "Tom")
    page.settle()
    # The browser asks when the page's beforeunload handler cancels the
    # event; the handler is asked as the browser would ask it.
    asks = "(() => { const e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); " \
           "return e.defaultPrevented; })()"
    check(page.js(asks), "leaving with the form filled in asks first")
    styles = page.js("(() => { const s = getComputedStyle(document.body); "
                     "return [s.touchAction, s.overscrollBehaviorY, document.querySelector('#credit a').target]; })()")
    check(styles == ["manipulation", "none", "_blank"],
          "no double-tap zoom, no pull-to-refresh, the licence in a new tab: %s" % styles)
    # The keyboard key with the text area focused (its keyboard put away by
    # the system) focuses it again, which brings the keyboard back.
    page.js("window.focused = 0; document.getElementById('typing').addEventListener('focus', () => focused++)")
    tap(page, "#keyboard")
    check(page.js("[focused, document.activeElement.id]") == [1, "typing"],
          "the keyboard key focuses the text area again: %s" % page.js("[focused, document.activeElement.id]"))
    # Esc erases the entry back to its first character; a second Esc, which
    # the program would ignore, says why nothing happened.
    note = "document.getElementById('note').textContent"
    tap(page, "button[data-key=Escape]")
    check(page.field() == "PeRSoNaL iNFo, NaMe: T" and page.js(note) == "",
          "Esc erases the entry back to its first character: %r" % page.field())
    tap(page, "button[data-key=Escape]")
    check(page.field() == "PeRSoNaL iNFo, NaMe: T" and "nothing more to erase" in page.js(note),
          "an Esc with nothing to erase says so in a plain line: %r" % page.js(note))
    looks = "(() => { const s = getComputedStyle(document.querySelector('button[data-key=Enter]')); " \
            "return [document.querySelector('button[data-key=Enter]').disabled, s.color, s.backgroundColor]; })()"
    before = page.js(looks)
    tap(page, "button[data-key=Enter]")
    check(page.js(note) == "", "the next key clears the line")
    tap(page, "button[data-key=F10]")
    check(eventually(lambda: end_status(page) == "0", 10), "leaving: F10 ends the run: %r" % page.end_line())
    check(not page.js(asks), "once the run has ended, leaving asks nothing")
    after = page.js(looks)
    check(after[0] and after[1:] != before[1:], "after the end the keys are disabled and look it: %s, before %s"
          % (after, before))
    page.close()


def keys_and_names(browser, scratch):
    # A Mac's Option-L and Windows' AltGr report "@" with Alt: "@" is typed.
    downloads = tempfile.mkdtemp(dir=scratch)
    page = open_page(browser, downloads, 1000, 700, 1, False)
    page.keys([" "])
    page.keys([" ", "a"])
    for kind in ("keyDown", "keyUp"):
        page.call("Input.dispatchKeyEvent", {"type": kind, "key": "@", "code": "KeyL", "modifiers": 1,
                                             "text": "@", "unmodifiedText": "l", "windowsVirtualKeyCode": 76})
    page.keys(["b"])
    page.settle()
    check(page.field() == "PeRSoNaL iNFo, NaMe: a@b", "Option-L (@ with Alt) types @: %r" % page.field())
    # Alt-X, reported as the letter, is the program's Alt-X: read, nothing typed.
    page.key("x", 1)
    page.settle()
    check(page.field() == "PeRSoNaL iNFo, NaMe: a@b" and [k for k in page.js("testLog.keys") if k[0] == "x"] == [["x", True]],
          "Alt-X reported as the letter is Alt-X, read by the program: %r" % page.field())
    page.keys(["Enter", "F10"])
    download_is_terminals(page, downloads, scratch, [[" "], [" "], ["a@b", "Enter"], ["F10"]], "a@b")
    page.close()

    # Names the browser would change: the end line names what it saves.
    for handle, expected in ((".Kid", "_Kid.app"), ("A?b*c", "A_b_c.app"), ("~Zed", "_Zed.app")):
        downloads = tempfile.mkdtemp(dir=scratch)
        page = open_page(browser, downloads, 1000, 700, 1, False)
        page.keys([" "])
        page.keys([" ", handle, "Enter", "F10"])
        got = download_is_terminals(page, downloads, scratch, [[" "], [" "], [handle, "Enter"], ["F10"]], handle)
        check(got == expected, "%s: saved as %s: %r" % (handle, expected, got))
        check("in your downloads" in page.end_line() and "Send it to the group" in page.end_line(),
              "%s: the end line says where the file is and where it goes" % handle)
        # Once the run has ended, Tab leaves the screen for the page's links.
        for kind in ("rawKeyDown", "keyUp"):
            page.call("Input.dispatchKeyEvent", {"type": kind, "key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9})
        page.settle()
        check(page.js("document.activeElement.tagName") == "A", "%s: after the end, Tab goes to a link" % handle)
        page.close()


def slow_phone(browser, scratch):
    page = open_page(browser, tempfile.mkdtemp(dir=scratch), *PHONE, True)
    page.close()
    # The throttling holds for the tab from before its navigation.
    page = Page.__new__(Page)
    page.browser = browser
    page.target, page.session = browser.attach("about:blank")
    page.call("Page.enable")
    page.call("Runtime.enable")
    page.call("Emulation.setCPUThrottlingRate", {"rate": 4})
    page.call("Emulation.setDeviceMetricsOverride", {"width": PHONE[0], "height": PHONE[1],
                                                      "deviceScaleFactor": PHONE[2], "mobile": True})
    page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    page.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.testLog = { keys: [], keyTimes: [] };
        window.addEventListener('keydown', e => testLog.keyTimes.push(performance.now()), true);"""})
    page.events_from = len(browser.events)
    page.call("Page.navigate", {"url": URL})
    ready = eventually(lambda: page.js("window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0"), 20)
    check(ready, "a slow phone: the page draws its first frame")
    figure("a phone with the CPU slowed fourfold: navigation to the first complete frame %.0f ms"
           % page.js("Module.kyxPage.stats.firstFrame"))
    page.keys([" "])
    page.settle()
    page.keys([" "])
    page.settle()
    delays = []
    for c in "Anna Svensson":
        page.key(c)
        page.settle()
        delays.append(page.js("Module.kyxPage.stats.keyFrame - testLog.keyTimes[testLog.keyTimes.length - 1]"))
    delays.sort()
    figure("a phone with the CPU slowed fourfold: key event to its frame drawn, median %.1f ms, worst %.1f ms"
           % (delays[len(delays) // 2], delays[-1]))
    # A soft keyboard's words, each committed at once: the page sends their
    # characters one after another, each once the program has read the last.
    page.key("Enter")
    tap(page, "#screen")
    page.js("document.getElementById('typing').addEventListener('input', () => { testLog.inputAt = performance.now(); },"
            " true)")
    delays = []
    for word in ("Anna", " Svensson", " of", " the", " North") * 2:
        commit(page, word)
        page.settle()
        delays.append(page.js("Module.kyxPage.stats.lastFrame - testLog.inputAt"))
    delays.sort()
    figure("a phone with the CPU slowed fourfold: a soft keyboard's word committed to its last frame, median %.1f ms, "
           "worst %.1f ms" % (delays[len(delays) // 2], delays[-1]))
    page.call("Emulation.setCPUThrottlingRate", {"rate": 1})
    page.close()


def main():
    scratch = tempfile.mkdtemp(prefix="kyx-phone-")
    browser = None
    try:
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        browser = Browser(profile, 1000, 700)
        soft_keyboards(browser, scratch)
        touch_worked_example(browser, scratch)
        leaving_asks(browser, scratch)
        keys_and_names(browser, scratch)
        viewport_table(browser, scratch)
        slow_phone(browser, scratch)
    finally:
        if browser:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

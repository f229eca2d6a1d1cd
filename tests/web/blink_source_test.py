#!/usr/bin/python3
"""The page's blink follows the program's one copy of its periods
(console/presentation.h): a file of its own, as it builds a second page.
The source tree is copied, the two phases in the header changed, and the
page built from the copy by the same build step as the real one
(build_web); in headless Chromium each page's two blink animations, the
blinking cells' and the cursor's, run at the periods of the header it was
built from.

usage: blink_source_test.py PAGE SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "devtools"))
from devtools import Browser, check, eventually, outcome  # noqa: E402

PAGE, SOURCE = sys.argv[1:3]
HEADER = os.path.join("console", "presentation.h")
# The phases of the VGA (16 and 8 frames at 70 Hz), and the changed ones.
VGA_PHASES = (228, 114)
CHANGED_PHASES = (300, 150)


def changed_page(scratch):
    """The page built from a copy of the tree whose header has the changed
    phases."""
    tree = os.path.join(scratch, "tree")
    shutil.copytree(SOURCE, tree, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if folder == SOURCE and
                                                  (n.startswith("build") and n != "build.sh" or n in (".git", "dist"))])
    path = os.path.join(tree, HEADER)
    with open(path) as f:
        header = f.read()
    header, cells = re.subn(r"(constexpr int blink_phase_ms = )[^;]+;", r"\g<1>%d;" % CHANGED_PHASES[0], header)
    header, cursor = re.subn(r"(constexpr int cursor_blink_phase_ms = )[^;]+;", r"\g<1>%d;" % CHANGED_PHASES[1],
                             header)
    if not check(cells == 1 and cursor == 1, "the header names both phases, to change them"):
        return None
    with open(path, "w") as f:
        f.write(header)
    build = subprocess.run(["bash", "-c", "source scripts/build-folders.sh && build_web"], cwd=tree,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if not check(build.returncode == 0, "the changed tree's page builds"):
        print(build.stdout[-3000:])
        return None
    return os.path.join(tree, "build-web", "index.html")


def periods(browser, page):
    """The durations of the page's blink animations, by what they show, once
    the instructions screen (whose prompt blinks) is up."""
    target, session = browser.attach("about:blank")

    def js(expression):
        answer = browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                   "awaitPromise": True}, session)
        return answer["result"].get("value")

    browser.call("Page.navigate", {"url": "file://" + os.path.abspath(page)}, session)
    eventually(lambda: js("!!(window.Module && Module.kyxPage && Module.kyxPage.stats.frames > 0)"), 20)
    for kind in ("keyDown", "keyUp"):
        browser.call("Input.dispatchKeyEvent", {"type": kind, "key": " ", "code": "Space", "text": " ",
                                                "windowsVirtualKeyCode": 32}, session)
    found = eventually(lambda: js("Object.fromEntries(document.getAnimations().map("
                                  "a => [a.effect.target.id, a.effect.getTiming().duration]))") or None, 10)
    browser.call("Target.closeTarget", {"targetId": target})
    return found or {}


def main():
    scratch = tempfile.mkdtemp(prefix="kyx-blink-")
    browser = None
    try:
        variant = changed_page(scratch)
        profile = os.path.join(scratch, "profile")
        os.mkdir(profile)
        browser = Browser(profile, 1000, 700)
        for label, page, (cells, cursor) in (("the page", PAGE, VGA_PHASES),
                                             ("the page built with changed phases", variant, CHANGED_PHASES)):
            if page is None:
                continue
            got = periods(browser, page)
            check(got == {"dark": 2 * cells, "cursor": 2 * cursor},
                  "%s: the blinking cells turn every %d ms, the cursor every %d ms: %s" % (label, cells, cursor, got))
    finally:
        if browser:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

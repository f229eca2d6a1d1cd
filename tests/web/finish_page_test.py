#!/usr/bin/python3
"""The page's last build step, web_page/finish_page.py, on a small page of
its own: which inbox addresses it takes and refuses (a table), and the
page it writes with and without one: the meta setting, the policy's
connect-src, and hashes that still match the inline script and style. A
file of its own: it needs no browser and no emscripten, only the step.

usage: finish_page_test.py FINISH_PAGE_PY
"""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "devtools"))
from devtools import check, outcome  # noqa: E402

STEP = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.dirname(STEP))
import finish_page  # noqa: E402

ACCEPTED = ["/apply", "/", "/kyx/apply", "/kyx/apply/", "/a-b_c~d.e", "/it's&co", "/x:y@z", "/a.b/c"]
REFUSED = ["", "apply", "./apply", "//evil.example/apply", "/a//b", "/../apply", "/a/../b", "/a..b", "/./a",
           "/a/.", "/\\evil.example", "/a%2e%2e", "/a?b", "/a#b", "/a b", '/a"b', "/a<b>", "/\u00e9", "/a\tb",
           "http://evil.example/apply", "/a\nb"]

PAGE = """<!doctype html>
<meta http-equiv="Content-Security-Policy" content="@CONTENT_SECURITY_POLICY@">
<meta name="kyxapp-inbox" content="@INBOX@">
<style>p { color: red; }</style>
{{{ SCRIPT }}}
"""
SCRIPT = "const a = '</script>'; console.log(a);"


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


def written(scratch, *inbox):
    """The page finish_page.py writes, run as the build runs it, and its
    exit status."""
    out = tempfile.mkdtemp(dir=scratch)
    page, script = os.path.join(scratch, "page.html"), os.path.join(scratch, "script.js")
    run = subprocess.run([sys.executable, STEP, page, script, out] + list(inbox), capture_output=True, text=True)
    path = os.path.join(out, "index.html")
    return run.returncode, run.stderr, open(path, encoding="utf-8").read() if os.path.exists(path) else None


def main():
    for address in ACCEPTED:
        check(finish_page.inbox_problem(address) is None, "%r is taken as an inbox" % address)
    for address in REFUSED:
        problem = finish_page.inbox_problem(address)
        run = subprocess.run([sys.executable, STEP, "--check-inbox", address], capture_output=True, text=True)
        check(problem and run.returncode == 1 and problem in run.stderr,
              "%r is refused, saying why: %s" % (address, run.stderr.strip()))

    scratch = tempfile.mkdtemp(prefix="kyx-finish-page-")
    try:
        with open(os.path.join(scratch, "page.html"), "w") as f:
            f.write(PAGE)
        with open(os.path.join(scratch, "script.js"), "w") as f:
            f.write(SCRIPT)
        status, _, plain = written(scratch)
        policy = re.search(r'Content-Security-Policy" content="([^"]*)"', plain).group(1)
        script = re.search(r"<script>(.*?)</script>", plain, re.S).group(1)
        check(status == 0 and policy.startswith("default-src 'none'; script-src ") and "connect-src" not in policy,
              "without an inbox: no connections allowed: %s" % policy)
        check(digest(script) in policy and digest("p { color: red; }") in policy,
              "the policy holds the inline script's and style's hashes")
        check('<meta name="kyxapp-inbox" content="">' in plain, "without an inbox the setting is empty")

        status, _, inbox = written(scratch, "--inbox=/it's&co")
        policy = re.search(r'Content-Security-Policy" content="([^"]*)"', inbox).group(1)
        check(status == 0 and policy.startswith("default-src 'none'; connect-src 'self'; script-src ")
              and policy.count("connect-src") == 1, "with an inbox: the page's own origin alone: %s" % policy)
        check('<meta name="kyxapp-inbox" content="/it&#x27;s&amp;co">' in inbox,
              "the address in the setting, escaped for its attribute")
        check(inbox.replace("default-src 'none'; connect-src 'self'; ", "default-src 'none'; ")
              .replace("/it&#x27;s&amp;co", "") == plain,
              "the same page otherwise: the script and its hash unchanged")
        check(finish_page.set_inbox(plain, "/it's&co") == inbox, "set_inbox on a built page gives the same page")

        status, error, page = written(scratch, "--inbox=//evil.example")
        check(status == 1 and "refused" in error and page is None,
              "a refused address fails the step, writing nothing: %s" % error.strip())
        try:
            finish_page.set_inbox(inbox, "/other")
            twice = True
        except ValueError:
            twice = False
        check(not twice, "a page that names an inbox already is not given another")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())

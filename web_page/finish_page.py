#!/usr/bin/python3
"""Makes the web page, one self-contained HTML file: the page's HTML with
the linked program's script (which holds the WebAssembly) inline, placed as
OUTPUT_DIR/index.html beside the font's licence. Its Content-Security-Policy
allows the page's own inline script and style by their SHA-256 hashes,
WebAssembly, and nothing else: no other script and, unless the page names
an inbox, no network request.

The inbox is the address on the page's own origin that F10 sends the
application file to (the meta element kyxapp-inbox): with one, the policy
allows connections to the page's own origin alone (connect-src 'self').
An address is accepted only as a plain absolute path on that origin.

usage: finish_page.py PAGE_HTML SCRIPT OUTPUT_DIR [--inbox=ADDRESS]
       finish_page.py --check-inbox ADDRESS         (exit 1, saying why, if refused)
       finish_page.py --set-inbox ADDRESS PAGE      (names the inbox in a finished page)
"""
import base64
import hashlib
import html
import os
import re
import shutil
import sys

FONT_LICENCE = "/usr/share/doc/ansilove/copyright"
EMPTY_INBOX = '<meta name="kyxapp-inbox" content="">'
NO_CONNECTIONS = "default-src 'none'; "


def inbox_problem(address):
    """Why address cannot be the page's inbox, or None. A path's segments of
    letters, digits and the characters a path may hold as they are: no
    scheme or host (//), no way up (..), no backslash (a slash to browsers),
    no percent escape (%2e%2e is .. again), query, fragment or quote."""
    if not address.startswith("/"):
        return "it must be an absolute path on the page's own origin, starting with /"
    if "//" in address:
        return "it must not hold // (another host)"
    if ".." in address or re.search(r"/\.(/|$)", address):
        return "it must not hold .., nor a segment that is ."
    bad = sorted({c for c in address if not re.fullmatch(r"[A-Za-z0-9/._~!$&'()*+,;=:@-]", c)})
    if bad:
        return "it holds characters a plain path does not: %s" % " ".join(
            c if c.isprintable() and c != " " else repr(c) for c in bad)
    return None


def hashes(page, element):
    found = re.findall(r"<%s\b[^>]*>(.*?)</%s>" % (element, element), page, re.S)
    return " ".join("'sha256-%s'" % base64.b64encode(hashlib.sha256(body.encode()).digest()).decode()
                    for body in found)


def finish(page, code):
    """The page with its script inline and its policy, naming no inbox."""
    # Inside a script element only "</script" would end it early.
    code = re.sub(r"</(script)", r"<\\/\1", code, flags=re.I)
    page = page.replace("{{{ SCRIPT }}}", "<script>" + code + "</script>")
    policy = (NO_CONNECTIONS + "script-src %s 'wasm-unsafe-eval'; style-src %s; "
              "base-uri 'none'; form-action 'none'" % (hashes(page, "script"), hashes(page, "style")))
    return page.replace("@CONTENT_SECURITY_POLICY@", policy).replace("@INBOX@", "")


def set_inbox(page, address):
    """A finished page that sends to address (checked first), its policy
    allowing that origin's connections; the script and its hash stay."""
    problem = inbox_problem(address)
    if problem:
        raise ValueError("the inbox address %r is refused: %s" % (address, problem))
    if page.count(EMPTY_INBOX) != 1 or page.count(NO_CONNECTIONS + "script-src") != 1:
        raise ValueError("the page has no empty kyxapp-inbox setting: it names an inbox already, or is no kyxapp page")
    page = page.replace(EMPTY_INBOX, EMPTY_INBOX[:-2] + html.escape(address, quote=True) + '">')
    return page.replace(NO_CONNECTIONS + "script-src", NO_CONNECTIONS + "connect-src 'self'; script-src")


def write(path, text):
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".part", path)


def main(arguments):
    if arguments[:1] == ["--check-inbox"] and len(arguments) == 2:
        problem = inbox_problem(arguments[1])
        if problem:
            print("the inbox address %r is refused: %s" % (arguments[1], problem), file=sys.stderr)
            return 1
        return 0
    if arguments[:1] == ["--set-inbox"] and len(arguments) == 3:
        with open(arguments[2], encoding="utf-8") as f:
            page = f.read()
        try:
            write(arguments[2], set_inbox(page, arguments[1]))
        except ValueError as error:
            print("finish_page.py: %s" % error, file=sys.stderr)
            return 1
        return 0
    if len(arguments) not in (3, 4) or (len(arguments) == 4 and not arguments[3].startswith("--inbox=")):
        print(__doc__.split("usage: ")[1], file=sys.stderr)
        return 2
    page_html, script, output_dir = arguments[:3]
    inbox = arguments[3][len("--inbox="):] if len(arguments) == 4 else ""
    with open(page_html, encoding="utf-8") as f:
        page = f.read()
    with open(script, encoding="utf-8") as f:
        page = finish(page, f.read())
    try:
        if inbox:
            page = set_inbox(page, inbox)
    except ValueError as error:
        print("finish_page.py: %s" % error, file=sys.stderr)
        return 1
    os.makedirs(output_dir, exist_ok=True)
    write(os.path.join(output_dir, "index.html"), page)
    shutil.copyfile(FONT_LICENCE, os.path.join(output_dir, "font-licence.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Makes the web page, one self-contained HTML file: the page's HTML with
the linked program's script (which holds the WebAssembly) inline, placed as
OUTPUT_DIR/index.html beside the font's licence. Its Content-Security-Policy
allows the page's own inline script and style by their SHA-256 hashes,
WebAssembly, and nothing else: no other script, no network request.

usage: finish_page.py PAGE_HTML SCRIPT OUTPUT_DIR
"""
import base64
import hashlib
import os
import re
import shutil
import sys

FONT_LICENCE = "/usr/share/doc/ansilove/copyright"


def hashes(page, element):
    found = re.findall(r"<%s\b[^>]*>(.*?)</%s>" % (element, element), page, re.S)
    return " ".join("'sha256-%s'" % base64.b64encode(hashlib.sha256(body.encode()).digest()).decode()
                    for body in found)


def main():
    page_html, script, output_dir = sys.argv[1:4]
    with open(page_html, encoding="utf-8") as f:
        page = f.read()
    with open(script, encoding="utf-8") as f:
        code = f.read()
    # Inside a script element only "</script" would end it early.
    code = re.sub(r"</(script)", r"<\\/\1", code, flags=re.I)
    page = page.replace("{{{ SCRIPT }}}", "<script>" + code + "</script>")
    policy = ("default-src 'none'; script-src %s 'wasm-unsafe-eval'; style-src %s; "
              "base-uri 'none'; form-action 'none'" % (hashes(page, "script"), hashes(page, "style")))
    page = page.replace("@CONTENT_SECURITY_POLICY@", policy)
    os.makedirs(output_dir, exist_ok=True)
    with open(os.path.join(output_dir, "index.html.part"), "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(os.path.join(output_dir, "index.html.part"), os.path.join(output_dir, "index.html"))
    shutil.copyfile(FONT_LICENCE, os.path.join(output_dir, "font-licence.txt"))


if __name__ == "__main__":
    main()

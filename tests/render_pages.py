#!/usr/bin/env python3
"""Renders the pages, pictures and all, in headless Chromium.

Each Markdown page is turned into HTML (python3-markdown), opened in
headless Chromium, and a screenshot of it is written into the folder
given, as PAGE.png, for a person to look at.  The check is that every
picture the page shows loads and has a size: a picture that is missing or
not a valid SVG fails.  Without a page named, every page with a picture is
rendered.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# After the page has loaded, the body names the pictures that did not.
CHECK = """<script>
window.addEventListener("load", function () {
  var bad = [];
  for (var i = 0; i < document.images.length; i++) {
    var image = document.images[i];
    if (!image.complete || image.naturalWidth === 0)
      bad.push(image.getAttribute("src"));
  }
  document.body.setAttribute("data-loaded", "yes");
  document.body.setAttribute("data-broken", bad.join(" "));
});
</script>"""
STYLE = """<style>
body { font-family: sans-serif; max-width: 980px; margin: 16px auto;
       line-height: 1.45; color: #1f2328; }
pre { background: #f6f8fa; padding: 8px; overflow-x: auto; }
code { font-family: monospace; }
img { max-width: 100%; border: 1px solid #d0d7de; }
table { border-collapse: collapse; } td, th { border: 1px solid #d0d7de;
       padding: 3px 6px; }
</style>"""


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return name
    sys.exit("render_pages.py: Chromium is needed (Debian: apt-get install "
             "chromium)")


def run(browser, args, profile):
    # As root Chromium needs --no-sandbox; nothing here goes to the network.
    return subprocess.run(
        [browser, "--headless", "--no-sandbox", "--disable-gpu",
         "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--no-first-run", "--hide-scrollbars",
         "--user-data-dir=" + profile] + args,
        capture_output=True, timeout=120)


def markdown_module():
    try:
        import markdown
    except ImportError:
        # Debian's python3-markdown, for a Python 3 that is not Debian's.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import markdown
        except ImportError:
            sys.exit("render_pages.py: python3-markdown is needed (Debian: "
                     "apt-get install python3-markdown)")
    return markdown


def html_of(page):
    markdown = markdown_module()
    with open(os.path.join(TOP, page), encoding="utf-8") as f:
        body = markdown.markdown(f.read(), extensions=["fenced_code",
                                                       "tables", "md_in_html"])
    base = "file://" + os.path.join(TOP, os.path.dirname(page)) + "/"
    return ('<!DOCTYPE html><html><head><meta charset="utf-8">'
            '<base href="%s">%s</head><body>%s%s</body></html>'
            % (base, STYLE, body, CHECK))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out", help="the folder for the screenshots")
    parser.add_argument("pages", nargs="*",
                        help="Markdown files, relative to the top folder")
    parser.add_argument("--height", type=int, default=3000,
                        help="the height of each screenshot in pixels")
    args = parser.parse_args()
    pages = args.pages or sorted(
        os.path.relpath(p, TOP)
        for p in glob.glob(os.path.join(TOP, "*", "*", "README.md"))
        if glob.glob(os.path.join(os.path.dirname(p), "*.svg")))
    browser = chromium()
    os.makedirs(args.out, exist_ok=True)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="render-") as work:
        for page in pages:
            name = page.replace("/", "_")[:-3]
            html = os.path.join(work, name + ".html")
            with open(html, "w", encoding="utf-8") as f:
                f.write(html_of(page))
            profile = tempfile.mkdtemp(dir=work)
            dom = run(browser, ["--virtual-time-budget=5000", "--dump-dom",
                                "file://" + html], profile).stdout.decode()
            shot = os.path.abspath(os.path.join(args.out, name + ".png"))
            run(browser, ["--window-size=1000,%d" % args.height,
                          "--screenshot=" + shot, "file://" + html],
                tempfile.mkdtemp(dir=work))
            broken = re.search(r'data-broken="([^"]*)"', dom)
            images = len(re.findall(r"<img ", dom))
            if not broken or 'data-loaded="yes"' not in dom:
                problem = "the page did not finish loading"
            elif broken.group(1):
                problem = "pictures that do not load: " + broken.group(1)
            elif not os.path.isfile(shot):
                problem = "no screenshot was written"
            else:
                problem = None
            if problem:
                failed += 1
                print("FAIL %s: %s" % (page, problem))
            else:
                print("ok   %s: %d pictures, %s" % (page, images, shot))
    print("%d rendered, %d failed" % (len(pages), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Builds the producer's manual: the chapters of docs/manual (NN-name.md, in
number order) into one HTML document with its pictures, the factory preset
table taken from revenant-render's own preset list.

    build.py --renderer REVENANT_RENDER --waveforms DIR --version V OUT_DIR

Writes OUT_DIR/index.html and OUT_DIR/pictures/. Fails, naming them, when a
picture or a link inside the document does not resolve."""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

import markdown

HERE = os.path.dirname(os.path.abspath(__file__))


def factory_presets(renderer):
    # An empty home: the table lists the factory bank, never the builder's own presets.
    with tempfile.TemporaryDirectory(prefix="revenant-manual-") as home:
        done = subprocess.run([renderer, "--list-presets", "--json"], capture_output=True, text=True,
                              env=dict(os.environ, HOME=home))
    if done.returncode != 0:
        sys.exit(f"build.py: {renderer} --list-presets --json failed: {done.stderr.strip()}")
    return [p for p in json.loads(done.stdout) if p.get("factory")]


def preset_table(presets):
    def cell(text):
        return text.replace("|", "\\|")

    out, category = [], None
    for p in presets:
        if p["category"] != category:
            category = p["category"]
            out += ["", f"### {category}", "", "| Preset | Engines | Tail type | What it is for |", "|---|---|---|---|"]
        engines = " + ".join(e for e in (p["delay"], p["reverb"]) if e != "Off") or "none"
        tail = f"Live Preverb, {p['liveTime']}" if p.get("live") else p["tailType"]
        out.append(f"| **{cell(p['name'])}** | {cell(engines)} | {cell(tail)} | {cell(p['purpose'])} |")
    return "\n".join(out) + "\n"


class Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.refs = set(), []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "img":
            self.refs.append(a.get("src", ""))
            for part in (a.get("srcset") or "").split(","):
                if part.strip():
                    self.refs.append(part.split()[0])
        if tag == "a" and "href" in a:
            self.refs.append(a["href"])


def broken_links(page, out_dir):
    links = Links()
    links.feed(page)
    broken = []
    for ref in links.refs:
        if re.match(r"^[a-z]+:", ref):
            continue  # mailto: or a web address: not ours to resolve
        path, _, anchor = ref.partition("#")
        if path and not os.path.isfile(os.path.join(out_dir, path)):
            broken.append(ref)
        elif not path and anchor not in links.ids:
            broken.append(ref)
    return broken


def with_2x(page, out_dir):
    # A picture with a twice-as-large twin shows sharp on high-density screens.
    def add(m):
        src = m.group(2)
        twin = re.sub(r"\.png$", "@2x.png", src)
        if twin != src and os.path.isfile(os.path.join(out_dir, twin)):
            return f'{m.group(1)} src="{src}" srcset="{twin} 2x"'
        return m.group(0)

    return re.sub(r'(<img[^>]*?) src="([^"]+)"', add, page)


def with_captions(page):
    # A picture on its own line is a figure; its description is shown under it.
    # A tall one ({: .side} in the text) stands beside the text that follows.
    def figure(m):
        side = ' class="side"' if 'class="side"' in m.group(1) else ""
        return f"<figure{side}>{m.group(1)}<figcaption>{m.group(2)}</figcaption></figure>"

    return re.sub(r'<p>(<img alt="([^"]*)"[^>]*>)</p>', figure, page)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--renderer", required=True)
    ap.add_argument("--waveforms", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("out")
    args = ap.parse_args()

    chapters = sorted(f for f in os.listdir(HERE) if re.match(r"^\d\d-.*\.md$", f))
    text = "\n\n".join(open(os.path.join(HERE, f), encoding="utf-8").read() for f in chapters)
    text = text.replace("{{version}}", args.version)
    text = text.replace("{{factory-presets}}", preset_table(factory_presets(args.renderer)))

    md = markdown.Markdown(extensions=["tables", "toc", "attr_list", "fenced_code", "sane_lists", "def_list"],
                           extension_configs={"toc": {"toc_depth": "2-2"}})
    body = md.convert(text)
    template = open(os.path.join(HERE, "template.html"), encoding="utf-8").read()
    css = open(os.path.join(HERE, "manual.css"), encoding="utf-8").read()
    page = (template.replace("{{css}}", css).replace("{{toc}}", md.toc).replace("{{body}}", body)
            .replace("{{version}}", html.escape(args.version)))

    out = os.path.abspath(args.out)
    pictures = os.path.join(out, "pictures")
    shutil.rmtree(pictures, ignore_errors=True)
    os.makedirs(pictures)
    for folder in (os.path.join(HERE, "pictures"), args.waveforms):
        for f in sorted(os.listdir(folder)):
            if f.endswith(".png"):
                shutil.copyfile(os.path.join(folder, f), os.path.join(pictures, f))
    page = with_captions(with_2x(page, out))
    # Only what the document shows is installed.
    links = Links()
    links.feed(page)
    shown = {os.path.normpath(r) for r in links.refs}
    for f in os.listdir(pictures):
        if os.path.join("pictures", f) not in shown:
            os.remove(os.path.join(pictures, f))

    broken = broken_links(page, out)
    if broken:
        sys.exit("build.py: the manual links to what is not there: " + ", ".join(sorted(set(broken))))
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    print(os.path.join(out, "index.html"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the Debian changelog of the package from CHANGELOG.md.

CHANGELOG.md holds one "## X.Y.Z (YYYY-MM-DD)" heading per release, newest first, each followed
by "- " items (an item may go on over indented lines). Usage: changelog.py CHANGELOG.md VERSION
"""
import datetime
import re
import sys
import textwrap

MAINTAINER = "Quarrick <support@quarrick.audio>"


def releases(text):
    current = None
    for line in text.splitlines():
        heading = re.match(r"^## (\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)\s*$", line)
        if heading:
            current = {"version": heading.group(1), "date": heading.group(2), "items": []}
            yield current
        elif current is not None and line.startswith("- "):
            current["items"].append(line[2:].strip())
        elif current is not None and line.startswith("  ") and current["items"]:
            current["items"][-1] += " " + line.strip()
        elif line.startswith("## "):
            current = None


def main():
    path, version = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        found = list(releases(f.read()))
    if not found or found[0]["version"] != version:
        sys.exit(f"changelog.py: the newest release in {path} is not {version}")
    out = []
    for release in found:
        day = datetime.datetime.strptime(release["date"], "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        out.append(f"quarrick-space ({release['version']}) unstable; urgency=medium\n\n")
        for item in release["items"]:
            item = re.sub(r"`([^`]*)`", r"\1", item)
            out.append(textwrap.fill(item, width=78, initial_indent="  * ", subsequent_indent="    ",
                                     break_on_hyphens=False, break_long_words=False) + "\n")
        out.append(f"\n -- {MAINTAINER}  {day.strftime('%a, %d %b %Y')} 12:00:00 +0000\n\n")
    sys.stdout.write("".join(out).rstrip("\n") + "\n")


main()

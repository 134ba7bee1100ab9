#!/usr/bin/env python3
"""The web page of scores as a visitor sees it: the real gax writes it, headless
Chromium renders it, and the test reads what is shown from the rendered document and
from screenshots of a phone's and a desktop's window.

Usage: html_bulletin_test.py GAX CHROMIUM FIXTURE-SCORE-FILE
"""

import html.parser
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import html5lib

# The ANSI bulletin's colours, which the page keeps.
TITLE_YELLOW = (0xFF, 0xFF, 0x55)
NAME_GREEN = (0x55, 0xFF, 0x55)
RULE_CYAN = (0x00, 0xAA, 0xAA)
BLACK = (0, 0, 0)
PHONE = (360, 780)
DESKTOP = (1280, 800)
# A title that would run, were it not shown as text.
HOSTILE_TITLE = "Pit <script>document.title='ran'</script> & \"Scores\""
CHROMIUM_SECONDS = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run_gax(gax, directory, *arguments):
    return subprocess.run([gax, *arguments], cwd=directory, capture_output=True, timeout=30,
                          check=True).stdout


def chromium(browser, profile, *arguments):
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--no-first-run", "--user-data-dir=" + profile, *arguments]
    return subprocess.run(command, capture_output=True, timeout=CHROMIUM_SECONDS, check=True).stdout


class ShownPage(html.parser.HTMLParser):
    """The rendered document's headings, table rows and script elements."""

    def __init__(self):
        super().__init__()
        self.headings, self.rows, self.scripts, self.title = [], [], 0, ""
        self._cell, self._row, self._heading, self._in_title = None, None, None, False

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.scripts += 1
        elif tag == "title":
            self._in_title = True
        elif tag in ("h1", "h2"):
            self._heading = ""
        elif tag == "tr":
            self._row = []
        elif tag == "td" and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        elif tag in ("h1", "h2") and self._heading is not None:
            self.headings.append(self._heading)
            self._heading = None
        elif tag == "td" and self._cell is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "tr" and self._row:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._heading is not None:
            self._heading += data
        if self._cell is not None:
            self._cell += data


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    position, chunks, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "an unexpected PNG layout"
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(chunks)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + nearest) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def screenshot(browser, profile, page, size, path):
    chromium(browser, profile, "--screenshot=" + path, "--window-size=%d,%d" % size,
             "file://" + page)
    with open(path, "rb") as shot:
        return png_pixels(shot.read())


def widest_rule(rows):
    """The first and last column of the longest run of the rules' cyan on one row."""
    best = (0, -1)
    for row in rows:
        xs = [x for x, pixel in enumerate(row) if pixel == RULE_CYAN]
        if xs and xs[-1] - xs[0] > best[1] - best[0] and len(xs) > (xs[-1] - xs[0]) * 0.9:
            best = (xs[0], xs[-1])
    return best


def check_looks(browser, profile, page, directory):
    for name, size in (("phone", PHONE), ("desktop", DESKTOP)):
        width, _, rows = screenshot(browser, profile, page, size,
                                    os.path.join(directory, name + ".png"))
        colours = {pixel for row in rows for pixel in row}
        for colour, what in ((TITLE_YELLOW, "the title's yellow"), (NAME_GREEN, "the names' green"),
                             (RULE_CYAN, "the rules' cyan")):
            check(colour in colours, "%s: %s is not on the screen" % (name, what))
        corners = [rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1]]
        check(all(pixel == BLACK for pixel in corners), "%s: the page is not on black" % name)
        first, last = widest_rule(rows)
        # The table fits the window: its rule ends inside it, with a margin either side.
        check(first > 0 and last < width - 1, "%s: the table does not fit (%d..%d of %d)"
              % (name, first, last, width))
        check(last - first > width * 0.5 or width > 1000,
              "%s: the table takes %d of %d columns" % (name, last - first, width))


def main():
    gax, browser, score_file = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="gax-browser-") as directory:
        with open(score_file, "rb") as source, \
                open(os.path.join(directory, "gaxscore.dat"), "wb") as copy:
            copy.write(source.read())
        run_gax(gax, directory, "--bulletin=html", "--output=page.html", "--title=" + HOSTILE_TITLE)
        page = os.path.join(directory, "page.html")
        with open(page, "rb") as written:
            source = written.read()
        # Valid HTML5: the standard parser finds no error in it.
        parser = html5lib.HTMLParser(strict=True)
        try:
            parser.parse(source)
        except html5lib.html5parser.ParseError as error:
            failures.append("not valid HTML: %s" % error)
        check(source.decode("utf-8") is not None, "not UTF-8")

        records = json.loads(run_gax(gax, directory, "--bulletin=json"))["records"]
        profile = os.path.join(directory, "profile")
        shown = ShownPage()
        shown.feed(chromium(browser, profile, "--dump-dom", "file://" + page).decode("utf-8"))

        check(shown.scripts == 0, "the rendered page holds %d script elements" % shown.scripts)
        check(shown.title == HOSTILE_TITLE, "the window's title reads %r" % shown.title)
        check(shown.headings[:1] == [HOSTILE_TITLE], "the heading reads %r" % shown.headings[:1])
        expected = [[str(r["rank"]) + ".", r["name"], str(r["userNumber"]), str(r["highScore"]),
                     str(r["games"])] for r in sorted(records, key=lambda r: r["rank"])]
        check(shown.rows == expected, "the rows shown differ from the scores:\n%s\n%s"
              % (shown.rows, expected))
        names = [row[1] for row in shown.rows]
        for name in ("\u00c5ke \u00d6stberg", "\u2591\u2592\u2593 Shade \u2588"):
            check(name in names, "%r is not shown as its Unicode characters" % name)

        check_looks(browser, profile, page, directory)
    for failure in failures:
        print("FAILED: " + failure)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

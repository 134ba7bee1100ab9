#!/usr/bin/env python3
"""How long the sysop page lasts when nobody answers, timed on the real binary.

The caller is on standard input and output (gax -QBBS -STDIO NODE_DIR) under a pty, so
there is no local keyboard to answer from. The caller presses H at the menu; the page
runs from "Paging SYSOP..." to "Sorry, SYSOP Not Available.", and after a key the menu
comes back. The reference, measured in the same run, is a bare loop that sleeps until
each of as many 6 ms deadlines as the page has steps.

Usage: bench/page_duration.py BUILD_DIR/gax [RUNS]
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

DORINFO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                       "dropfiles", "enigma", "DORINFO1.DEF")
MENU_PROMPT = b"Select ["
PAGE_START = b"Paging SYSOP..."
PAGE_END = b"Sorry, SYSOP Not Available."
PAGE_STEPS = 5001
STEP_SECONDS = 0.006
NOMINAL_SECONDS = PAGE_STEPS * STEP_SECONDS
DEADLINE_SECONDS = 90


class Caller:
    def __init__(self, master):
        self.master = master
        self.seen = b""

    def wait_for(self, text, after=0):
        """The monotonic time at which `text` arrived after offset `after` of what was seen."""
        deadline = time.monotonic() + DEADLINE_SECONDS
        while self.seen.find(text, after) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no {text!r}: {self.seen[-200:]!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.seen += os.read(self.master, 65536)
        return time.monotonic(), self.seen.find(text, after) + len(text)


def bare_page_loop():
    """As many sleeps until a 6 ms deadline as the page has steps: the reference."""
    start = time.monotonic()
    deadline = start
    for _ in range(PAGE_STEPS):
        deadline += STEP_SECONDS
        left = deadline - time.monotonic()
        if left > 0:
            time.sleep(left)
    return time.monotonic() - start


def one_run(gax):
    home = tempfile.mkdtemp(prefix="gax-page-")
    os.makedirs(os.path.join(home, "node1"))
    shutil.copy(DORINFO, os.path.join(home, "node1", "DORINFO1.DEF"))
    master, slave = pty.openpty()
    tty.setraw(master)
    process = subprocess.Popen([gax, "-QBBS", "-STDIO", os.path.join(home, "node1")],
                               stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, cwd=home,
                               start_new_session=True)
    os.close(slave)
    caller = Caller(master)
    try:
        _, offset = caller.wait_for(MENU_PROMPT)
        pressed = time.monotonic()
        os.write(master, b"h")
        started, offset = caller.wait_for(PAGE_START, offset)
        ended, offset = caller.wait_for(PAGE_END, offset)
        os.write(master, b" ")
        back, _ = caller.wait_for(MENU_PROMPT, offset)
        return ended - started, back - pressed
    finally:
        process.kill()
        process.wait()
        os.close(master)
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    gax = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    print(f"page of {PAGE_STEPS} steps, nominal {NOMINAL_SECONDS:.3f} s")
    print(f"{'run':<5}{'page s':>9}{'H to menu s':>13}{'bare loop s':>13}{'ratio':>8}")
    for run in range(runs):
        page, whole = one_run(gax)
        reference = bare_page_loop()
        print(f"{run + 1:<5}{page:>9.3f}{whole:>13.3f}{reference:>13.3f}"
              f"{page / reference:>8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

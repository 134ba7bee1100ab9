#!/usr/bin/env python3
"""Write calls to the caller's line, counted from /proc/PID/io (syscw) of the real binary.

The caller is on standard input and output (gax -QBBS -STDIO NODE_DIR, with a
DORINFO1.DEF saying COM1) under a pty, as a board on Linux runs a native door. Three
steps are counted: a menu redraw (a key that selects nothing), the game screen (C at
the menu) and one move with its animation and the computer's reply. Each step ends when
the program has sent nothing for a while. The reference is the same bytes written by
`cat` to a pty, counted the same way in the same run.

Usage: bench/line_writes.py BUILD_DIR/gax [RUNS]
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

# A remote caller on COM1, as a board writes the file.
DORINFO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                       "dropfiles", "enigma", "DORINFO1.DEF")
MENU_PROMPT = re.compile(rb"Select \[\d+ mins\]: ")
MOVE_PROMPT = b"Your Move? ["
QUIET_SECONDS = 1.5  # longer than the one-second pause after a form feed
DEADLINE_SECONDS = 30


def syscw(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    raise RuntimeError("no syscw")


class Caller:
    """The caller's end of the pty: what the program sent, and the keys typed."""

    def __init__(self, master):
        self.master = master
        self.seen = b""

    def read_until_quiet(self):
        start = len(self.seen)
        deadline = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], QUIET_SECONDS)
            if not ready:
                break
            try:
                self.seen += os.read(self.master, 65536)
            except OSError:
                break
        return self.seen[start:]

    def type(self, keys):
        os.write(self.master, keys)


def start_door(gax, home):
    master, slave = pty.openpty()
    tty.setraw(master)
    process = subprocess.Popen([gax, "-QBBS", "-STDIO", os.path.join(home, "node1")],
                               stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, cwd=home,
                               start_new_session=True)
    os.close(slave)
    return process, Caller(master)


def count_step(process, caller, *key_groups):
    """Each group of keys is typed once the program has fallen quiet after the last."""
    before = syscw(process.pid)
    sent = b""
    for keys in key_groups:
        caller.type(keys)
        sent += caller.read_until_quiet()
    return syscw(process.pid) - before, sent


# The caller's pieces start on A1 and G7: a copy to the next square is always legal.
# The squares are typed one at a time, as a caller reads the prompt before the next.
FIRST_MOVE = (b"A1", b"B2")


def cat_writes(data):
    """syscw of `cat` writing `data` to a pty: the reference."""
    master, slave = pty.openpty()
    with tempfile.NamedTemporaryFile() as source:
        source.write(data)
        source.flush()
        process = subprocess.Popen(["cat", source.name], stdout=slave)
        received = b""
        while len(received) < len(data):
            ready, _, _ = select.select([master], [], [], 5)
            if not ready:
                break
            received += os.read(master, 65536)
        # /proc/PID/io is gone once the process is reaped: read it while it is a zombie.
        while True:
            try:
                with open(f"/proc/{process.pid}/stat") as stat:
                    if stat.read().split(") ")[1].startswith("Z"):
                        break
            except FileNotFoundError:
                break
            time.sleep(0.005)
        writes = syscw(process.pid)
        process.wait()
    os.close(master)
    os.close(slave)
    return writes


def one_run(gax):
    home = tempfile.mkdtemp(prefix="gax-line-writes-")
    os.makedirs(os.path.join(home, "node1"))
    shutil.copy(DORINFO, os.path.join(home, "node1", "DORINFO1.DEF"))
    process, caller = start_door(gax, home)
    try:
        caller.read_until_quiet()
        if not MENU_PROMPT.search(caller.seen):
            raise RuntimeError("no menu: " + repr(caller.seen[-200:]))
        results = {}
        results["menu redraw"] = count_step(process, caller, b"x")
        results["game screen"] = count_step(process, caller, b"c")
        if MOVE_PROMPT not in results["game screen"][1]:
            raise RuntimeError("no move prompt")
        results["move, animation, reply"] = count_step(process, caller, *FIRST_MOVE)
        return results
    finally:
        process.kill()
        process.wait()
        os.close(caller.master)
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    gax = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    limits = {"menu redraw": 4, "game screen": 6, "move, animation, reply": 10}
    table = {name: [] for name in limits}
    for _ in range(runs):
        for name, (writes, sent) in one_run(gax).items():
            table[name].append((writes, len(sent), cat_writes(sent)))
    print(f"{'step':<24}{'bytes':>7}{'gax writes':>12}{'cat writes':>12}{'ratio':>8}"
          f"{'at most':>9}")
    for name, rows in table.items():
        for writes, length, reference in rows:
            ratio = writes / reference if reference else float("inf")
            print(f"{name:<24}{length:>7}{writes:>12}{reference:>12}{ratio:>8.1f}"
                  f"{limits[name]:>9}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

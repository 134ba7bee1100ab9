#!/usr/bin/env python3
"""System calls per screen of the real binary, counted from outside with strace.

The caller is on standard input and output (gax -QBBS -STDIO NODE_DIR) under a pty, as in
line_writes.py. gax runs under `strace -f -o LOG`; each step (a menu redraw, the game
screen, one move with the computer's reply) counts the system calls that strace logged
from the key typed until the program fell quiet. Given a second binary, both are run in
turns in the same run, so that the figures stand beside a same-run reference.

Usage: bench/syscalls_per_screen.py GAX [REFERENCE_GAX] [RUNS]
"""
import collections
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

DORINFO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                       "dropfiles", "enigma", "DORINFO1.DEF")
MENU_PROMPT = re.compile(rb"Select \[\d+ mins\]: ")
MOVE_PROMPT = b"Your Move? ["
QUIET_SECONDS = 1.5
DEADLINE_SECONDS = 30
FIRST_MOVE = (b"A1", b"B2")
SYSCALL = re.compile(r"^(?:\[pid\s+\d+\]\s+)?(?:\d+\s+)?([a-z_0-9]+)\(")


class Trace:
    """The strace log: the system calls completed so far."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path, errors="replace") as log:
            return log.read().splitlines()


def read_until_quiet(master):
    seen = b""
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], QUIET_SECONDS)
        if not ready:
            break
        try:
            seen += os.read(master, 65536)
        except OSError:
            break
    return seen


def count_step(trace, master, *key_groups):
    # A call still in progress (the sleep the key ends) is completed and logged within
    # the step, so it is counted there.
    before = len(trace.lines())
    sent = b""
    for keys in key_groups:
        os.write(master, keys)
        sent += read_until_quiet(master)
    calls = trace.lines()[before:]
    names = collections.Counter()
    for line in calls:
        match = SYSCALL.match(line)
        if match:
            names[match.group(1)] += 1
    return sum(names.values()), names, sent


def one_run(gax):
    home = tempfile.mkdtemp(prefix="gax-syscalls-")
    os.makedirs(os.path.join(home, "node1"))
    shutil.copy(DORINFO, os.path.join(home, "node1", "DORINFO1.DEF"))
    log = os.path.join(home, "strace.log")
    master, slave = pty.openpty()
    tty.setraw(master)
    process = subprocess.Popen(["strace", "-f", "-qq", "-o", log, gax, "-QBBS", "-STDIO",
                                os.path.join(home, "node1")],
                               stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, cwd=home,
                               start_new_session=True)
    os.close(slave)
    trace = Trace(log)
    try:
        seen = read_until_quiet(master)
        if not MENU_PROMPT.search(seen):
            raise RuntimeError("no menu: " + repr(seen[-200:]))
        results = {}
        results["menu redraw"] = count_step(trace, master, b"x")
        results["game screen"] = count_step(trace, master, b"c")
        if MOVE_PROMPT not in results["game screen"][2]:
            raise RuntimeError("no move prompt")
        results["move and reply"] = count_step(trace, master, *FIRST_MOVE)
        return results
    finally:
        process.kill()
        process.wait()
        os.close(master)
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binaries = [os.path.abspath(sys.argv[1])]
    runs = 3
    for argument in sys.argv[2:]:
        if argument.isdigit():
            runs = int(argument)
        else:
            binaries.append(os.path.abspath(argument))
    goals = {"menu redraw": 10, "game screen": 12, "move and reply": 12}
    print(f"{'binary':<32}{'step':<18}{'bytes':>7}{'calls':>7}{'goal':>6}  by name")
    for _ in range(runs):
        for gax in binaries:
            for step, (calls, names, sent) in one_run(gax).items():
                detail = " ".join(f"{n}={c}" for n, c in names.most_common())
                print(f"{gax[-31:]:<32}{step:<18}{len(sent):>7}{calls:>7}{goals[step]:>6}  "
                      f"{detail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""System calls per screen of the real binary, counted from outside with strace.

gax runs under `strace -f -o LOG` with the caller on each kind of line a board gives:

  stdio         -STDIO, the caller's pty on standard input and output, no console
  stdio-socket  -STDIO, a Unix-domain socket on standard input and output, no console
  pty           the caller on a pty named by GAX_COM1, the sysop's console on the program's pty
  tcp-fd        a TCP connection handed over as GAX_COM1=fd:N, with the console
  door32        a TCP connection at the handle that DOOR32.SYS names, with the console

Each step (a menu redraw, the game screen, one move with the computer's reply) counts
the system calls that strace logged from the key typed until the program fell quiet.
Given a second binary, both are run in turns in the same run, so that the figures stand
beside a same-run reference.

Usage: bench/syscalls_per_screen.py GAX [REFERENCE_GAX] [RUNS] [KIND...]
"""
import collections
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                        "dropfiles")
DORINFO = os.path.join(FIXTURES, "enigma", "DORINFO1.DEF")
DOOR32 = os.path.join(FIXTURES, "door32-stdio", "door32.sys")
MENU_PROMPT = re.compile(rb"Select \[\d+ mins\]: ")
MOVE_PROMPT = b"Your Move? ["
QUIET_SECONDS = 1.5
DEADLINE_SECONDS = 30
FIRST_MOVE = (b"A1", b"B2")
SYSCALL = re.compile(r"^(?:\[pid\s+\d+\]\s+)?(?:\d+\s+)?([a-z_0-9]+)\(")
# Where the socket is in the door for `door32` (DOOR32.SYS line 2) and for `tcp-fd`.
HANDED_OVER = 7
KINDS = ("stdio", "stdio-socket", "pty", "tcp-fd", "door32")
GOAL = 8


class Trace:
    """The strace log: the system calls completed so far."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path, errors="replace") as log:
            return log.read().splitlines()


class Caller:
    """The caller's end of the line and, with a console, the sysop's terminal, both read
    until the program falls quiet."""

    def __init__(self, caller, sysop=None):
        self.caller = caller
        self.sysop = sysop

    def type(self, keys):
        os.write(self.caller, keys)

    def read_until_quiet(self):
        seen = b""
        watched = [self.caller] + ([self.sysop] if self.sysop is not None else [])
        deadline = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select(watched, [], [], QUIET_SECONDS)
            if not ready:
                break
            for end in ready:
                try:
                    got = os.read(end, 65536)
                except OSError:
                    got = b""
                if not got:
                    return seen
                if end == self.caller:
                    seen += got
        return seen


def tcp_pair():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.create_connection(listener.getsockname())
    board, _ = listener.accept()
    listener.close()
    return caller, board


def start(gax, kind, home, log):
    """The program under strace on a line of `kind`; gives the process, the caller and
    what to close afterwards."""
    node = os.path.join(home, "node1")
    os.makedirs(node)
    strace = ["strace", "-f", "-qq", "-o", log]
    environment = dict(os.environ)
    keep = []
    handed = None
    if kind in ("stdio", "stdio-socket"):
        shutil.copy(DORINFO, os.path.join(node, "DORINFO1.DEF"))
        if kind == "stdio":
            master, slave = pty.openpty()
            tty.setraw(master)
            caller, line = master, slave
        else:
            near, far = socket.socketpair()
            keep += [near, far]
            caller, line = near.fileno(), far.fileno()
        process = subprocess.Popen(strace + [gax, "-QBBS", "-STDIO", node], stdin=line,
                                   stdout=line, stderr=subprocess.DEVNULL, cwd=home,
                                   start_new_session=True)
        if kind == "stdio":
            os.close(line)
        else:
            far.close()
        return process, Caller(caller), keep
    sysop_master, sysop_slave = pty.openpty()
    tty.setraw(sysop_master)
    arguments = [gax, "-QBBS", node]
    if kind == "pty":
        shutil.copy(DORINFO, os.path.join(node, "DORINFO1.DEF"))
        line_master, line_slave = pty.openpty()
        tty.setraw(line_master)
        environment["GAX_COM1"] = os.ttyname(line_slave)
        # Held open here too: until the program opens it, its master would read EIO.
        keep.append(line_slave)
        caller = line_master
    else:
        caller_socket, board = tcp_pair()
        keep += [caller_socket, board]
        caller = caller_socket.fileno()
        handed = board.fileno()
        if kind == "tcp-fd":
            shutil.copy(DORINFO, os.path.join(node, "DORINFO1.DEF"))
            environment["GAX_COM1"] = f"fd:{HANDED_OVER}"
        else:
            with open(DOOR32, "rb") as fixture:
                lines = fixture.read().split(b"\n")
            lines[1] = str(HANDED_OVER).encode()
            with open(os.path.join(node, "door32.sys"), "wb") as dropfile:
                dropfile.write(b"\n".join(lines))
            arguments = [gax, "-door32", node]

    def hand_over():
        os.setsid()
        if handed is not None:
            os.dup2(handed, HANDED_OVER)
        # The sysop's pty is the controlling terminal, as under a board's console.
        os.close(os.open(os.ttyname(0), os.O_RDWR))

    process = subprocess.Popen(strace + arguments, stdin=sysop_slave, stdout=sysop_slave,
                               stderr=sysop_slave, cwd=home, env=environment,
                               preexec_fn=hand_over, pass_fds=[handed] if handed else [])
    os.close(sysop_slave)
    keep.append(sysop_master)
    return process, Caller(caller, sysop_master), keep


def count_step(trace, caller, *key_groups):
    # A call still in progress (the sleep the key ends) is completed and logged within
    # the step, so it is counted there.
    before = len(trace.lines())
    sent = b""
    for keys in key_groups:
        caller.type(keys)
        sent += caller.read_until_quiet()
    calls = trace.lines()[before:]
    names = collections.Counter()
    for line in calls:
        match = SYSCALL.match(line)
        if match:
            names[match.group(1)] += 1
    return sum(names.values()), names, sent


def one_run(gax, kind):
    home = tempfile.mkdtemp(prefix="gax-syscalls-")
    log = os.path.join(home, "strace.log")
    process, caller, keep = start(gax, kind, home, log)
    trace = Trace(log)
    try:
        seen = caller.read_until_quiet()
        if not MENU_PROMPT.search(seen):
            raise RuntimeError(f"{kind}: no menu: " + repr(seen[-200:]))
        results = {}
        results["menu redraw"] = count_step(trace, caller, b"x")
        results["game screen"] = count_step(trace, caller, b"c")
        if MOVE_PROMPT not in results["game screen"][2]:
            raise RuntimeError(f"{kind}: no move prompt")
        results["move and reply"] = count_step(trace, caller, *FIRST_MOVE)
        return results
    finally:
        # strace leads the session: gax, its tracee, goes with it.
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        for end in keep:
            if isinstance(end, int):
                os.close(end)
            else:
                end.close()
        if isinstance(caller.caller, int) and kind in ("stdio", "pty"):
            os.close(caller.caller)
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binaries = [os.path.abspath(sys.argv[1])]
    runs = 3
    kinds = []
    for argument in sys.argv[2:]:
        if argument.isdigit():
            runs = int(argument)
        elif argument in KINDS:
            kinds.append(argument)
        else:
            binaries.append(os.path.abspath(argument))
    kinds = kinds or list(KINDS)
    print(f"{'binary':<28}{'line':<14}{'step':<16}{'bytes':>7}{'calls':>7}{'goal':>6}  by name")
    for _ in range(runs):
        for kind in kinds:
            for gax in binaries:
                for step, (calls, names, sent) in one_run(gax, kind).items():
                    detail = " ".join(f"{n}={c}" for n, c in names.most_common())
                    print(f"{gax[-27:]:<28}{kind:<14}{step:<16}{len(sent):>7}{calls:>7}"
                          f"{GOAL:>6}  {detail}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Start-up latency and peak memory of the real binary, under a pseudo-terminal.

Start-up: from the fork to the first byte of the menu, with a key typed at once so that
the start-up's one-second wait ends early; the reference is the same harness starting
/bin/true, measured in the same run. Memory: the peak resident size (ru_maxrss) of a
whole local session: the menu, a game against the computer quit at its first prompt,
the press-any-key prompt and the menu again; the reference is /bin/sleep's.

Usage: bench/startup_and_memory.py BUILD_DIR/gax [RUNS]
"""
import os
import pty
import select
import shutil
import statistics
import sys
import tempfile
import time

MENU_START = b"\x1b[0m\x1b[44m\x1b[37m\x1b[44;37m"


def spawn(argv, cwd):
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(argv[0], argv)
    return pid, master


class Output:
    """What a child wrote to the pty; markers are looked for past the last one found."""

    def __init__(self, master):
        self.master = master
        self.seen = b""
        self.searched = 0

    def wait_for(self, marker, deadline):
        while True:
            found = self.seen.find(marker, self.searched)
            if found >= 0:
                self.searched = found + len(marker)
                return
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(marker)
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError:
                    raise TimeoutError(marker)


def time_to_menu(gax, home):
    start = time.monotonic()
    pid, master = spawn([gax], home)
    output = Output(master)
    os.write(master, b"x")  # ends the start-up's one-second wait
    output.wait_for(MENU_START, start + 20)
    elapsed = time.monotonic() - start
    # A key typed while the menu is still going out is taken by the pause check.
    output.wait_for(b"Select [", start + 20)
    os.write(master, b"q")
    output.wait_for(b"Returning to", start + 20)
    os.waitpid(pid, 0)
    os.close(master)
    return elapsed


def time_to_exit_of_true(home):
    start = time.monotonic()
    pid, master = spawn(["/bin/true"], home)
    os.waitpid(pid, 0)
    elapsed = time.monotonic() - start
    os.close(master)
    return elapsed


def peak_memory_of_session(gax, home):
    pid, master = spawn([gax], home)
    output = Output(master)
    deadline = time.monotonic() + 60
    for keys, marker in ((b"x", b"Select ["), (b"c", b"(FROM):"), (b"q", b"<Press Any KEY> "),
                         (b" ", b"Select [")):
        os.write(master, keys)
        output.wait_for(marker, deadline)
    peak = high_water_mark(pid)
    os.write(master, b"q")
    output.wait_for(b"Returning to", deadline)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return peak, status


def high_water_mark(pid):
    """The peak resident size since exec, in KiB (a forked child's own rusage would
    count the harness's image from before the exec)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def main():
    gax = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    home = tempfile.mkdtemp()
    ins = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "play", "GAX.INS")
    shutil.copy(ins, home)
    menu = [time_to_menu(gax, home) for _ in range(runs)]
    true = [time_to_exit_of_true(home) for _ in range(runs)]
    print(f"start to first byte of the menu: median {statistics.median(menu) * 1000:.2f} ms"
          f" over {runs} runs")
    print(f"reference, /bin/true under the same harness: median"
          f" {statistics.median(true) * 1000:.2f} ms;"
          f" ratio {statistics.median(menu) / statistics.median(true):.2f}")
    rss, status = peak_memory_of_session(gax, home)
    pid, master = spawn(["/bin/sleep", "1"], home)
    time.sleep(0.3)
    sleep_rss = high_water_mark(pid)
    os.waitpid(pid, 0)
    os.close(master)
    print(f"peak resident size of a whole session (menu, game, menu): {rss} KiB"
          f" (exit status {status >> 8}); /bin/sleep: {sleep_rss} KiB;"
          f" ratio {rss / sleep_rss:.1f}")
    shutil.rmtree(home)


if __name__ == "__main__":
    main()

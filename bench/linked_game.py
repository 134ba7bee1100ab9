#!/usr/bin/env python3
"""Two linked nodes of the real binary, each with its caller on a pty (-STDIO -LINK).

Move latency: a whole game of random legal moves; for each move, the time from the
mover's last key to the other node's caller receiving "NAME Moves"; the median over the
game. Reference, same run: a key echoed on one node (the time from the row letter typed
at a move prompt to its echo on the same line). Wake-ups: both nodes waiting (one at
its move prompt, the other on "Waiting for..."), counted from the context switches in
/proc/PID/status over a few seconds.

Usage: bench/linked_game.py BUILD_DIR/gax [IDLE_SECONDS]
"""
import os
import pty
import random
import select
import statistics
import sys
import tempfile
import time

DROP = ("2\n-1\n38400\nBench BBS\n{node}\nBench Caller\n{name}\n50\n60\n1\n{node}\n")


def spawn(gax, cwd, node_dir):
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(gax, [gax, "-DOOR32", "-STDIO", "-LINK", node_dir])
    return pid, master


class Node:
    def __init__(self, gax, cwd, name, number):
        node_dir = os.path.join(cwd, "node%d" % number)
        os.mkdir(node_dir)
        with open(os.path.join(node_dir, "door32.sys"), "w") as drop:
            drop.write(DROP.format(node=number, name=name))
        self.name = name
        self.pid, self.master = spawn(gax, cwd, node_dir)
        self.seen = b""
        self.searched = 0

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.seen += os.read(self.master, 65536)
            except OSError:
                pass
        return bool(ready)

    def wait_for(self, marker, others=(), deadline=30.0):
        end = time.monotonic() + deadline
        while True:
            found = self.seen.find(marker, self.searched)
            if found >= 0:
                self.searched = found + len(marker)
                return time.monotonic()
            if time.monotonic() > end:
                raise TimeoutError(marker)
            for other in others:
                other.pump(0)
            self.pump(0.05)

    def type(self, keys):
        os.write(self.master, keys)

    def switches(self):
        total = 0
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if "ctxt_switches" in line:
                    total += int(line.split()[1])
        return total


class Board:
    """The rules as the door applies them: copy or jump, neighbours convert."""

    def __init__(self):
        self.cells = {(r, c): 0 for r in range(1, 8) for c in range(1, 8)}
        self.cells[(1, 1)] = self.cells[(7, 7)] = 1
        self.cells[(1, 7)] = self.cells[(7, 1)] = 2

    def moves(self, side):
        found = []
        for (r, c), held in self.cells.items():
            if held != side:
                continue
            for tr in range(r - 2, r + 3):
                for tc in range(c - 2, c + 3):
                    if self.cells.get((tr, tc)) == 0:
                        found.append(((r, c), (tr, tc)))
        return found

    def play(self, move, side):
        (r, c), (tr, tc) = move
        if max(abs(tr - r), abs(tc - c)) == 2:
            self.cells[(r, c)] = 0
        self.cells[(tr, tc)] = side
        for nr in range(tr - 1, tr + 2):
            for nc in range(tc - 1, tc + 2):
                if self.cells.get((nr, nc)) == 3 - side:
                    self.cells[(nr, nc)] = side

    def over(self):
        counts = [sum(1 for v in self.cells.values() if v == s) for s in (0, 1, 2)]
        return counts[0] == 0 or counts[1] == 0 or counts[2] == 0


def keys_of(move):
    (r, c), (tr, tc) = move
    return bytes([64 + r, 48 + c, 64 + tr, 48 + tc])


def main():
    gax = os.path.abspath(sys.argv[1])
    idle_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    with tempfile.TemporaryDirectory() as door:
        bob = Node(gax, door, "BOB", 2)
        bob.wait_for(b"mins]: ")
        alice = Node(gax, door, "ALICE", 1)
        alice.wait_for(b"mins]: ", [bob])
        alice.type(b"p")
        alice.wait_for(b"1. BOB", [bob])
        alice.type(b"1")
        bob.wait_for(b"(Y/N)? ", [alice])
        bob.type(b"y")
        alice.wait_for(b"(FROM):", [bob])

        # Both nodes wait: ALICE at her prompt, BOB on "Waiting for ALICE...".
        bob.wait_for(b"Waiting for ALICE...", [alice])
        before = (alice.switches(), bob.switches())
        time.sleep(idle_seconds)
        after = (alice.switches(), bob.switches())
        wakeups = [(a - b) / idle_seconds for a, b in zip(after, before)]

        board = Board()
        nodes = {1: alice, 2: bob}
        side = 1
        move_latency = []
        echo_latency = []
        rng = random.Random(7)
        prompted = True  # ALICE's first prompt has been seen already
        for _ in range(200):
            if board.over():
                break
            legal = board.moves(side)
            if not legal:
                if not board.moves(3 - side):
                    break
                side = 3 - side
                continue
            mover, other = nodes[side], nodes[3 - side]
            if not prompted:
                mover.wait_for(b"(FROM):", [other])
            prompted = False
            move = rng.choice(legal)
            keys = keys_of(move)
            typed = time.monotonic()
            mover.type(keys[:1])
            mover.wait_for(keys[:1], [other])
            echo_latency.append(time.monotonic() - typed)
            mover.type(keys[1:])
            sent = time.monotonic()
            other.wait_for(b"%s Moves " % mover.name.encode(), [mover])
            move_latency.append(time.monotonic() - sent)
            board.play(move, side)
            side = 3 - side
        for node in (alice, bob):
            os.kill(node.pid, 9)
            os.waitpid(node.pid, 0)

    print("moves measured:            %d" % len(move_latency))
    print("move on the other node:    median %.2f ms" % (1000 * statistics.median(move_latency)))
    print("key echoed (reference):    median %.2f ms" % (1000 * statistics.median(echo_latency)))
    print("ratio move / echo:         %.1f" %
          (statistics.median(move_latency) / statistics.median(echo_latency)))
    print("wake-ups while both wait:  %.1f/s (ALICE at her prompt), %.1f/s (BOB waiting)" %
          tuple(wakeups))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""100 nodes of the real binary in one door directory (-STDIO -LINK, each caller on a
pty), paired into 50 linked games played at once with random legal moves.

Checks: all 100 nodes are listed by `gax --who=json`; every game ends on both nodes with
the result and without a notice of a link fault (the nodes compare their boards after
every move); each caller's game is recorded once, with the final count that the rules
(the board kept here) give that caller's side; every presence entry is gone at the end.

Memory: VmRSS and VmHWM from /proc/PID/status of each linked node at its result screen,
against a node of the same command line playing the computer alone in the same run,
measured at its result screen as well.

Usage: bench/hundred_nodes.py BUILD_DIR/gax [GAMES] [SEED]
"""
import json
import os
import random
import re
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from linked_game import Board, Node, keys_of

MENU_PROMPT = b"mins]: "
MOVE_PROMPT = b"(FROM):"
RESULTS = (b"You Won! ...", b"WINS! ...")
FAULTS = (b"boards differ", b"link to", b"has left the game", b"is not answering")
COMPUTER_MOVE = re.compile(rb"Computer Moves ([A-G])([1-7]) ([A-G])([1-7])")
RECORD = struct.Struct("<iii16s")
GAME_DEADLINE = 600.0


def found(node, marker):
    """Whether `marker` came past the last marker found; moves the search on if so."""
    at = node.seen.find(marker, node.searched)
    if at < 0:
        return False
    node.searched = at + len(marker)
    return True


def memory(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])
    return figures


def shown_result(node):
    return any(node.seen.find(result, node.searched) >= 0 for result in RESULTS)


class LinkedPair:
    """One game: side 1 the challenger, side 2 the one challenged."""

    def __init__(self, first, second, seed):
        self.nodes = {1: first, 2: second}
        self.board = Board()
        self.side = 1
        self.moved = False
        self.rng = random.Random(seed)
        self.finished = False
        self.memory = []

    def advance(self):
        """Whatever can be done with the output so far; True once the game is over."""
        while not self.finished:
            if self.board.over() or not (self.board.moves(1) or self.board.moves(2)):
                if not all(shown_result(node) for node in self.nodes.values()):
                    return False
                self.memory = [memory(node.pid) for node in self.nodes.values()]
                self.finished = True
                return True
            mover, other = self.nodes[self.side], self.nodes[3 - self.side]
            if not self.moved:
                if not found(mover, MOVE_PROMPT):
                    return False
                move = self.rng.choice(self.board.moves(self.side))
                mover.type(keys_of(move))
                self.move = move
                self.moved = True
            if not found(other, b"%s Moves " % mover.name.encode()):
                return False
            self.board.play(self.move, self.side)
            self.moved = False
            if self.board.moves(3 - self.side):
                self.side = 3 - self.side
        return True

    def counts(self):
        return [sum(1 for v in self.board.cells.values() if v == s) for s in (1, 2)]


class ComputerGame:
    """The reference: a node of the same command line playing the computer alone."""

    def __init__(self, node, seed):
        self.node = node
        self.board = Board()
        self.rng = random.Random(seed)
        self.read_to = 0
        self.finished = False
        self.memory = None

    def advance(self):
        if self.finished:
            return True
        for match in COMPUTER_MOVE.finditer(self.node.seen, self.read_to):
            r, c, tr, tc = match.groups()
            self.board.play(((r[0] - 64, c[0] - 48), (tr[0] - 64, tc[0] - 48)), 2)
            self.read_to = match.end()
        if shown_result(self.node):
            self.memory = memory(self.node.pid)
            self.finished = True
            return True
        at = self.node.seen.find(MOVE_PROMPT, self.node.searched)
        if at >= 0 and at >= self.read_to:
            self.node.searched = at + len(MOVE_PROMPT)
            move = self.rng.choice(self.board.moves(1))
            self.node.type(keys_of(move))
            self.board.play(move, 1)
        return False


def pump_all(nodes, timeout):
    by_master = {node.master: node for node in nodes}
    ready, _, _ = select.select(list(by_master), [], [], timeout)
    for master in ready:
        try:
            by_master[master].seen += os.read(master, 65536)
        except OSError:
            pass


def wait_all(nodes, marker):
    pending = list(nodes)
    end = time.monotonic() + GAME_DEADLINE
    while pending:
        if time.monotonic() > end:
            raise TimeoutError(marker)
        pending = [node for node in pending if not found(node, marker)]
        if pending:
            pump_all(nodes, 0.05)


def wait_one(node, marker, nodes):
    end = time.monotonic() + GAME_DEADLINE
    while not found(node, marker):
        if time.monotonic() > end:
            raise TimeoutError(marker)
        pump_all(nodes, 0.05)


def records(door):
    path = os.path.join(door, "gaxscore.dat")
    with open(path, "rb") as data:
        raw = data.read()
    table = {}
    for offset in range(0, len(raw) - RECORD.size + 1, RECORD.size):
        high, _, games, handle = RECORD.unpack_from(raw, offset)
        name = handle.decode("ascii").rstrip()
        table.setdefault(name, []).append((high, games))
    return table


def main():
    gax = os.path.abspath(sys.argv[1])
    games = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    failures = []
    with tempfile.TemporaryDirectory() as door:
        started = time.monotonic()
        nodes = []
        for index in range(games):
            nodes.append(Node(gax, door, "A%02d" % (index + 1), 2 * index + 1))
            nodes.append(Node(gax, door, "B%02d" % (index + 1), 2 * index + 2))
        reference = Node(gax, door, "SOLO", 2 * games + 1)
        everyone = nodes + [reference]
        wait_all(everyone, MENU_PROMPT)
        listed = json.loads(subprocess.run([gax, "--who=json"], cwd=door, check=True,
                                           capture_output=True).stdout)
        if len(listed) != len(everyone):
            failures.append("gax --who listed %d nodes of %d" % (len(listed), len(everyone)))

        # Each challenger in turn: the callers already paired are in a game, so the
        # next one's partner is the first caller offered.
        pairs = []
        for index in range(games):
            first, second = nodes[2 * index], nodes[2 * index + 1]
            first.type(b"p")
            wait_one(first, b"1. %s" % second.name.encode(), everyone)
            # One key picks among up to nine; with more the number is ended by Enter,
            # which the wait for the answer otherwise takes for nothing.
            first.type(b"1\r")
            wait_one(second, b"(Y/N)? ", everyone)
            second.type(b"y")
            wait_one(second, b"Waiting for %s..." % first.name.encode(), everyone)
            pairs.append(LinkedPair(first, second, seed * 1000 + index))
        reference.type(b"c")
        solo = ComputerGame(reference, seed)
        all_paired = time.monotonic()

        end = time.monotonic() + GAME_DEADLINE
        playing = pairs + [solo]
        while playing:
            if time.monotonic() > end:
                raise TimeoutError("%d games still going" % len(playing))
            pump_all(everyone, 0.05)
            playing = [game for game in playing if not game.advance()]
        played = time.monotonic()

        for pair in pairs:
            for node in pair.nodes.values():
                if any(fault in node.seen for fault in FAULTS):
                    failures.append("%s was told of a fault" % node.name)
        for node in everyone:
            node.type(b" ")
        wait_all(everyone, MENU_PROMPT)
        for node in everyone:
            node.type(b"q")
        for node in everyone:
            os.waitpid(node.pid, 0)

        table = records(door)
        for pair in pairs:
            for side, count in zip((1, 2), pair.counts()):
                name = pair.nodes[side].name
                if table.get(name) != [(count, 1)]:
                    failures.append("%s recorded as %s, its final count is %d" %
                                    (name, table.get(name), count))
        solo_count = sum(1 for v in solo.board.cells.values() if v == 1)
        if table.get(reference.name) != [(solo_count, 1)]:
            failures.append("%s recorded as %s, its final count is %d" %
                            (reference.name, table.get(reference.name), solo_count))
        leftover = os.listdir(os.path.join(door, "gaxlink"))
        if leftover:
            failures.append("entries left behind: %s" % " ".join(sorted(leftover)[:5]))

    linked = [figures for pair in pairs for figures in pair.memory]
    print("nodes in the door:           %d (%d linked games and one against the computer)" %
          (len(everyone), games))
    print("challenges, all paired in:   %.1f s" % (all_paired - started))
    print("games played at once in:     %.1f s" % (played - all_paired))
    for key in ("VmHWM", "VmRSS"):
        values = [figures[key] for figures in linked]
        alone = solo.memory[key]
        print("%s linked node:          median %d kB, max %d kB; alone %d kB; "
              "ratio median %.3f, max %.3f" %
              (key, statistics.median(values), max(values), alone,
               statistics.median(values) / alone, max(values) / alone))
    print("games checked on both nodes and recorded: %d of %d" %
          (games - len({f for f in failures if "recorded" in f or "fault" in f}), games))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

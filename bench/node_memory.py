#!/usr/bin/env python3
"""Memory per node: N nodes of the real binary waiting at the menu against N copies of a
bare C program blocked in read(), in the same run.

Each gax node runs with -DOOR32 -STDIO (a node number of its own) on its own Unix-domain socket (as a board hands a caller
over) in one door directory; each bare program (built here with cc: one read() of
standard input) sits on a socket too. The figure is the proportional set size (Pss of
/proc/PID/smaps_rollup) summed over the N processes and divided by N: pages shared by
the nodes (the program's text, the shared libraries) count once over all of them, so at
1,000 nodes a node weighs what it alone has dirtied. Given a second binary, it is
measured in the same run as a reference.

With --breakdown, the run at the largest count also shows where one node's memory lies:
the Pss of each of its mappings (the program's read-only relocated data, its data and
bss, the heap, each shared library, the stack), beside the bare program's.

Usage: bench/node_memory.py [--breakdown] GAX [REFERENCE_GAX] [COUNTS...]
       (default counts 1 100 1000)
"""
import os
import resource
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

# A DOOR32.SYS of node {node}: each node of one door directory has a number of its own.
DROP = "2\n-1\n38400\nBench BBS\n{node}\nBench Caller\nCALLER{node}\n50\n60\n1\n{node}\n"
MENU_PROMPT = b"mins]: "
BARE_SOURCE = "#include <unistd.h>\nint main(void) { char c; return (int)read(0, &c, 1); }\n"
START_DEADLINE = 120.0
# Descriptors the bench holds: one socket end a node, and a margin.
DESCRIPTORS_A_NODE = 2
DESCRIPTOR_MARGIN = 64


def build_bare(directory):
    source = os.path.join(directory, "bare.c")
    binary = os.path.join(directory, "bare")
    with open(source, "w") as out:
        out.write(BARE_SOURCE)
    subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    return binary


def mappings_pss(pid):
    """Pss in kB of each mapping of `pid`, by what is mapped (file name or [anon],
    [heap], [stack]) and its permissions; mappings of one kind are added up."""
    figures = {}
    label = None
    program = os.readlink(f"/proc/{pid}/exe")
    previous = "start"
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if not fields[0].endswith(":"):
                if len(fields) > 5:
                    name = "program" if fields[5] == program else os.path.basename(fields[5])
                    previous = name
                else:
                    # An anonymous mapping is mostly the bss of the object before it (or
                    # what the loader or the C library mapped beside it).
                    name = f"anon after {previous}"
                label = f"{name} {fields[1]}"
            elif fields[0] == "Pss:" and label is not None:
                figures[label] = figures.get(label, 0) + int(fields[1])
    return {label: kib for label, kib in figures.items() if kib > 0}


def print_breakdown(figures_of):
    """One table of mappings, a column for each measured process."""
    print("\nWhere one node's Pss lies, kB (one node of the largest run)")
    names = list(figures_of)
    print(f"{'mapping':<40}" + "".join(f"{name[-16:]:>17}" for name in names))
    labels = []
    for figures in figures_of.values():
        labels += [label for label in figures if label not in labels]
    for label in labels:
        print(f"{label[-40:]:<40}" +
              "".join(f"{figures_of[name].get(label, 0):>17}" for name in names))
    print(f"{'total':<40}" +
          "".join(f"{sum(figures_of[name].values()):>17}" for name in names))


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


class Nodes:
    """N processes, each on its own socket; ready once each has shown `marker`."""

    def __init__(self, argv_of, count, home, marker):
        self.processes = []
        self.ends = []
        for index in range(count):
            near, far = socket.socketpair()
            process = subprocess.Popen(argv_of(index), stdin=far, stdout=far,
                                       stderr=subprocess.DEVNULL, cwd=home)
            far.close()
            self.processes.append(process)
            self.ends.append(near)
        self.wait_for(marker)

    def wait_for(self, marker):
        if marker is None:
            time.sleep(0.5)
            return
        seen = {end.fileno(): b"" for end in self.ends}
        waiting = set(seen)
        poller = select.poll()
        for descriptor in waiting:
            poller.register(descriptor, select.POLLIN)
        deadline = time.monotonic() + START_DEADLINE
        while waiting and time.monotonic() < deadline:
            for descriptor, _ in poller.poll(1000):
                got = os.read(descriptor, 65536)
                seen[descriptor] += got
                if MENU_PROMPT in seen[descriptor] or not got:
                    waiting.discard(descriptor)
                    poller.unregister(descriptor)
        if waiting:
            raise RuntimeError(f"{len(waiting)} nodes showed no menu")

    def pss_per_node(self):
        ended = [process.poll() for process in self.processes if process.poll() is not None]
        if ended:
            raise RuntimeError(f"{len(ended)} nodes ended before the measure: {ended[:5]}")
        return sum(pss_kib(process.pid) for process in self.processes) / len(self.processes)

    def stop(self):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()
        for end in self.ends:
            end.close()


def measure(argv_of, count, home, marker, breakdown=None):
    """Pss per node; with `breakdown` (a dict), the mappings of the middle node go in it."""
    nodes = Nodes(argv_of, count, home, marker)
    try:
        figure = nodes.pss_per_node()
        if breakdown is not None:
            breakdown.update(mappings_pss(nodes.processes[count // 2].pid))
        return figure
    finally:
        nodes.stop()


def gax_nodes(gax, home):
    def argv_of(index):
        node = os.path.join(home, f"node{index + 1}")
        if not os.path.isdir(node):
            os.makedirs(node)
            with open(os.path.join(node, "door32.sys"), "w") as drop:
                drop.write(DROP.format(node=index + 1))
        return [gax, "-DOOR32", "-STDIO", node]
    return argv_of


def main():
    arguments = sys.argv[1:]
    with_breakdown = "--breakdown" in arguments
    arguments = [argument for argument in arguments if argument != "--breakdown"]
    if not arguments:
        print(__doc__)
        return 2
    binaries = [os.path.abspath(arguments[0])]
    counts = []
    for argument in arguments[1:]:
        if argument.isdigit():
            counts.append(int(argument))
        else:
            binaries.append(os.path.abspath(argument))
    counts = counts or [1, 100, 1000]
    wanted = max(counts) * DESCRIPTORS_A_NODE + DESCRIPTOR_MARGIN
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    home = tempfile.mkdtemp(prefix="gax-memory-")
    try:
        bare = build_bare(home)
        print("Pss per node, kB")
        print(f"{'nodes':>6}  {'bare C':>10}  " +
              "  ".join(f"{b[-20:]:>22}{'ratio':>7}" for b in binaries))
        breakdowns = {}
        for count in counts:
            last = with_breakdown and count == max(counts)
            places = {name: {} for name in ["bare C"] + binaries} if last else {}
            reference = measure(lambda index: [bare], count, home, None, places.get("bare C"))
            figures = [measure(gax_nodes(gax, home), count, home, MENU_PROMPT, places.get(gax))
                       for gax in binaries]
            print(f"{count:>6}  {reference:>10.1f}  " +
                  "  ".join(f"{figure:>22.1f}{figure / reference:>7.2f}" for figure in figures),
                  flush=True)
            breakdowns.update(places)
        if breakdowns:
            print_breakdown(breakdowns)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

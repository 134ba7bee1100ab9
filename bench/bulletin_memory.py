#!/usr/bin/env python3
"""The peak resident memory of the bulletins of a full score file (32767 records), on
standard output and to a file (--output, as the door rewrites its bulletins after each
game), against the ANSI form's in the same run.

The ANSI form lists the best 17 callers, a screen long: its peak is what reading the
score file costs. The JSON and HTML forms list every record (5 MB each); made whole
they took that much more again. Each figure is the median, over RUNS runs interleaved
with the others, of the process's peak resident set (ru_maxrss of wait4, as
/usr/bin/time -f %M gives it), in kilobytes; the ratio is over the ANSI form's of the
same binary. A row "sleep" is /bin/sleep 0, for scale.

With a second binary (an older build), its figures are measured in the same run and
shown beside, as "old".

Usage: bench/bulletin_memory.py BUILD_DIR/gax [RUNS [OLD_BUILD_DIR/gax]]
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile

RECORDS = 32767
RECORD = struct.Struct("<iii16s")
# (label, arguments after --bulletin=FORMAT)
CASES = (
    ("ansi", "ansi", []),
    ("json", "json", []),
    ("html", "html", []),
    ("json --output", "json", ["--output=top.json"]),
    ("html --output", "html", ["--output=top.html"]),
)


def write_full_score_file(directory):
    with open(os.path.join(directory, "gaxscore.dat"), "wb") as scores:
        for i in range(RECORDS):
            name = ('Caller \x82"%d\\' % i).encode("latin-1").ljust(16)[:16]
            scores.write(RECORD.pack(i % 50, i + 1, 1 + i % 97, name))


def peak_kilobytes(command, directory):
    # Through /usr/bin/time, which forks the command from itself: ru_maxrss counts the
    # pages a fork copies, and a fork of this Python would count Python's.
    figure = os.path.join(directory, "peak")
    with open(os.devnull, "wb") as nowhere:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", figure] + command,
                              cwd=directory, stdout=nowhere)
    if done.returncode != 0:
        sys.exit("%s failed" % " ".join(command))
    with open(figure) as kilobytes:
        return int(kilobytes.read().split()[-1])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binaries = [("new", os.path.abspath(sys.argv[1]))]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    if len(sys.argv) > 3:
        binaries.append(("old", os.path.abspath(sys.argv[3])))
    figures = {}
    with tempfile.TemporaryDirectory() as directory:
        write_full_score_file(directory)
        for _ in range(runs):
            for name, binary in binaries:
                for label, form, extra in CASES:
                    figures.setdefault((name, label), []).append(
                        peak_kilobytes([binary, "--bulletin=" + form] + extra, directory))
            figures.setdefault(("sleep", ""), []).append(
                peak_kilobytes(["/bin/sleep", "0"], directory))
    print("%-6s %-16s %10s %8s" % ("binary", "bulletin", "peak kB", "x ansi"))
    print("%-6s %-16s %10d" % ("sleep", "", statistics.median(figures[("sleep", "")])))
    for name, _ in binaries:
        ansi = statistics.median(figures[(name, "ansi")])
        for label, _, _ in CASES:
            peak = statistics.median(figures[(name, label)])
            print("%-6s %-16s %10d %8.2f" % (name, label, peak, peak / ansi))


if __name__ == "__main__":
    main()

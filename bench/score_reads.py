#!/usr/bin/env python3
"""The bulletins of a full score file (32767 records) from the real binary, in every
format, against a bare C program that reads and sorts the same records, in one run.

The reference opens gaxscore.dat, reads it whole, decodes the 28-byte records, sorts
them as the bulletins rank callers (higher high score, then fewer games, then file
order) and prints the best 17: what any program must do to show the table. Each is a
whole process (start-up included), run interleaved with the others, RUNS times; the
figures are medians of wall time, and the ratio is gax's over the reference's. The JSON
and HTML forms list every record (5 MB each for a full file), so they are also given
against the same program writing every record as JSON with printf ("bare C json").

A row "start" is `gax --version`: the binary's start and end alone. Also counted with
strace, once per form: the read system calls on the score file.

With a second binary (an older build), its bulletins are measured in the same run and
shown beside, as "old FORM".

Usage: bench/score_reads.py BUILD_DIR/gax [RUNS [OLD_BUILD_DIR/gax]]
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

RECORDS = 32767
PIECE_COUNTS = 50
GAME_COUNTS = 100
FORMATS = ("ansi", "ascii", "utf8", "json", "html")
# The forms that list every record, measured also against the bare C JSON writer.
EVERY_RECORD = ("json", "html")
RECORD = struct.Struct("<iii16s")

BARE_SOURCE = r"""
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct record { int32_t high, user, games; char handle[17]; size_t at; };

static int better(const void *a, const void *b) {
  const struct record *x = a, *y = b;
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  if (x->games != y->games) return x->games < y->games ? -1 : 1;
  return x->at < y->at ? -1 : (x->at > y->at);
}

/* With "json": every record, ranked, as the JSON form lists them (the same fields), so
   that the JSON bulletin has a reference that writes as much. */
int main(int argc, char **argv) {
  int json = argc > 1 && strcmp(argv[1], "json") == 0;
  int fd = open("gaxscore.dat", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  unsigned char *bytes = malloc(st.st_size);
  if (read(fd, bytes, st.st_size) != st.st_size) return 1;
  size_t count = st.st_size / 28;
  struct record *records = calloc(count, sizeof *records);
  for (size_t i = 0; i < count; ++i) {
    memcpy(&records[i].high, bytes + 28 * i, 4);
    memcpy(&records[i].user, bytes + 28 * i + 4, 4);
    memcpy(&records[i].games, bytes + 28 * i + 8, 4);
    memcpy(records[i].handle, bytes + 28 * i + 12, 16);
    records[i].at = i;
  }
  qsort(records, count, sizeof *records, better);
  if (json) {
    printf("{\n  \"title\": \"GAX High Scores\",\n  \"records\": [\n");
    for (size_t i = 0; i < count; ++i) {
      char *end = records[i].handle + 16;
      while (end > records[i].handle && end[-1] == ' ') *--end = '\0';
      printf("    {\n      \"record\": %zu,\n      \"rank\": %zu,\n      \"name\": \"%s\",\n"
             "      \"userNumber\": %d,\n      \"highScore\": %d,\n      \"games\": %d\n    }%s\n",
             records[i].at + 1, i + 1, records[i].handle, records[i].user, records[i].high,
             records[i].games, i + 1 < count ? "," : "");
    }
    printf("  ]\n}\n");
    return 0;
  }
  for (size_t i = 0; i < count && i < 17; ++i) {
    printf("%2zu. %s %7d %12d %7d\n", i + 1, records[i].handle, records[i].user,
           records[i].high, records[i].games);
  }
  return 0;
}
"""


def write_scores(directory):
    with open(os.path.join(directory, "gaxscore.dat"), "wb") as out:
        for i in range(RECORDS):
            name = b"Caller \x82" + str(i).encode()
            out.write(RECORD.pack((i * 7919) % PIECE_COUNTS, i + 1,
                                  1 + (i * 104729) % GAME_COUNTS, name.ljust(16)[:16]))


def seconds(command, directory):
    start = time.perf_counter()
    subprocess.run(command, cwd=directory, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def score_file_reads(gax, directory, form):
    log = os.path.join(directory, "strace.log")
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, "-e",
                    "trace=read,pread64,readv,preadv,preadv2", gax, "--bulletin=" + form],
                   cwd=directory, stdout=subprocess.DEVNULL, check=True)
    with open(log) as lines:
        return sum(1 for line in lines if "gaxscore.dat>" in line)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    gax = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    old = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory(prefix="gax-score-reads-") as directory:
        source = os.path.join(directory, "bare.c")
        bare = os.path.join(directory, "bare")
        with open(source, "w") as out:
            out.write(BARE_SOURCE)
        subprocess.run(["cc", "-O2", "-o", bare, source], check=True)
        write_scores(directory)
        commands = {form: [gax, "--bulletin=" + form] for form in FORMATS}
        commands["bare C"] = [bare]
        commands["bare C json"] = [bare, "json"]
        # What the binary's start and end cost alone, for the share of the ratio that
        # no reading or sorting can take away.
        commands["start"] = [gax, "--version"]
        if old:
            for form in FORMATS:
                commands["old " + form] = [old, "--bulletin=" + form]
        times = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                times[name].append(seconds(command, directory))
        reference = statistics.median(times["bare C"])
        print(f"{RECORDS} records, {runs} interleaved runs each, median wall time")
        print(f"{'form':<12}{'ms':>9}{'ratio':>8}{'reads':>7}")
        print(f"{'bare C':<12}{reference * 1000:>9.2f}{1.0:>8.2f}{1:>7}")
        start = statistics.median(times["start"])
        print(f"{'start':<12}{start * 1000:>9.2f}{start / reference:>8.2f}{0:>7}  (gax --version)")
        json_reference = statistics.median(times["bare C json"])
        print(f"{'bare C json':<12}{json_reference * 1000:>9.2f}{json_reference / reference:>8.2f}{1:>7}"
              "  (every record as JSON)")
        for form in FORMATS:
            median = statistics.median(times[form])
            reads = score_file_reads(gax, directory, form)
            against = (f"  {median / json_reference:.2f} x bare C json"
                       if form in EVERY_RECORD else "")
            print(f"{form:<12}{median * 1000:>9.2f}{median / reference:>8.2f}{reads:>7}{against}")
        if old:
            for form in FORMATS:
                median = statistics.median(times["old " + form])
                reads = score_file_reads(old, directory, form)
                against = (f"  {median / json_reference:.2f} x bare C json"
                           if form in EVERY_RECORD else "")
                print(f"{'old ' + form:<12}{median * 1000:>9.2f}{median / reference:>8.2f}{reads:>7}"
                      f"{against}")


if __name__ == "__main__":
    main()

// A league store of 10,000 and 1,000,000 entries (50 boards, signed with real Ed25519
// keys by the generator below, written as the batches imports leave): the league
// table, an export of everything, the build of the key index, the import of packets of
// 1,000 and 5,000 new entries and of one new entry, each timed; the import's memory
// (the peak resident size of a process that does nothing else) as the store grows.
// The references, measured in the same run: libsodium's verify of the packet's entries
// alone, which an import cannot go below, and what a process costs that only starts,
// or that imports a packet of one entry the store holds (the lock, the index's
// opening and one look-up: the fixed part of an import).
//
// Usage: league_scale_bench [ENTRIES...]   (default 10000 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "league/league_checkpoint.h"
#include "league/league_checkpoints_file.h"
#include "league/league_files.h"
#include "league/league_key_index.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_store.h"
#include "league/league_table.h"
#include "league_bench_entries.h"

namespace {

namespace fs = std::filesystem;
using gax::league::EntryLine;
using Clock = std::chrono::steady_clock;

constexpr int kBoards = gax::bench::kLeagueBenchBoards;
constexpr std::size_t kBatch = 10'000;
constexpr std::size_t kSmallPacketEntries = 1'000;
constexpr std::size_t kNewPacketEntries = 5'000;
constexpr int kVerifyRounds = 2'000;
// Imports of one entry after another, for the runs of the index they leave.
constexpr std::size_t kSmallImports = 300;
// A whole merge comes once the newer runs hold this share of the first one.
constexpr std::size_t kWholeMergeShare = 8;
// Runs of each child measured; the least time is taken, the one least disturbed.
constexpr int kChildRuns = 3;

const gax::testing::TestLeague& benchLeague() {
  static const gax::testing::TestLeague league = [] {
    std::vector<std::string> tags;
    for (int i = 0; i < kBoards; ++i) tags.push_back("BOARD" + std::to_string(i));
    return gax::testing::TestLeague(tags);
  }();
  return league;
}

// The `index`th entry of the league.
EntryLine entryNumber(std::size_t index) {
  return gax::bench::leagueBenchEntry(benchLeague(), index);
}

double seconds(const std::function<void()>& work) {
  return gax::bench::secondsOf(work);
}

constexpr const char* kImportOnly = "--import-only";
constexpr const char* kStartOnly = "--start-only";

// An import in a fresh process of its own (this program again, doing nothing else):
// its time and its peak resident size, which it reports itself (VmHWM: a count kept
// across exec, as the parent's ru_maxrss is, would show the parent's size instead).
struct Measured {
  double seconds = 0;
  long maxRssKib = 0;
};
Measured inChild(const std::string& arguments) {
  const std::string command = fs::read_symlink("/proc/self/exe").string() + " " + arguments;
  const auto start = Clock::now();
  FILE* child = popen(command.c_str(), "r");
  long peak = 0;
  if (child == nullptr || std::fscanf(child, "%ld", &peak) != 1 || pclose(child) != 0) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), peak};
}

Measured importInChild(const fs::path& door, const fs::path& packet) {
  return inChild(std::string(kImportOnly) + " '" + door.string() + "' '" + packet.string() + "'");
}

// The least time of a few runs of the same child, which must leave the store as it
// found it (a packet the store holds), and its largest peak.
Measured leastOf(const std::function<Measured()>& child) {
  Measured least = child();
  for (int run = 1; run < kChildRuns; ++run) {
    const Measured next = child();
    least.seconds = std::min(least.seconds, next.seconds);
    least.maxRssKib = std::max(least.maxRssKib, next.maxRssKib);
  }
  return least;
}

long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

std::vector<EntryLine> writePacket(const fs::path& path, std::size_t first, std::size_t count) {
  std::vector<EntryLine> entries;
  for (std::size_t i = first; i < first + count; ++i) entries.push_back(entryNumber(i));
  std::ofstream(path, std::ios::binary) << gax::league::formatPacket(entries);
  return entries;
}

// libsodium's verify of the entries alone: what their import cannot go below.
double verifyAlone(const std::vector<EntryLine>& entries) {
  bool valid = true;
  const double taken = seconds([&] {
    for (const EntryLine& entry : entries) {
      valid &= gax::league::hasValidSignature(entry.entry, entry.signer);
    }
  });
  if (!valid) std::exit(1);
  return taken;
}

// A packet of `count` new entries imported in a process of its own, against verifying
// them alone: the import's time and the verify's.
struct PacketTimes {
  double import = 0;
  double verify = 0;
};
PacketTimes measurePacket(const fs::path& door, std::size_t first, std::size_t count) {
  const fs::path path = door / "in" / ("new-" + std::to_string(count) + ".gxl");
  const double verify = verifyAlone(writePacket(path, first, count));
  const Measured packet = importInChild(door, path);
  std::printf(
      "  import of %zu new entries (%.2f MB packet) %.3f s = %.2f x verifying them alone "
      "(%.3f s); peak memory %ld KiB\n",
      count, static_cast<double>(fs::file_size(path)) / 1e6, packet.seconds,
      packet.seconds / verify, verify, packet.maxRssKib);
  return {packet.seconds, verify};
}

// One new entry in a process of its own, and what of its time is fixed: a process that
// only starts, and one that imports a packet of an entry the store holds.
void measureOneEntry(const fs::path& door, std::size_t first, double verifySeconds) {
  const fs::path known = door / "in" / "known.gxl";
  writePacket(known, 0, 1);
  const Measured start = leastOf([] { return inChild(kStartOnly); });
  const Measured fixed = leastOf([&] { return importInChild(door, known); });
  const fs::path one = door / "in" / "one.gxl";
  writePacket(one, first, 1);
  const Measured oneEntry = importInChild(door, one);
  std::printf(
      "  import of one new entry %.4f s = %.0f x one verify (%.1f us); peak memory %ld KiB\n"
      "    of which fixed: process start %.4f s, start + lock + index opened + one look-up "
      "(a known entry) %.4f s; the rest (verify, store and index appended and flushed) "
      "%.4f s\n",
      oneEntry.seconds, oneEntry.seconds / verifySeconds, verifySeconds * 1e6, oneEntry.maxRssKib,
      start.seconds, fixed.seconds, oneEntry.seconds - fixed.seconds);
}

// Every board signs a checkpoint of its games, the store keeps only what they do not
// cover (as it does once every peer holds them), and the table is read again: the one
// the bulletins show after every recorded game.
void measureWithCheckpoints(const gax::league::LeagueFiles& files,
                            const gax::league::LogSink& quiet) {
  const auto tableText = [&] {
    gax::league::LoadedStanding standing = gax::league::loadLeagueStanding(files, quiet);
    return gax::league::formatLeagueTable(standing.standing->league, standing.standing->rows);
  };
  const std::string expected = tableText();
  gax::league::StoreRead read = gax::league::readStore(files.store());
  std::vector<EntryLine> held = std::move(read.content->entries);
  gax::league::putInSetOrder(held);
  gax::league::HeldCheckpoints checkpoints;
  for (int i = 0; i < kBoards; ++i) {
    const std::string board = "BOARD" + std::to_string(i);
    checkpoints[board] =
        *gax::league::makeCheckpoint(held, benchLeague().league(), board, benchLeague().key(board));
  }
  std::ofstream(files.checkpoints(), std::ios::binary)
      << gax::league::formatCheckpointsFile(checkpoints);
  std::erase_if(held, [&checkpoints](const EntryLine& entry) {
    return entry.entry.sequence <= checkpoints.at(entry.entry.board).upTo;
  });
  std::string whyNot;
  gax::league::rewriteStore(files.store(), held, &whyNot);
  const bool same = tableText() == expected;
  std::size_t rows = 0;
  const double table = seconds([&] {
    gax::league::LoadedStanding standing = gax::league::loadLeagueStanding(files, quiet);
    rows = standing.standing->rows.size();
    gax::league::formatLeagueTable(standing.standing->league, standing.standing->rows);
  });
  std::printf(
      "  with a checkpoint of each board: store %.1f KB, checkpoints %.1f MB; table "
      "(%zu rows) %.3f s, %s\n",
      static_cast<double>(fs::file_size(files.store())) / 1e3,
      static_cast<double>(fs::file_size(files.checkpoints())) / 1e6, rows, table,
      same ? "the same table byte for byte" : "A DIFFERENT TABLE");
}

// Imports of one entry each, one after another, as a board that polls often makes
// them: the index's runs that they leave, their time, and a packet's import after them.
void measureManySmallImports(const gax::league::LeagueFiles& files,
                             const gax::league::LeagueBoard& board, std::size_t first) {
  const auto quiet = [](const std::string&) {};
  const fs::path one = files.doorDirectory / "in" / "small.gxl";
  std::size_t mostRuns = 0;
  double slowest = 0;
  const double taken = seconds([&] {
    for (std::size_t i = 0; i < kSmallImports; ++i) {
      writePacket(one, first + i * kBoards, 1);
      slowest = std::max(slowest,
                         seconds([&] { gax::league::importPackets(files, board, {one}, quiet); }));
      mostRuns =
          std::max(mostRuns, gax::league::KeyIndex::open(
                                 files.store(), files.doorDirectory / gax::league::kIndexFileName)
                                 .index->runs());
    }
  });
  std::printf(
      "  %zu imports of one new entry each: %.2f ms each on average, the slowest %.1f ms; "
      "at most %zu runs\n",
      kSmallImports, taken / kSmallImports * 1e3, slowest * 1e3, mostRuns);
  measurePacket(files.doorDirectory, first + kSmallImports * kBoards, kSmallPacketEntries);
}

// The merge that writes the whole index anew, which comes once the newer runs hold an
// eighth of the first one: timed on a copy of the index, with that many keys added.
void measureWholeMerge(const gax::league::LeagueFiles& files, std::size_t count) {
  const fs::path copy = files.doorDirectory / "merged.idx";
  fs::copy_file(files.doorDirectory / gax::league::kIndexFileName, copy);
  gax::league::OpenedIndex opened = gax::league::KeyIndex::open(files.store(), copy);
  std::vector<gax::league::HeldKey> keys;
  for (std::size_t i = 0; i < count / kWholeMergeShare + 1; ++i) {
    keys.push_back(gax::league::keyOf("BOARD" + std::to_string(i % kBoards), count + i, "merged"));
  }
  std::string whyNot;
  const std::uint64_t before = opened.index->keys();
  const double taken =
      seconds([&] { opened.index->add(std::move(keys), opened.index->covers(), &whyNot); });
  std::printf("  a merge that writes the whole index anew (%llu keys): %.3f s, %zu run after it\n",
              static_cast<unsigned long long>(opened.index->keys()), taken, opened.index->runs());
  if (opened.index->keys() <= before) std::exit(1);
  fs::remove(copy);
}

void measure(std::size_t count, double verifySeconds) {
  gax::testing::TempDirectory door;
  benchLeague().installBoard("BOARD0", door.path());
  const gax::league::LeagueBoard board =
      std::move(*gax::league::loadLeagueBoard(door.path()).board);
  const gax::league::LeagueFiles files{door.path(), door.path() / "gaxscore.dat"};
  const auto quiet = [](const std::string&) {};

  const double generated = seconds([&] {
    gax::league::StoreContent empty;
    empty.missing = true;
    for (std::size_t first = 0; first < count; first += kBatch) {
      std::vector<EntryLine> batch;
      for (std::size_t i = first; i < std::min(count, first + kBatch); ++i) {
        batch.push_back(entryNumber(i));
      }
      std::string whyNot;
      const bool written = gax::league::appendToStore(files.store(), empty, batch, &whyNot);
      empty.missing = false;
      if (!written) {
        std::fprintf(stderr, "store: %s\n", whyNot.c_str());
        std::exit(1);
      }
    }
  });
  std::size_t rows = 0;
  const double table = seconds([&] {
    gax::league::LoadedStanding standing = gax::league::loadLeagueStanding(files, quiet);
    rows = standing.standing->rows.size();
    gax::league::formatLeagueTable(standing.standing->league, standing.standing->rows);
  });
  std::size_t packets = 0;
  fs::create_directories(door.path() / "out");
  const double exported = seconds([&] {
    packets =
        gax::league::exportPackets(files, board, {door.path() / "out" / "all.gxl", "", 0}, quiet)
            .packets.size();
  });
  std::printf(
      "%8zu entries: store %6.1f MB (written in %.1f s)\n"
      "  table (%zu rows) %.3f s; export of everything %.3f s in %zu packets\n",
      count, static_cast<double>(fs::file_size(files.store())) / 1e6, generated, rows, table,
      exported, packets);
  const fs::path index = door.path() / gax::league::kIndexFileName;
  std::size_t runs = 0;
  const double indexed =
      seconds([&] { runs = gax::league::KeyIndex::rebuild(files.store(), index).index->runs(); });
  double opened = 1e9;
  for (int run = 0; run < kChildRuns; ++run) {
    opened = std::min(opened, seconds([&] { gax::league::KeyIndex::open(files.store(), index); }));
  }
  std::printf(
      "  key index built from the store in %.3f s: %.1f MB, %zu run; opened and checked in "
      "%.2f ms\n",
      indexed, static_cast<double>(fs::file_size(index)) / 1e6, runs, opened * 1e3);
  fs::create_directories(door.path() / "in");
  measureOneEntry(door.path(), count + kBoards * 1000, verifySeconds);
  const PacketTimes small = measurePacket(door.path(), count + kBoards * 2000, kSmallPacketEntries);
  const PacketTimes large = measurePacket(door.path(), count + kBoards * 4000, kNewPacketEntries);
  // What each entry past the smaller packet's adds, fixed costs taken out.
  const double entries = static_cast<double>(kNewPacketEntries - kSmallPacketEntries);
  std::printf("  each entry of the larger packet past the smaller's: %.1f us = %.2f x its verify\n",
              (large.import - small.import) / entries * 1e6,
              (large.import - small.import) / (large.verify - small.verify));
  // And in this process, without a process's start: one more new entry.
  const fs::path another = door.path() / "in" / "another.gxl";
  writePacket(another, count + kBoards * 3000, 1);
  const double inProcess =
      seconds([&] { gax::league::importPackets(files, board, {another}, quiet); });
  std::printf(
      "  import of one new entry in this process %.4f s = %.0f x one verify; index now %zu "
      "runs, %.1f MB\n",
      inProcess, inProcess / verifySeconds,
      gax::league::KeyIndex::open(files.store(), index).index->runs(),
      static_cast<double>(fs::file_size(index)) / 1e6);
  measureManySmallImports(files, board, count + kBoards * 5000);
  measureWholeMerge(files, count);
  measureWithCheckpoints(files, quiet);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == kStartOnly) {
    std::printf("%ld\n", peakResidentKib());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == kImportOnly) {
    const fs::path door = argv[2];
    std::optional<gax::league::LeagueBoard> board = gax::league::loadLeagueBoard(door).board;
    if (!board) return 1;
    gax::league::ImportResult result = gax::league::importPackets(
        {door, door / "gaxscore.dat"}, *board, {argv[3]}, [](const std::string&) {});
    std::printf("%ld\n", peakResidentKib());
    return result.error.empty() ? 0 : 1;
  }
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10'000, 1'000'000};
  fs::create_directories(fs::temp_directory_path());
  const EntryLine sample = entryNumber(1);
  const std::string& key = benchLeague().key("BOARD1").publicKey();
  bool valid = true;
  const double verify = seconds([&] {
                          for (int i = 0; i < kVerifyRounds; ++i) {
                            valid &= gax::league::hasValidSignature(sample.entry, key);
                          }
                        }) /
                        kVerifyRounds;
  if (!valid) return 1;
  for (std::size_t count : sizes) {
    measure(count, verify);
    std::fflush(stdout);
  }
  return 0;
}

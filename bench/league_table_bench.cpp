// The league table of a store of 10,000 and 1,000,000 entries (50 boards, signed with
// real Ed25519 keys, written as the batches imports leave, no checkpoints), as the
// bulletins and --league-table read it: counted in full (no gaxleague.tab), from the
// tallies with nothing new, after one recorded game (the door's own recording, with its
// bulletins, and the table after it), and after the import of a packet of one entry;
// then as whole processes, `gax --league-table` and the league bulletin, from the
// tallies and in full, against a bare `gax --version` measured in the same run. Every
// table from the tallies is checked against the full count, byte for byte.
//
// Usage: league_table_bench [ENTRIES...]   (default 10000 1000000); gax is looked for
// beside the bench's folder (build/gax), or named by GAX_BINARY.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "doubles/temp_directory.h"
#include "doubles/test_door.h"
#include "doubles/test_league.h"
#include "frontend/score_recording.h"
#include "league/league_files.h"
#include "league/league_packet.h"
#include "league/league_store.h"
#include "league/league_table.h"
#include "league/league_table_cache.h"
#include "league_bench_entries.h"

namespace {

namespace fs = std::filesystem;
using gax::league::EntryLine;

constexpr int kBoards = gax::bench::kLeagueBenchBoards;
constexpr std::size_t kBatch = 10'000;
constexpr int kRepeats = 5;            // of each quick measurement: the median is given
const std::string kOwnBoard = "HOME";  // this board: its games go to its journal

std::vector<std::string> boardTags() {
  std::vector<std::string> tags;
  for (int i = 0; i < kBoards; ++i) tags.push_back("BOARD" + std::to_string(i));
  tags.push_back(kOwnBoard);
  return tags;
}

const gax::testing::TestLeague& benchLeague() {
  static const gax::testing::TestLeague league(boardTags());
  return league;
}

// The `index`th entry of the league.
EntryLine entryNumber(std::size_t index) {
  return gax::bench::leagueBenchEntry(benchLeague(), index);
}

double seconds(const std::function<void()>& work) {
  return gax::bench::secondsOf(work);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double medianOf(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) times.push_back(seconds(work));
  return median(times);
}

fs::path gaxBinary() {
  if (const char* named = std::getenv("GAX_BINARY")) return named;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "gax";
}

// A whole process in the door directory, its output thrown away.
double processSeconds(const fs::path& door, const std::string& arguments) {
  const std::string command =
      "cd '" + door.string() + "' && '" + gaxBinary().string() + "' " + arguments + " >/dev/null";
  double elapsed = 0;
  elapsed = seconds([&] {
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
  });
  return elapsed;
}

double processMedian(
    const fs::path& door, const std::string& arguments,
    const std::function<void()>& before = [] {}) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    before();
    times.push_back(processSeconds(door, arguments));
  }
  return median(times);
}

struct Board {
  gax::testing::TempDirectory door;
  gax::testing::TempDirectory bulletins;
  gax::league::LeagueFiles files{door.path(), door.path() / "gaxscore.dat"};
  fs::path cache() const { return door.path() / gax::league::kTableCacheFileName; }
};

std::string tableText(const Board& board) {
  gax::league::LoadedStanding loaded =
      gax::league::loadLeagueStanding(board.files, [](const std::string&) {});
  if (!loaded.standing) {
    std::fprintf(stderr, "no table: %s\n", loaded.error.c_str());
    std::exit(1);
  }
  return gax::league::formatLeagueTable(loaded.standing->league, loaded.standing->rows);
}

// The table from the tallies, and whether it is the full count's.
struct Timed {
  double seconds = 0;
  bool same = false;
};
Timed tableFromTallies(const Board& board) {
  std::string fromTallies;
  const double took = medianOf([&] { fromTallies = tableText(board); });
  const fs::path kept = board.cache().string() + ".kept";
  fs::rename(board.cache(), kept);
  const bool same = tableText(board) == fromTallies;
  fs::rename(kept, board.cache());
  return {took, same};
}

void writeStore(const Board& board, std::size_t count) {
  gax::league::StoreContent empty;
  empty.missing = true;
  for (std::size_t first = 0; first < count; first += kBatch) {
    std::vector<EntryLine> batch;
    for (std::size_t i = first; i < std::min(count, first + kBatch); ++i) {
      batch.push_back(entryNumber(i));
    }
    std::string whyNot;
    if (!gax::league::appendToStore(board.files.store(), empty, batch, &whyNot)) {
      std::fprintf(stderr, "store: %s\n", whyNot.c_str());
      std::exit(1);
    }
    empty.missing = false;
  }
}

// One game of this board, recorded as the door records it, with its bulletins (which
// read the table) or without (the journal gains a line the tallies lack).
double recordAGame(Board& board, int game, bool withBulletins = true) {
  gax::testing::TestDoor t;
  t.door.homeDirectory = board.door.path();
  if (withBulletins) t.door.bulletinDirectory = board.bulletins.path();
  t.door.session.userNumber = static_cast<std::int16_t>(1 + game % 200);
  t.keyboard.pushText(" ");
  return seconds([&] {
    gax::frontend::recordResult(t.door, {30, 19, gax::game::OpponentKind::Computer});
  });
}

const char* verdict(bool same) {
  return same ? "same table" : "A DIFFERENT TABLE";
}

void measure(std::size_t count) {
  Board board;
  benchLeague().installBoard(kOwnBoard, board.door.path());
  writeStore(board, count);
  const auto removeCache = [&] { fs::remove(board.cache()); };

  std::vector<double> fullTimes;
  for (int i = 0; i < 3; ++i) {
    removeCache();
    fullTimes.push_back(seconds([&] { tableText(board); }));
  }
  const double full = median(fullTimes);
  const Timed cached = tableFromTallies(board);

  int game = 0;
  std::vector<double> recordings;
  for (int i = 0; i < kRepeats; ++i) recordings.push_back(recordAGame(board, game++));
  const double recorded = median(recordings);
  std::vector<double> fullRecordings;
  for (int i = 0; i < 3; ++i) {
    removeCache();
    fullRecordings.push_back(recordAGame(board, game++));
  }
  const double recordedInFull = median(fullRecordings);
  tableText(board);
  std::vector<double> afterGame;
  for (int i = 0; i < kRepeats; ++i) {
    recordAGame(board, game++, false);
    afterGame.push_back(seconds([&] { tableText(board); }));
  }
  const Timed afterGameCheck = tableFromTallies(board);

  fs::create_directories(board.door.path() / "in");
  std::vector<double> afterImport;
  const gax::league::LeagueBoard self =
      std::move(*gax::league::loadLeagueBoard(board.door.path()).board);
  for (int i = 0; i < kRepeats; ++i) {
    const fs::path packet = board.door.path() / "in" / ("one" + std::to_string(i) + ".gxl");
    std::ofstream(packet, std::ios::binary)
        << gax::league::formatPacket({entryNumber(count + static_cast<std::size_t>(i))});
    gax::league::importPackets(board.files, self, {packet}, [](const std::string&) {});
    afterImport.push_back(seconds([&] { tableText(board); }));
  }
  const Timed afterImportCheck = tableFromTallies(board);

  const double bare = processMedian(board.door.path(), "--version");
  const double tableProcess = processMedian(board.door.path(), "--league-table");
  const double tableProcessFull = processMedian(board.door.path(), "--league-table", removeCache);
  const std::string bulletin = "--bulletin=ansi --league --output='" +
                               (board.bulletins.path() / "league.ans").string() + "'";
  const double bulletinProcess = processMedian(board.door.path(), bulletin);
  const double bulletinProcessFull = processMedian(board.door.path(), bulletin, removeCache);

  std::printf(
      "%8zu entries: store %.1f MB, tallies %.2f MB\n"
      "  in this process (median of %d; the full count of 3):\n"
      "    table counted in full               %8.4f s = 1\n"
      "    table from the tallies              %8.4f s = 1/%.0f  (%s)\n"
      "    a recorded game with its bulletins  %8.4f s; with the full count %.4f s = %.0f x\n"
      "    table after a game (a journal line) %8.4f s = 1/%.0f  (%s)\n"
      "    table after an import of one entry  %8.4f s = 1/%.0f  (%s)\n"
      "  whole processes (median of %d): bare gax --version %.4f s\n"
      "    gax --league-table                  %8.4f s = %.1f x bare  (%.4f s in full = %.1f x)\n"
      "    gax --bulletin=ansi --league        %8.4f s = %.1f x bare  (%.4f s in full = %.1f x)\n",
      count, static_cast<double>(fs::file_size(board.files.store())) / 1e6,
      static_cast<double>(fs::file_size(board.cache())) / 1e6, kRepeats, full, cached.seconds,
      full / cached.seconds, verdict(cached.same), recorded, recordedInFull,
      recordedInFull / recorded, median(afterGame), full / median(afterGame),
      verdict(afterGameCheck.same), median(afterImport), full / median(afterImport),
      verdict(afterImportCheck.same), kRepeats, bare, tableProcess, tableProcess / bare,
      tableProcessFull, tableProcessFull / bare, bulletinProcess, bulletinProcess / bare,
      bulletinProcessFull, bulletinProcessFull / bare);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10'000, 1'000'000};
  if (!fs::exists(gaxBinary())) {
    std::fprintf(stderr, "no gax at %s (set GAX_BINARY)\n", gaxBinary().c_str());
    return 1;
  }
  for (std::size_t count : sizes) {
    measure(count);
    std::fflush(stdout);
  }
  return 0;
}

// The store's batches against crashes: a store cut at any byte, or with a block of a
// batch lost as a power cut can lose it, reads as the whole batches before the damage,
// and the next batch is read after it; an import killed at random points leaves the
// store as it was before or after the import.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "league/held_keys.h"
#include "league/league_files.h"
#include "league/league_key_index.h"
#include "league/league_merge.h"
#include "league/league_store.h"
#include "league/league_table.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using league::EntryLine;

const testing::TestLeague kLeague({"HUB", "NODE1"});

std::vector<EntryLine> signedEntries(const std::string& board, std::uint64_t first,
                                     std::uint64_t count) {
  std::vector<EntryLine> entries;
  for (std::uint64_t sequence = first; sequence < first + count; ++sequence) {
    EntryLine entry = kLeague.entry(board, sequence);
    entry.signer = kLeague.key(board).publicKey();
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> linesOf(const std::vector<EntryLine>& entries) {
  std::vector<std::string> lines;
  for (const EntryLine& entry : entries) lines.push_back(entry.line);
  return lines;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class LeagueStoreTest : public ::testing::Test {
 protected:
  fs::path store() const { return directory.path() / league::kStoreFileName; }

  league::StoreContent read() const {
    league::StoreRead read = league::readStore(store());
    EXPECT_TRUE(read.content) << read.error;
    return read.content ? std::move(*read.content) : league::StoreContent{};
  }

  void append(const std::vector<EntryLine>& entries) {
    std::string whyNot;
    ASSERT_TRUE(league::appendToStore(store(), read(), entries, &whyNot)) << whyNot;
  }

  testing::TempDirectory directory;
};

TEST_F(LeagueStoreTest, BatchesAreAppendedAndNeverRewritten) {
  const std::vector<EntryLine> first = signedEntries("HUB", 1, 3);
  const std::vector<EntryLine> second = signedEntries("NODE1", 1, 2);
  append(first);
  const std::string afterFirst = testing::fileContents(store());
  append(second);
  const std::string afterSecond = testing::fileContents(store());
  EXPECT_EQ(afterSecond.substr(0, afterFirst.size()), afterFirst);
  league::StoreContent content = read();
  EXPECT_FALSE(content.torn);
  std::vector<std::string> expected = linesOf(first);
  for (const std::string& line : linesOf(second)) expected.push_back(line);
  EXPECT_EQ(linesOf(content.entries), expected);
  EXPECT_EQ(content.entries.back().signer, kLeague.key("NODE1").publicKey());
}

// Every length a crash can leave: the batches wholly within it, never part of one; and
// a batch appended after the cut is read after them.
TEST_F(LeagueStoreTest, AStoreCutAtAnyByteReadsAsItsWholeBatches) {
  const std::vector<std::vector<EntryLine>> batches = {
      signedEntries("HUB", 1, 2), signedEntries("NODE1", 1, 1), signedEntries("HUB", 3, 2)};
  std::vector<std::size_t> wholeAt;  // the file's length after each batch
  for (const auto& batch : batches) {
    append(batch);
    wholeAt.push_back(testing::fileContents(store()).size());
  }
  const std::string whole = testing::fileContents(store());
  const std::vector<EntryLine> later = signedEntries("NODE1", 2, 1);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    writeBytes(store(), whole.substr(0, cut));
    std::vector<std::string> expected;
    for (std::size_t b = 0; b < batches.size() && wholeAt[b] <= cut; ++b) {
      for (const std::string& line : linesOf(batches[b])) expected.push_back(line);
    }
    league::StoreContent content = read();
    ASSERT_EQ(linesOf(content.entries), expected) << "cut at " << cut;
    append(later);
    expected.push_back(later.front().line);
    ASSERT_EQ(linesOf(read().entries), expected) << "appended after a cut at " << cut;
  }
}

// A power cut can keep a batch's last block and lose one before it: the batch's digest
// shows it, and the batch was never there.
TEST_F(LeagueStoreTest, ABatchWithALostBlockIsNotRead) {
  append(signedEntries("HUB", 1, 2));
  const std::size_t firstEnd = testing::fileContents(store()).size();
  append(signedEntries("HUB", 3, 20));
  std::string damaged = testing::fileContents(store());
  const std::size_t block = 512;
  for (std::size_t at = firstEnd + 300; at < firstEnd + 300 + block; ++at) damaged[at] = '\0';
  writeBytes(store(), damaged);
  league::StoreContent content = read();
  EXPECT_TRUE(content.torn);
  EXPECT_EQ(content.entries.size(), 2u);
  // A flipped byte inside an entry's line is caught the same way.
  append({});
  std::string flipped = damaged.substr(0, firstEnd);
  flipped[flipped.find("entry ") + 10] ^= 1;
  writeBytes(store(), flipped);
  EXPECT_TRUE(read().entries.empty());
}

TEST_F(LeagueStoreTest, AStoreOfTheFirstFormIsReadAndWrittenAgainInTheNew) {
  const std::vector<EntryLine> old = signedEntries("HUB", 1, 3);
  writeBytes(store(), league::formatPacket(old));
  league::StoreContent content = read();
  EXPECT_TRUE(content.oldForm);
  EXPECT_EQ(linesOf(content.entries), linesOf(old));
  for (EntryLine& entry : content.entries) entry.signer = kLeague.key("HUB").publicKey();
  std::string whyNot;
  ASSERT_TRUE(league::appendToStore(store(), content, signedEntries("NODE1", 1, 1), &whyNot));
  EXPECT_TRUE(testing::fileContents(store()).starts_with(league::kStoreHeader));
  EXPECT_EQ(read().entries.size(), 4u);
}

// The keys of the store, as its index gives them after it is opened (and extended or
// built again, as what it was left as needs), are the store's own.
void expectIndexGivesTheStore(const fs::path& door, const std::string& context) {
  const fs::path store = door / league::kStoreFileName;
  league::StoreRead read = league::readStore(store, true);
  ASSERT_TRUE(read.content) << read.error;
  league::OpenedIndex opened = league::KeyIndex::open(store, door / league::kIndexFileName);
  ASSERT_TRUE(opened.index) << context << ": " << opened.error;
  const league::SortedKeys expected(read.content->keys);
  std::size_t keys = 0;
  for (const std::string tag : {"HUB", "NODE1"}) {
    EXPECT_EQ(opened.index->ofBoard(tag), expected.ofBoard(tag)) << context << ", " << tag;
    keys += expected.ofBoard(tag).size();
  }
  EXPECT_EQ(opened.index->keys(), keys) << context;
}

// How often a kill that waits for the store's batch looks, and how long after it the
// kill falls: longer than the index takes to be written and flushed, so that some kills
// fall before it is whole and some after.
constexpr std::chrono::microseconds kStorePoll{20};
constexpr std::chrono::microseconds kIndexWindow{4000};

// The real import, killed at random moments (half of them just after the store's batch
// is appended, while the index is written): afterwards the store holds the entries it
// held before, or those and the whole packet, its index gives the same keys, and
// another import completes it.
TEST_F(LeagueStoreTest, AnImportKilledAtAnyPointLeavesTheStoreBeforeOrAfter) {
  kLeague.installBoard("HUB", directory.path());
  const league::LeagueFiles files{directory.path(), directory.path() / "GAX.DAT"};
  std::optional<league::LeagueBoard> board = league::loadLeagueBoard(directory.path()).board;
  ASSERT_TRUE(board);
  const fs::path first = directory.path() / "first.gxl";
  const fs::path big = directory.path() / "big.gxl";
  writeBytes(first, league::formatPacket(signedEntries("NODE1", 1, 10)));
  writeBytes(big, league::formatPacket(signedEntries("NODE1", 11, 3000)));
  const league::LogSink quiet = [](const std::string&) {};
  ASSERT_TRUE(league::importPackets(files, *board, {first}, quiet).storeWritten);
  const std::string before = testing::fileContents(store());
  const std::string indexBefore = testing::fileContents(directory.path() / league::kIndexFileName);

  // How long an import takes here, so that the kills fall over all of it.
  const auto started = std::chrono::steady_clock::now();
  {
    testing::TempDirectory timing;
    kLeague.installBoard("HUB", timing.path());
    fs::copy_file(store(), timing.path() / league::kStoreFileName);
    league::importPackets({timing.path(), timing.path() / "GAX.DAT"}, *board, {big}, quiet);
  }
  const auto duration = std::chrono::steady_clock::now() - started;
  std::mt19937 random(11);
  std::size_t sawBefore = 0, sawAfter = 0;
  for (int run = 0; run < 24; ++run) {
    writeBytes(store(), before);
    writeBytes(directory.path() / league::kIndexFileName, indexBefore);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      league::importPackets(files, *board, {big}, quiet);
      _exit(0);
    }
    const long whole = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    if (run % 2 == 0) {
      std::uniform_int_distribution<long> delay(0, whole * 12 / 10);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    } else {
      // Once the store has grown by the batch, the index is being written: a moment later.
      const auto deadline = std::chrono::steady_clock::now() + 3 * duration;
      std::error_code error;
      while (fs::file_size(store(), error) == before.size() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kStorePoll);
      }
      std::uniform_int_distribution<long> delay(0, kIndexWindow.count());
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t held = read().entries.size();
    ASSERT_TRUE(held == 10 || held == 3010) << "run " << run << ": " << held << " entries";
    (held == 10 ? sawBefore : sawAfter)++;
    // Copied, so that the import below meets what the kill left of the index.
    {
      testing::TempDirectory copy;
      fs::copy(directory.path(), copy.path(), fs::copy_options::recursive);
      expectIndexGivesTheStore(copy.path(), "run " + std::to_string(run) + ", as the kill left it");
    }
    // Whatever the kill left, the next import completes the store.
    ASSERT_TRUE(league::importPackets(files, *board, {big}, quiet).error.empty());
    ASSERT_EQ(read().entries.size(), 3010u) << "run " << run;
    expectIndexGivesTheStore(directory.path(), "run " + std::to_string(run) + ", completed");
  }
  EXPECT_GT(sawBefore, 0u);
  EXPECT_GT(sawAfter, 0u);
}

// Imports through the store's keys, in any order and with repeats, give the table of
// all the entries: two boards that import the same random packets in different orders,
// some twice, show one table, and it is the table of the entries merged in memory.
TEST_F(LeagueStoreTest, ImportsInAnyOrderWithRepeatsGiveOneTable) {
  testing::TempDirectory other;
  kLeague.installBoard("HUB", directory.path());
  kLeague.installBoard("HUB", other.path());
  const league::LogSink quiet = [](const std::string&) {};
  std::optional<league::LeagueBoard> board = league::loadLeagueBoard(directory.path()).board;
  ASSERT_TRUE(board);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(seed);
    std::vector<EntryLine> all;
    std::vector<fs::path> packets;
    for (int p = 0; p < 6; ++p) {
      std::vector<EntryLine> packet;
      for (int e = 0; e < 8; ++e) {
        const std::string tag = random() % 2 ? "HUB" : "NODE1";
        // Few sequences, so that some entries repeat and some conflict.
        EntryLine entry = kLeague.entry(tag, 1 + random() % 12, "c" + std::to_string(random() % 3),
                                        static_cast<int>(random() % 40), 9);
        packet.push_back(entry);
        all.push_back(entry);
      }
      packets.push_back(directory.path() /
                        ("p" + std::to_string(seed) + "-" + std::to_string(p) + ".gxl"));
      writeBytes(packets.back(), league::formatPacket(packet));
    }
    std::vector<std::string> tables;
    for (const fs::path& door : {directory.path(), other.path()}) {
      fs::remove(door / league::kStoreFileName);
      const league::LeagueFiles files{door, door / "GAX.DAT"};
      std::vector<fs::path> order = packets;
      std::shuffle(order.begin(), order.end(), random);
      order.push_back(order[random() % order.size()]);
      for (const fs::path& packet : order) league::importPackets(files, *board, {packet}, quiet);
      league::LoadedStanding standing = league::loadLeagueStanding(files, quiet);
      ASSERT_TRUE(standing.standing) << standing.error;
      tables.push_back(league::formatLeagueTable("L", standing.standing->rows));
    }
    std::vector<EntryLine> merged;
    league::mergeEntries(merged, all, kLeague.config("HUB"));
    EXPECT_EQ(tables[0], tables[1]) << "seed " << seed;
    EXPECT_EQ(tables[0], league::formatLeagueTable("L", league::leagueTable(merged)))
        << "seed " << seed;
  }
}

}  // namespace
}  // namespace gax

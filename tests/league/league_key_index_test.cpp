// The index of the store's keys against the store it covers: imports through it give the
// store and the reports that a merge into the whole store read in memory gives, over
// random imports; an index that is missing, cut off, damaged, behind the store or of
// another store is extended or built again, with the same result; and a store written
// anew without what checkpoints cover gets an index of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "doubles/file_contents.h"
#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "league/held_keys.h"
#include "league/league_checkpoint.h"
#include "league/league_files.h"
#include "league/league_key_index.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_store.h"
#include "league/league_summary.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using league::EntryLine;
using league::IndexUse;

const testing::TestLeague kLeague({"HUB", "NODE1", "NODE2"});
const testing::TestLeague kOtherLeague({"HUB", "NODE1", "NODE2"}, "OTHERLEAGUE");
const std::vector<std::string> kBoards = {"HUB", "NODE1", "NODE2"};
const league::LogSink kQuiet = [](const std::string&) {};

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a report says, in a form to compare.
using ReportText =
    std::tuple<std::size_t, std::size_t, std::vector<std::string>, std::vector<std::string>>;
ReportText textOf(const league::MergeReport& report) {
  ReportText text{report.added, report.alreadyKnown, {}, {}};
  for (const league::Rejection& rejection : report.rejected) {
    std::get<2>(text).push_back(rejection.board + " " + std::to_string(rejection.sequence) + " " +
                                std::string(league::reasonText(rejection.reason)));
  }
  for (const league::Conflict& conflict : report.newConflicts) {
    std::get<3>(text).push_back(conflict.board + " " + std::to_string(conflict.sequence));
  }
  return text;
}

// A random packet: few sequences, so that entries repeat and conflict, and now and then
// an entry of another league, which is refused.
std::vector<EntryLine> randomPacket(std::mt19937& random, std::size_t most) {
  std::vector<EntryLine> packet;
  const std::size_t count = 1 + random() % most;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& board = kBoards[random() % kBoards.size()];
    const testing::TestLeague& league = random() % 16 == 0 ? kOtherLeague : kLeague;
    packet.push_back(league.entry(board, 1 + random() % 60, "c" + std::to_string(random() % 3),
                                  static_cast<int>(random() % 40), 9));
  }
  return packet;
}

class LeagueKeyIndexTest : public ::testing::Test {
 protected:
  static league::LeagueBoard boardIn(const fs::path& door) {
    kLeague.installBoard("HUB", door);
    return std::move(*league::loadLeagueBoard(door).board);
  }

  const fs::path& door() const { return directory.path(); }
  league::LeagueFiles files() const { return {door(), door() / "GAX.DAT"}; }
  fs::path store() const { return door() / league::kStoreFileName; }
  fs::path index() const { return door() / league::kIndexFileName; }

  // The import of one packet, and what the merge of its entries into the whole store,
  // read in memory, gives instead: the store's bytes after it and the report.
  void importAndCompare(const std::vector<EntryLine>& packet, const std::string& context) {
    league::StoreRead before = league::readStore(store());
    ASSERT_TRUE(before.content) << before.error;
    std::vector<EntryLine> held = std::move(before.content->entries);
    league::putInSetOrder(held);
    std::vector<EntryLine> added;
    const league::MergeReport expected = league::mergeEntries(held, packet, board.config, &added);
    std::string expectedStore = testing::fileContents(store());
    if (before.content->missing && !added.empty()) {
      expectedStore = std::string(league::kStoreHeader) + "\n" + league::formatBatch(added);
    } else if (!added.empty()) {
      expectedStore += (before.content->torn ? "#\n" : "") + league::formatBatch(added);
    }
    const fs::path file = door() / "in.gxl";
    writeBytes(file, league::formatPacket(packet));
    league::ImportResult result = league::importPackets(files(), board, {file}, kQuiet);
    ASSERT_TRUE(result.error.empty()) << context << ": " << result.error;
    ASSERT_EQ(result.packets.size(), 1u);
    EXPECT_EQ(textOf(result.packets.front().report), textOf(expected)) << context;
    EXPECT_EQ(testing::fileContents(store()), expectedStore) << context;
  }

  // The index agrees with the store: it covers all of it and holds each of its keys. Its
  // first opening does as `firstUse` says (any, when not given).
  void expectIndexAgrees(const std::string& context,
                         std::optional<IndexUse> firstUse = IndexUse::AsItWas) {
    if (!fs::exists(store())) {
      EXPECT_FALSE(fs::exists(index())) << context;
      return;
    }
    league::StoreRead read = league::readStore(store(), true);
    ASSERT_TRUE(read.content) << read.error;
    const std::set<league::HeldKey> keys(read.content->keys.begin(), read.content->keys.end());
    league::OpenedIndex opened = league::KeyIndex::open(store(), index());
    ASSERT_TRUE(opened.index) << opened.error;
    if (firstUse) EXPECT_EQ(opened.use, *firstUse) << context;
    EXPECT_EQ(opened.index->covers().length, read.content->wholeLength) << context;
    EXPECT_EQ(opened.index->keys(), keys.size()) << context;
    const league::SortedKeys expected(read.content->keys);
    for (const std::string& tag : kBoards) {
      EXPECT_EQ(opened.index->ofBoard(tag), expected.ofBoard(tag)) << context << ", " << tag;
      EXPECT_EQ(opened.index->firstOfBoard(tag), expected.firstOfBoard(tag)) << context;
    }
    for (const league::HeldKey& key : keys) {
      ASSERT_EQ(opened.index->inSlot(key.board, key.sequence),
                expected.inSlot(key.board, key.sequence))
          << context << ", " << key.board << " " << key.sequence;
    }
  }

  testing::TempDirectory directory;
  league::LeagueBoard board = boardIn(directory.path());
};

// Random packets imported one after another, the index now and then left behind the
// store (an older program appending, or an import stopped before the index's turn),
// cut off or removed: every import gives what the merge into the whole store gives.
TEST_F(LeagueKeyIndexTest, RandomImportsGiveWhatTheWholeStoreGives) {
  std::size_t mostRuns = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    fs::remove(store());
    fs::remove(index());
    std::mt19937 random(seed);
    std::string savedIndex;
    for (int step = 0; step < 40; ++step) {
      const std::string context = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      switch (random() % 8) {
        case 0:  // an older program appends a batch and leaves the index as it was
          if (fs::exists(store())) {
            std::vector<EntryLine> batch = {kLeague.entry("NODE2", 100 + step)};
            batch.front().signer = kLeague.key("NODE2").publicKey();
            league::StoreRead read = league::readStore(store());
            std::string whyNot;
            ASSERT_TRUE(league::appendToStore(store(), *read.content, batch, &whyNot));
          }
          break;
        case 1:  // the index as an earlier import left it
          if (!savedIndex.empty()) writeBytes(index(), savedIndex);
          break;
        case 2:
          if (fs::exists(index())) fs::resize_file(index(), fs::file_size(index()) * 2 / 3);
          break;
        case 3:
          fs::remove(index());
          break;
        default:
          break;
      }
      if (step % 5 == 0 && fs::exists(index())) savedIndex = testing::fileContents(index());
      importAndCompare(randomPacket(random, 12), context);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
      expectIndexAgrees(context);
      mostRuns = std::max(mostRuns, league::KeyIndex::open(store(), index()).index->runs());
    }
  }
  // The imports made runs to merge, not one run rewritten each time.
  EXPECT_GT(mostRuns, 1u);
}

// A power cut keeps the index's bytes up to some point of what an import appends to it
// (its run is flushed before its footer, so no later byte without the earlier ones),
// beside the store as it was before the import's batch or after it: at every such
// point the index gives the store's keys, and the import done again completes both.
TEST_F(LeagueKeyIndexTest, AnIndexCutAtAnyByteOfAnImportGivesTheStore) {
  std::vector<EntryLine> first, second;
  for (std::uint64_t sequence = 1; sequence <= 40; ++sequence) {
    first.push_back(kLeague.entry("NODE1", sequence));
  }
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    second.push_back(kLeague.entry("NODE2", sequence));
  }
  importAndCompare(first, "first");
  const std::string storeBefore = testing::fileContents(store());
  const std::string indexBefore = testing::fileContents(index());
  importAndCompare(second, "second");
  const std::string storeAfter = testing::fileContents(store());
  const std::string indexAfter = testing::fileContents(index());
  ASSERT_EQ(league::KeyIndex::open(store(), index()).index->runs(), 2u)
      << "the second import was to append a run in place";
  ASSERT_TRUE(indexAfter.starts_with(indexBefore));
  for (const std::string* storeBytes : {&storeBefore, &storeAfter}) {
    for (std::size_t cut = indexBefore.size(); cut <= indexAfter.size(); ++cut) {
      const std::string context = std::string(storeBytes == &storeBefore ? "before" : "after") +
                                  ", index cut at " + std::to_string(cut);
      writeBytes(store(), *storeBytes);
      writeBytes(index(), indexAfter.substr(0, cut));
      expectIndexAgrees(context, std::nullopt);
      importAndCompare(second, context);
      ASSERT_EQ(testing::fileContents(store()), storeAfter) << context;
      if (HasFailure()) return;
    }
  }
}

// What an index may be found as, and what opening it does; the import after it gives
// what the whole store gives either way.
struct IndexCase {
  const char* name;
  std::function<void(const fs::path& store, const fs::path& index)> damage;
  IndexUse use;
};

std::vector<EntryLine> signedByOwnBoard(std::vector<EntryLine> entries) {
  for (EntryLine& entry : entries) entry.signer = kLeague.key(entry.entry.board).publicKey();
  return entries;
}

void flipByte(const fs::path& path, std::uint64_t at) {
  std::string bytes = testing::fileContents(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  writeBytes(path, bytes);
}

void appendOutsideTheIndex(const fs::path& store, const std::vector<EntryLine>& entries) {
  league::StoreRead read = league::readStore(store);
  std::string whyNot;
  ASSERT_TRUE(league::appendToStore(store, *read.content, signedByOwnBoard(entries), &whyNot));
}

const IndexCase kIndexCases[] = {
    {"as it was", [](const fs::path&, const fs::path&) {}, IndexUse::AsItWas},
    {"missing", [](const fs::path&, const fs::path& index) { fs::remove(index); },
     IndexUse::Rebuilt},
    {"cut in its footer",
     [](const fs::path&, const fs::path& index) {
       fs::resize_file(index, fs::file_size(index) - 3);
     },
     IndexUse::Rebuilt},
    {"cut in its last run",
     [](const fs::path&, const fs::path& index) {
       fs::resize_file(index, fs::file_size(index) - 200);
     },
     IndexUse::Rebuilt},
    {"with a run appended and no footer after it",
     [](const fs::path&, const fs::path& index) {
       std::ofstream(index, std::ios::binary | std::ios::app) << std::string(80, 'x');
     },
     IndexUse::Rebuilt},
    {"with a byte of its footer changed",
     [](const fs::path&, const fs::path& index) { flipByte(index, fs::file_size(index) - 30); },
     IndexUse::Rebuilt},
    {"with a byte of a run's fences changed",
     [](const fs::path&, const fs::path& index) {
       // The one run's one fence stands before the footer of one run.
       flipByte(index, fs::file_size(index) - 88 - 20);
     },
     IndexUse::Rebuilt},
    {"not an index",
     [](const fs::path&, const fs::path& index) { writeBytes(index, "GAX-LEAGUE 1\nend 0\n"); },
     IndexUse::Rebuilt},
    {"behind a store appended by a program that does not know it",
     [](const fs::path& store, const fs::path&) {
       appendOutsideTheIndex(store, {kLeague.entry("NODE2", 7), kLeague.entry("NODE1", 2, "Eve")});
     },
     IndexUse::Extended},
    {"behind a store whose last batch was cut by a crash",
     [](const fs::path& store, const fs::path&) {
       std::ofstream(store, std::ios::binary | std::ios::app)
           << league::formatBatch(signedByOwnBoard({kLeague.entry("NODE2", 9)})).substr(0, 50);
     },
     IndexUse::AsItWas},
    {"of a store written anew with fewer entries",
     [](const fs::path& store, const fs::path&) {
       std::string whyNot;
       ASSERT_TRUE(
           league::rewriteStore(store, signedByOwnBoard({kLeague.entry("NODE1", 1)}), &whyNot));
     },
     IndexUse::Rebuilt},
    {"of another store as long as its own",
     [](const fs::path& store, const fs::path&) {
       // The same batches of entries of another caller with a name of as many letters.
       const std::uint64_t length = fs::file_size(store);
       std::vector<EntryLine> first, second;
       for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
         first.push_back(kLeague.entry("NODE1", sequence, "Bobby"));
         second.push_back(kLeague.entry("NODE1", sequence + 3, "Bobby"));
       }
       writeBytes(store, std::string(league::kStoreHeader) + "\n" +
                             league::formatBatch(signedByOwnBoard(first)) +
                             league::formatBatch(signedByOwnBoard(second)));
       ASSERT_EQ(fs::file_size(store), length);
     },
     IndexUse::Rebuilt},
    {"of a store replaced by its first form",
     [](const fs::path& store, const fs::path&) {
       writeBytes(store, league::formatPacket({kLeague.entry("NODE1", 1)}));
     },
     IndexUse::Rebuilt},
};

void PrintTo(const IndexCase& indexCase, std::ostream* out) {
  *out << indexCase.name;
}

class IndexCaseTest : public LeagueKeyIndexTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexCaseTest, IsExtendedOrBuiltAgainWithTheSameResult) {
  // A store of six entries of NODE1 in two batches (its index: one run of them).
  std::vector<EntryLine> first, second;
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    first.push_back(kLeague.entry("NODE1", sequence, "Alice"));
    second.push_back(kLeague.entry("NODE1", sequence + 3, "Alice"));
  }
  importAndCompare(first, "first");
  importAndCompare(second, "second");
  GetParam().damage(store(), index());
  if (HasFatalFailure()) return;
  {
    // Looked at in a copy, so that the import below meets the index as it was left.
    testing::TempDirectory copy;
    fs::copy(door(), copy.path(), fs::copy_options::recursive);
    league::StoreRead read = league::readStore(copy.path() / league::kStoreFileName);
    ASSERT_TRUE(read.content);
    if (!read.content->oldForm) {
      league::OpenedIndex opened = league::KeyIndex::open(copy.path() / league::kStoreFileName,
                                                          copy.path() / league::kIndexFileName);
      ASSERT_TRUE(opened.index) << opened.error;
      EXPECT_EQ(opened.use, GetParam().use);
    }
  }
  std::vector<EntryLine> packet = {kLeague.entry("NODE1", 2, "Alice"),
                                   kLeague.entry("NODE1", 5, "Carol"), kLeague.entry("NODE2", 7),
                                   kLeague.entry("HUB", 1)};
  if (league::readStore(store()).content->oldForm) {
    // Written anew in the new form by the import: the index follows it.
    const fs::path file = door() / "in.gxl";
    writeBytes(file, league::formatPacket(packet));
    ASSERT_TRUE(league::importPackets(files(), board, {file}, kQuiet).storeWritten);
  } else {
    importAndCompare(packet, GetParam().name);
  }
  expectIndexAgrees(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(IndexFound, IndexCaseTest, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The digest a checkpoint is checked against, from the keys stored and added read one
// at a time, is the one from all of them in memory: over random sequences with gaps and
// sequences held twice, split at random between the store and the import.
TEST(LeagueHeldKeys, TheDigestReadKeyByKeyIsTheDigestOfAllTheKeys) {
  std::size_t whole = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    std::vector<league::HeldKey> all, stored;
    std::vector<league::HeldKey> added;
    for (std::uint64_t sequence = 1; sequence <= 12; ++sequence) {
      const int copies = random() % 12 == 0 ? 0 : random() % 10 == 0 ? 2 : 1;
      for (int copy = 0; copy < copies; ++copy) {
        const league::HeldKey key =
            league::keyOf("NODE1", sequence, std::to_string(sequence) + "/" + std::to_string(copy));
        all.push_back(key);
        (random() % 3 == 0 ? added : stored).push_back(key);
      }
    }
    for (const std::string other : {"HUB", "NODE2"}) {
      stored.push_back(league::keyOf(other, 1 + random() % 5, other));
      all.push_back(stored.back());
    }
    std::sort(all.begin(), all.end());
    const league::SortedKeys sorted(stored);
    league::HeldKeys keys(sorted);
    for (league::HeldKey& key : added) keys.add(key);
    for (std::uint64_t upTo = 0; upTo <= 13; ++upTo) {
      const std::optional<std::string> expected = league::digestOfKeys(all, "NODE1", upTo);
      EXPECT_EQ(league::digestOfHeldKeys(keys, "NODE1", upTo), expected)
          << "seed " << seed << ", to " << upTo;
      whole += expected.has_value();
    }
  }
  EXPECT_GT(whole, 60u) << "the cases were to hold runs without gaps too";
}

// A record damaged in place after it was flushed (a disk's fault, not a crash's) is
// not covered by the footer's digests; the block a look-up reads shows it, the import
// stops before it writes anything and removes the index, and the next one builds it
// again and imports as the whole store would.
TEST_F(LeagueKeyIndexTest, ARecordDamagedInPlaceStopsOneImportAndTheIndexIsBuiltAgain) {
  std::vector<EntryLine> first;
  for (std::uint64_t sequence = 1; sequence <= 5; ++sequence) {
    first.push_back(kLeague.entry("NODE1", sequence));
  }
  importAndCompare(first, "first");
  const std::string storeBefore = testing::fileContents(store());
  // The board's first letter in the run's first record: out of its fence's place.
  constexpr std::size_t kFirstRecord = 32;
  flipByte(index(), kFirstRecord);
  const std::vector<EntryLine> packet = {kLeague.entry("NODE1", 3), kLeague.entry("NODE1", 6)};
  const fs::path file = door() / "in.gxl";
  writeBytes(file, league::formatPacket(packet));
  league::ImportResult stopped = league::importPackets(files(), board, {file}, kQuiet);
  EXPECT_NE(stopped.error.find("damaged"), std::string::npos) << stopped.error;
  EXPECT_TRUE(stopped.packets.empty());
  EXPECT_EQ(testing::fileContents(store()), storeBefore);
  EXPECT_FALSE(fs::exists(index()));
  importAndCompare(packet, "the next import");
  expectIndexAgrees("the next import");
}

// An index that cannot be written (here a directory in its place) costs the import its
// speed, not its entries: it reads the store's keys whole, and says so.
TEST_F(LeagueKeyIndexTest, AnIndexThatCannotBeWrittenLeavesTheImportAsItWas) {
  importAndCompare({kLeague.entry("NODE1", 1), kLeague.entry("NODE1", 2)}, "first");
  fs::remove(index());
  fs::create_directories(index() / "in the way");
  std::vector<std::string> log;
  std::vector<EntryLine> packet = {kLeague.entry("NODE1", 2), kLeague.entry("NODE1", 2, "Eve"),
                                   kLeague.entry("NODE2", 1)};
  importAndCompare(packet, "without an index");
  const fs::path file = door() / "again.gxl";
  writeBytes(file, league::formatPacket(packet));
  league::importPackets(files(), board, {file},
                        [&log](const std::string& line) { log.push_back(line); });
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("reads the keys of the whole store"), std::string::npos)
      << log.front();
  EXPECT_TRUE(fs::is_directory(index()));
}

// An import that drops what a checkpoint covers and every peer holds writes the store
// anew; its index is built again and the next import goes through it.
TEST_F(LeagueKeyIndexTest, FollowsTheStoreWrittenAnewWithoutWhatCheckpointsCover) {
  std::vector<EntryLine> covered;
  for (std::uint64_t sequence = 1; sequence <= 20; ++sequence) {
    covered.push_back(kLeague.entry("NODE1", sequence, "c" + std::to_string(sequence % 3)));
  }
  importAndCompare(covered, "the entries a checkpoint covers");
  const std::uint64_t lengthBefore = fs::file_size(store());

  std::vector<EntryLine> held = signedByOwnBoard(covered);
  league::putInSetOrder(held);
  std::optional<league::Checkpoint> checkpoint =
      league::makeCheckpoint(held, kLeague.league(), "NODE1", kLeague.key("NODE1"));
  ASSERT_TRUE(checkpoint);
  league::SignedSummary summary{"NODE1", 1000, league::summaryOf(held), {}};
  league::signSummary(summary, kLeague.key("NODE1"));
  // A checkpoint of other entries for the same sequences is refused against the keys
  // the index holds, and the store is left as it was.
  std::vector<EntryLine> others;
  for (const EntryLine& entry : held)
    others.push_back(kLeague.entry("NODE1", entry.entry.sequence, "Eve"));
  const fs::path forged = door() / "forged.gxl";
  writeBytes(forged, league::formatSummaryPacket(
                         summary, {},
                         {*league::makeCheckpoint(signedByOwnBoard(others), kLeague.league(),
                                                  "NODE1", kLeague.key("NODE1"))}));
  league::ImportResult refused = league::importPackets(files(), board, {forged}, kQuiet);
  ASSERT_EQ(refused.packets.front().checkpointsRefused.size(), 1u);
  EXPECT_NE(refused.packets.front().checkpointsRefused.front().find("does not match"),
            std::string::npos);
  EXPECT_EQ(fs::file_size(store()), lengthBefore);
  const fs::path packet = door() / "node1.gxl";
  writeBytes(packet,
             league::formatSummaryPacket(summary, {kLeague.entry("NODE1", 21)}, {*checkpoint}));
  std::vector<std::string> log;
  league::ImportResult result = league::importPackets(
      files(), board, {packet}, [&log](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(result.packets.front().report.added, 1u);
  ASSERT_LT(fs::file_size(store()), lengthBefore) << "the covered entries were not dropped";
  EXPECT_EQ(league::readStore(store()).content->entries.size(), 1u);
  expectIndexAgrees("after the drop");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("cannot be written"), std::string::npos) << line;
  }
  // A covered entry again is known through the checkpoint; a new one is added once.
  const fs::path again = door() / "again.gxl";
  writeBytes(again, league::formatPacket({covered[4], kLeague.entry("NODE1", 22)}));
  result = league::importPackets(files(), board, {again}, kQuiet);
  ASSERT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(result.packets.front().report.added, 1u);
  EXPECT_EQ(result.packets.front().report.alreadyKnown, 1u);
  expectIndexAgrees("after the next import");
}

}  // namespace
}  // namespace gax

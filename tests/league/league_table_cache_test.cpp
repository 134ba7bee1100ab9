// The league table from the tallies kept in gaxleague.tab against the table counted in
// full from the store, the journal and the checkpoints: the same bytes and the same log
// lines after any sequence of imports, recorded games, roster and checkpoint changes,
// store rewrites and crashes; tallies that do not match what they were counted from are
// never used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "doubles/temp_directory.h"
#include "doubles/test_league.h"
#include "league/journal.h"
#include "league/league_checkpoint.h"
#include "league/league_checkpoints_file.h"
#include "league/league_files.h"
#include "league/league_merge.h"
#include "league/league_packet.h"
#include "league/league_reading.h"
#include "league/league_store.h"
#include "league/league_table.h"
#include "league/league_table_cache.h"
#include "league/league_table_count.h"
#include "platform/files/record_file.h"

namespace gax {
namespace {

namespace fs = std::filesystem;
using league::EntryLine;

// Puts a board's league files through imports, recordings, changes and damage, and after each
// compares two readings of its table. TallyBoard owns the directory and changes the files in it;
// table() goes through the tallies and may write them anew, while fullTable() counts from the
// store, journal and checkpoints. Both load the configuration from disk each time, so a change of
// roster shows at the next read. The order of calls matters, because what table() leaves in the
// tallies decides whether the next read can do without a full count. Later tests work on the
// tallies directly and with several readers at once.
const std::vector<std::string> kTags{"HUB", "NODE1", "NODE2", "NODE3"};
const testing::TestLeague kLeague(kTags);
const std::string kSelf = "HUB";
constexpr std::size_t kNode2 = 2;  // NODE2's place in kTags, which gives its next key
// The first sequence that NODE2's next key may sign. The roster text and randomPacket both use it,
// so they agree on which games are valid.
constexpr std::uint64_t kNode2NextKeyFrom = 3;

// Binary mode keeps the bytes as they are, which the byte comparisons need. A file that cannot be
// opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are handed to the file
// before the next reader opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaves what is there untouched, so a fragment can be added as a crash in the middle of an append
// would leave it.
void appendFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The rosters the board goes through: the league's, one where NODE2 signs with its next
// key from its third game on, and one without NODE3.
enum class RosterKind { Base, Node2NextKey, WithoutNode3 };

// The text for the board kSelf under one of the three rosters. Base returns the league's own text
// unchanged.
std::string configText(RosterKind kind) {
  if (kind == RosterKind::Node2NextKey) {
    return kLeague.withNextKey("NODE2", kNode2NextKeyFrom).configText(kSelf);
  }
  std::string text = kLeague.configText(kSelf);
  if (kind == RosterKind::WithoutNode3) {
    const std::size_t line = text.find("board NODE3 ");
    // Erases from the start of the line through its newline, so no empty line stays behind in the
    // configuration.
    text.erase(line, text.find('\n', line) + 1 - line);
  }
  return text;
}

// What one reading gave. The log keeps the order in which lines were told, and the comparisons
// hold that order too.
struct Read {
  std::string table;
  std::vector<std::string> log;
  // True when table() had to count in full. fullTable() leaves it false although it counts
  // everything, so it means something for table() alone.
  bool counted = false;
};

// A board in a temporary directory, and what happens to its league files.
class TallyBoard {
 public:
  TallyBoard() { kLeague.installBoard(kSelf, directory_.path()); }

  const league::LeagueFiles& files() const { return files_; }
  fs::path cache() const { return directory_.path() / league::kTableCacheFileName; }
  // Loads from disk on each call, so setRoster takes effect at once. The configuration must load,
  // since the result is dereferenced unchecked.
  league::LeagueBoard board() const {
    return std::move(*league::loadLeagueBoard(directory_.path()).board);
  }

  // The table as the bulletins and --league-table read it.
  Read table() const {
    Read read;
    // Although the method is const, this call can write the tallies file: fillBoard relies on a
    // first read leaving it for the second.
    league::CountedTable counted = league::countLeagueTable(
        files_, board(), [&read](const std::string& line) { read.log.push_back(line); });
    EXPECT_TRUE(counted.rows) << counted.error;
    read.counted = counted.counted;
    if (counted.rows) read.table = league::formatLeagueTable(kLeague.league(), *counted.rows);
    return read;
  }

  // The table counted from everything, as it was before there were tallies.
  Read fullTable() const {
    Read read;
    const league::LogSink log = [&read](const std::string& line) { read.log.push_back(line); };
    const league::LeagueBoard self = board();
    // The entries are read before the checkpoints, and both tell the same log. Swapping the two
    // would change the order of lines that the tests compare.
    league::KnownEntries known = league::readKnownEntries(files_, self, log);
    EXPECT_TRUE(known.entries) << known.error;
    // Held checkpoints pass through the current configuration before they count, so the same file
    // can give another table under another roster.
    const std::vector<league::Checkpoint> checkpoints =
        league::checkpointsCountingUnder(league::readCheckpoints(files_, log), self.config);
    read.table = league::formatLeagueTable(
        kLeague.league(),
        league::leagueTable(known.entries.value_or(std::vector<EntryLine>{}), checkpoints));
    return read;
  }

  // This board's next games, journaled as a recording journals them: under the score
  // file's lock.
  void record(int games, int salt = 0) {
    std::string whyNot;
    // The lock has to last until the lines are appended. The tail read under it then still is the
    // journal's end when the append uses it.
    std::optional<platform::files::RecordFile> scoreLock = platform::files::RecordFile::open(
        files_.scoreFile, league::kLockRecordLength, platform::files::FileLock::Exclusive, &whyNot);
    ASSERT_TRUE(scoreLock) << whyNot;
    std::optional<league::JournalTail> tail = league::readJournalTailOf(files_, &whyNot);
    ASSERT_TRUE(tail) << whyNot;
    std::vector<std::string> lines;
    for (int i = 0; i < games; ++i) {
      // Counts up before use, so sequences start at 1 and run on across calls, even after the
      // journal has been removed.
      const std::uint64_t sequence = ++ownGames_;
      // The entry follows from its sequence and the salt: with salt 0, game 7 is by "own1" with 27
      // and 19.
      const league::EntryLine entry =
          kLeague.entry(kSelf, sequence, "own" + std::to_string((sequence + salt) % 3),
                        static_cast<int>(20 + sequence % 25), 19);
      lines.push_back(league::formatGameLine({1, std::string("\x01", 1), entry}));
    }
    ASSERT_TRUE(league::appendJournalLines(files_, *tail, lines, &whyNot)) << whyNot;
  }

  // A game of this board journaled with a signature of no key of its own, which the
  // roster refuses and the log is told of on every read.
  void recordRefused() {
    std::string whyNot;
    std::optional<platform::files::RecordFile> scoreLock = platform::files::RecordFile::open(
        files_.scoreFile, league::kLockRecordLength, platform::files::FileLock::Exclusive, &whyNot);
    std::optional<league::JournalTail> tail = league::readJournalTailOf(files_, &whyNot);
    ASSERT_TRUE(scoreLock && tail) << whyNot;
    // The refused game uses up a sequence as well, so the next good game gets the number after it
    // and does not collide.
    const EntryLine forged = testing::TestLeague::signedBy(kLeague.plainEntry(kSelf, ++ownGames_),
                                                           testing::TestLeague::outsiderKey());
    ASSERT_TRUE(league::appendJournalLines(
        files_, *tail, {league::formatGameLine({1, std::string("\x01", 1), forged})}, &whyNot));
  }

  // Takes the same way as a real import: the entries are written to a packet file, read from there
  // and the file is removed. The import's own log lines are dropped, as the tests compare those of
  // the table readings.
  void import(const std::vector<EntryLine>& entries) {
    const fs::path packet = directory_.path() / ("in" + std::to_string(++packets_) + ".gxl");
    writeFile(packet, league::formatPacket(entries));
    // board() is loaded here, so the import judges entries by the roster on disk at this moment,
    // even if another is put back before the table is read.
    league::importPackets(files_, board(), {packet}, [](const std::string&) {});
    fs::remove(packet);
  }

  void setRoster(RosterKind kind) {
    writeFile(directory_.path() / league::kConfigFileName, configText(kind));
  }

  // A store that cannot be read gives an empty list, so callers must allow for no entries.
  std::vector<EntryLine> storeEntries() const {
    league::StoreRead read = league::readStore(files_.store());
    return read.content ? std::move(read.content->entries) : std::vector<EntryLine>{};
  }

  // The checkpoint of `tag`'s entries that the store holds, kept as an import keeps it.
  void checkpoint(const std::string& tag) {
    std::vector<EntryLine> held = storeEntries();
    league::putInSetOrder(held);
    std::optional<league::Checkpoint> made =
        league::makeCheckpoint(held, kLeague.league(), tag, kLeague.key(tag));
    // When no checkpoint can be made of what the store holds, the file stays as it was, and for
    // the table the step changes nothing.
    if (!made) return;
    league::HeldCheckpoints checkpoints;
    if (fs::exists(files_.checkpoints())) {
      // The checkpoints already held are read first, so that only the one for `tag` is replaced.
      // value() throws if the file does not parse.
      checkpoints = league::parseCheckpointsFile(readFile(files_.checkpoints())).value();
    }
    checkpoints[tag] = *made;
    writeFile(files_.checkpoints(), league::formatCheckpointsFile(checkpoints));
  }

  std::uint64_t ownGames() const { return ownGames_; }

 private:
  // Must stay declared before files_, which is built from its path: members are initialised in the
  // order they are declared.
  testing::TempDirectory directory_;
  league::LeagueFiles files_{directory_.path(), directory_.path() / "gaxscore.dat"};
  // The last sequence given out, refused games included. It is not the number of games that the
  // files still hold.
  std::uint64_t ownGames_ = 0;
  int packets_ = 0;
};

// The entry a board signs for a sequence: always the same line, so that a packet sent
// again brings the same entries; `other` gives a second line for the same sequence.
EntryLine peerEntry(const std::string& tag, std::uint64_t sequence, bool other = false,
                    bool nextKey = false) {
  // The remainder is 0 to 34, so the count is 10 to 44 and its partner 5 to 39. NODE1's game 3
  // gives (21 + 5) % 35 = 26, so 36 and 13. The two add up to 49, an odd number, so they are never
  // equal.
  const int count = static_cast<int>(10 + (sequence * 7 + tag.size()) % 35);
  league::LeagueEntry entry = kLeague.plainEntry(
      tag, sequence, (other ? "forged" : "c") + std::to_string(sequence % 4), count, 49 - count);
  // Each fifth game belongs to a visitor whose home is another board. The home must differ from
  // the recording board, or the entry would not parse.
  if (sequence % 5 == 0) entry.homeBoard = tag == "NODE1" ? "NODE2" : "NODE1";
  // The next key is NODE2's whatever the tag, so `nextKey` makes a valid signature for NODE2
  // alone.
  if (nextKey) return testing::TestLeague::signedBy(entry, testing::TestLeague::nextKeyOf(kNode2));
  return testing::TestLeague::signedBy(entry, kLeague.key(tag));
}

void expectSameAsFull(const TallyBoard& board, const std::string& context) {
  // The reading through the tallies comes first, so it meets the files just as the change under
  // test left them.
  const Read read = board.table();
  const Read full = board.fullTable();
  EXPECT_EQ(read.table, full.table) << context;
  EXPECT_EQ(read.log, full.log) << context;
}

// Entries of the other boards as their packets bring them: new games mostly, some sent
// again, now and then a forgery of a held one; NODE2's later games signed by either key.
std::vector<EntryLine> randomPacket(std::mt19937& random,
                                    std::map<std::string, std::uint64_t>& sent,
                                    const TallyBoard& board) {
  std::vector<EntryLine> entries;
  // The bound is drawn anew before each pass. The first pass always runs and a sixth never can, so
  // a packet brings 1 to 5 entries of other boards.
  for (unsigned i = 0; i < 1 + random() % 5; ++i) {
    const std::string tag = kTags[1 + random() % 3];
    // Ranges from 1 to two past the highest sent. After 4 that is 1 to 6: up to 4 may be a repeat,
    // 5 is the next, and 6 leaves a gap that a later packet may fill.
    const std::uint64_t sequence = 1 + random() % (sent[tag] + 2);
    sent[tag] = std::max(sent[tag], sequence);
    // The last draw is made only for NODE2 from its third game on. Changing the order of these
    // tests shifts each later choice for the same seed.
    const bool nextKey = tag == "NODE2" && sequence >= kNode2NextKeyFrom && random() % 2;
    entries.push_back(peerEntry(tag, sequence, random() % 25 == 0, nextKey));
  }
  // This board's own games, relayed back by a peer.
  if (random() % 4 == 0 && board.ownGames() > 0) {
    entries.push_back(kLeague.entry(kSelf, 1 + random() % board.ownGames()));
  }
  return entries;
}

// A checkpoint of games this board never got: a board that joined late.
void checkpointOfGamesNotHeld(TallyBoard& board, const std::string& tag, std::uint64_t upTo) {
  std::vector<EntryLine> games;
  // peerEntry makes the same line for the same arguments, so a later import can bring the very
  // games this checkpoint already counts.
  for (std::uint64_t sequence = 1; sequence <= upTo; ++sequence) {
    games.push_back(peerEntry(tag, sequence));
  }
  league::HeldCheckpoints checkpoints;
  if (fs::exists(board.files().checkpoints())) {
    checkpoints = league::parseCheckpointsFile(readFile(board.files().checkpoints())).value();
  }
  // `upTo` must be at least 1 for there to be games to sum up; the result is dereferenced
  // unchecked. Both callers keep to that.
  checkpoints[tag] = *league::makeCheckpoint(games, kLeague.league(), tag, kLeague.key(tag));
  writeFile(board.files().checkpoints(), league::formatCheckpointsFile(checkpoints));
}

TEST(LeagueTableCache, GivesTheFullCountsTableAcrossRandomHistories) {
  constexpr int kSeeds = 10;
  constexpr int kSteps = 40;
  int fromTallies = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    // The standard fixes the numbers this generator gives for a seed, so the seed and step in a
    // failure message are enough to repeat it.
    std::mt19937 random(seed);
    TallyBoard board;
    std::map<std::string, std::uint64_t> sent;
    RosterKind roster = RosterKind::Base;
    const auto nextRoster = [&] {
      // Adds 1 or 2 modulo 3, so the roster drawn always differs from the current one: from 1 it
      // goes to 2 or 0.
      return static_cast<RosterKind>((static_cast<int>(roster) + 1 + random() % 2) % 3);
    };
    for (int step = 0; step < kSteps; ++step) {
      // Of 23 equally likely values, 7 import and 4 record, so nearly half the steps are plain
      // appends; the other twelve events get one value each.
      const unsigned choice = random() % 23;
      std::string what;
      if (choice < 7) {
        what = "import";
        board.import(randomPacket(random, sent, board));
      } else if (choice < 11) {
        what = "recorded games";
        board.record(1 + static_cast<int>(random() % 2));
      } else if (choice == 11) {
        what = "roster change";
        roster = nextRoster();
        board.setRoster(roster);
      } else if (choice == 12) {
        what = "an import under another roster, put back after it";
        // `roster` itself stays unchanged, so the read after this step sees the old roster with a
        // store that was filled under another one.
        board.setRoster(nextRoster());
        board.import(randomPacket(random, sent, board));
        board.setRoster(roster);
      } else if (choice == 13) {
        what = "checkpoint";
        board.checkpoint(kTags[1 + random() % 3]);
      } else if (choice == 14) {
        what = "checkpoint of games not held";
        const std::string tag = kTags[1 + random() % 3];
        // One past the highest sequence sent, so the checkpoint covers at least one game that no
        // packet has brought.
        checkpointOfGamesNotHeld(board, tag, sent[tag] + 1);
      } else if (choice == 15) {
        what = "checkpoints dropped";
        fs::remove(board.files().checkpoints());
      } else if (choice == 16) {
        what = "store rewritten, then grown";
        std::vector<EntryLine> entries = board.storeEntries();
        // The guard keeps the remainder from dividing by zero when the store is missing or empty.
        if (!entries.empty()) entries.erase(entries.begin() + random() % entries.size());
        std::string whyNot;
        ASSERT_TRUE(league::rewriteStore(board.files().store(), entries, &whyNot)) << whyNot;
        // The three imports can bring the file back to its former length or past it, so its size
        // alone does not show that an entry is gone.
        for (int packet = 0; packet < 3; ++packet) board.import(randomPacket(random, sent, board));
      } else if (choice == 17) {
        what = "store lost";
        fs::remove(board.files().store());
      } else if (choice == 18) {
        what = "journal line cut off";
        // No newline follows, as when a recording dies in the middle of its write. Both readings
        // must treat the fragment alike.
        appendFile(board.files().journal(), "game 9");
      } else if (choice == 19) {
        what = "store batch cut off";
        // Without the check, appending would create a store consisting of nothing but the
        // fragment, which is a different event.
        if (fs::exists(board.files().store())) appendFile(board.files().store(), "batch\nsigner ");
      } else if (choice == 20) {
        what = "tallies lost";
        fs::remove(board.cache());
      } else if (choice == 21) {
        what = "a game the roster refuses";
        board.recordRefused();
      } else {
        what = "nothing";
      }
      const Read read = board.table();
      const Read full = board.fullTable();
      // Stops at the first difference, because the later steps build on the same files and would
      // only repeat it.
      ASSERT_EQ(read.table, full.table) << "seed " << seed << " step " << step << ": " << what;
      ASSERT_EQ(read.log, full.log) << "seed " << seed << " step " << step << ": " << what;
      if (!read.counted) ++fromTallies;
    }
  }
  // Most reads follow an append, which the tallies take without a full count.
  EXPECT_GT(fromTallies, kSeeds * kSteps / 3);
}

// A board with a store and a journal whose tallies are written.
void fillBoard(TallyBoard& board) {
  std::vector<EntryLine> entries;
  // The boards end up with NODE1 at 7 and the other two at 6. The cases below pick their next
  // sequences, such as NODE2 7 and NODE1 8, from that.
  for (std::uint64_t sequence = 1; sequence <= 6; ++sequence) {
    for (const std::string tag : {"NODE1", "NODE2", "NODE3"}) {
      entries.push_back(peerEntry(tag, sequence));
    }
  }
  board.import(entries);
  board.record(3);
  board.import({peerEntry("NODE1", 7)});
  // Recorded after the last import, so the journal ends in games that the store does not hold yet.
  board.record(2);
  // The first read finds no tallies, counts in full and writes them; the second has to come from
  // them. Otherwise the cases would not start from tallies in use.
  ASSERT_TRUE(board.table().counted);
  ASSERT_TRUE(fs::exists(board.cache()));
  ASSERT_FALSE(board.table().counted);
}

// One event in a board's life, applied to a board that fillBoard has prepared.
struct Change {
  const char* name;
  std::function<void(TallyBoard&)> apply;
  bool countedInFull;  // the tallies cannot stand for what changed
};

TEST(LeagueTableCache, IsUsedOnlyWhileWhatItWasCountedFromStands) {
  // Reads the tallies, lets `edit` change the text and writes it back as it is, so a digest in it
  // is not brought up to date.
  const auto editCache = [](TallyBoard& board, const std::function<void(std::string&)>& edit) {
    std::string text = readFile(board.cache());
    edit(text);
    writeFile(board.cache(), text);
  };
  const std::vector<Change> changes{
      {"nothing", [](TallyBoard&) {}, false},
      {"a game recorded", [](TallyBoard& board) { board.record(1); }, false},
      {"a packet imported", [](TallyBoard& board) { board.import({peerEntry("NODE2", 7)}); },
       false},
      {"the journal's games imported",
       [](TallyBoard& board) {
         // The games go to the journal first and the import follows, so the read meets both files
         // changed since the tallies were written.
         board.record(2);
         board.import({peerEntry("NODE3", 7)});
       },
       false},
      {"a journal line cut off",
       [](TallyBoard& board) { appendFile(board.files().journal(), "game 6 1 01 ent"); }, false},
      {"tallies cut off",
       [&](TallyBoard& board) {
         editCache(board, [](std::string& text) { text.resize(text.size() / 2); });
       },
       true},
      {"tallies edited",
       [&](TallyBoard& board) {
         // Flips the lowest bit of the first character after "row ", which alters the content but
         // not the length.
         editCache(board, [](std::string& text) { text[text.find("row ") + 4] ^= 1; });
       },
       true},
      {"tallies of another version",
       [&](TallyBoard& board) {
         // The replacement is 18 characters long like the text it covers, so the rest of the file
         // keeps its place and the heading alone differs.
         editCache(board, [](std::string& text) { text.replace(0, 18, "GAX-LEAGUE-TABLE 9"); });
       },
       true},
      {"tallies not a file",
       [](TallyBoard& board) {
         fs::remove(board.cache());
         // A directory in place of the file cannot be read as tallies. The table must still come
         // out right, as tallies are a help and not a source.
         fs::create_directory(board.cache());
       },
       true},
      {"roster changed", [](TallyBoard& board) { board.setRoster(RosterKind::WithoutNode3); },
       true},
      {"checkpoint taken", [](TallyBoard& board) { board.checkpoint("NODE1"); }, true},
      {"store rewritten",
       [](TallyBoard& board) {
         std::string whyNot;
         // The same entries are written back, and a full count is expected even so: a rewritten
         // store is enough, whether or not its games changed.
         ASSERT_TRUE(league::rewriteStore(board.files().store(), board.storeEntries(), &whyNot));
       },
       true},
      {"store lost", [](TallyBoard& board) { fs::remove(board.files().store()); }, true},
      {"store lost and refilled",
       [](TallyBoard& board) {
         fs::remove(board.files().store());
         // Game 1 was in the lost store and game 8 is new. The new store must not be taken for the
         // old one with something appended.
         board.import({peerEntry("NODE1", 1), peerEntry("NODE1", 8)});
       },
       true},
      {"store cut short",
       [](TallyBoard& board) {
         fs::resize_file(board.files().store(), fs::file_size(board.files().store()) - 10);
       },
       true},
      {"journal replaced by one of the same length",
       [](TallyBoard& board) {
         std::string text = readFile(board.files().journal());
         // Changes one character near the end and keeps the length, so the bytes themselves have
         // to be checked.
         text[text.size() - 3] = text[text.size() - 3] == '0' ? '1' : '0';
         writeFile(board.files().journal(), text);
       },
       true},
      {"journal lost", [](TallyBoard& board) { fs::remove(board.files().journal()); }, true},
      {"a packet imported under another roster, the roster put back after it",
       [](TallyBoard& board) {
         board.setRoster(RosterKind::Node2NextKey);
         // NODE2's game 7 carries the next key, which the base roster does not name. The tallies
         // have to settle it without a full count and still agree with fullTable().
         board.import({peerEntry("NODE2", 7, false, true), peerEntry("NODE1", 8)});
         board.setRoster(RosterKind::Base);
       },
       false},
      {"games of a checkpoint not held, imported after it",
       [](TallyBoard& board) {
         checkpointOfGamesNotHeld(board, "NODE3", 9);
         // This read takes in the new checkpoint with a full count and writes the tallies anew.
         // Without it the final read would have to count in full because the checkpoints had
         // changed.
         board.table();
         // Game 8 lies under the checkpoint, which reaches 9, and game 10 lies past it, so the
         // tallies must count the second and not the first again.
         board.import({peerEntry("NODE3", 8), peerEntry("NODE3", 10)});
       },
       false},
      {"store rewritten without an entry and grown past where it was",
       [](TallyBoard& board) {
         const std::uintmax_t length = fs::file_size(board.files().store());
         std::vector<EntryLine> entries = board.storeEntries();
         entries.erase(entries.begin());
         std::string whyNot;
         ASSERT_TRUE(league::rewriteStore(board.files().store(), entries, &whyNot));
         // Imports one new game at a time until the file is longer than before the rewrite, so a
         // test that only looks for growth would take it for an append.
         for (std::uint64_t sequence = 8; fs::file_size(board.files().store()) <= length;
              ++sequence) {
           board.import({peerEntry("NODE1", sequence)});
         }
       },
       true},
      {"a second entry for a held sequence",
       [](TallyBoard& board) { board.import({peerEntry("NODE2", 3, true)}); }, true},
  };
  for (const Change& change : changes) {
    TallyBoard board;
    fillBoard(board);
    change.apply(board);
    const Read read = board.table();
    const Read full = board.fullTable();
    EXPECT_EQ(read.table, full.table) << change.name;
    EXPECT_EQ(read.log, full.log) << change.name;
    // Checked apart from the table, because a needless full count would still give the right
    // result.
    EXPECT_EQ(read.counted, change.countedInFull) << change.name;
    // And the table after it: from tallies that are whole again.
    board.record(1);
    expectSameAsFull(board, std::string(change.name) + ", then a game");
  }
}

// Tallies that lie, whole and with their digest right (nothing in the file can tell),
// do not outlast a change of what they were counted from.
TEST(LeagueTableCache, TalliesThatLieDoNotSurviveAChangeOfWhatTheyDependOn) {
  const std::vector<Change> changes{
      {"roster changed", [](TallyBoard& board) { board.setRoster(RosterKind::Node2NextKey); },
       true},
      {"checkpoint taken", [](TallyBoard& board) { board.checkpoint("NODE2"); }, true},
      {"store rewritten",
       [](TallyBoard& board) {
         std::string whyNot;
         ASSERT_TRUE(league::rewriteStore(board.files().store(), board.storeEntries(), &whyNot));
       },
       true},
  };
  for (const Change& change : changes) {
    TallyBoard board;
    fillBoard(board);
    // Taken before the tallies are altered, as the honest table to compare with.
    const std::string truth = board.fullTable().table;
    std::optional<league::TableCache> cache = league::parseTableCache(readFile(board.cache()));
    ASSERT_TRUE(cache);
    for (auto& [key, row] : cache->tally.rows) row.wins = row.games = 1000;
    // Formatting the altered tallies gives them a matching digest, unlike editCache above, so the
    // file itself parses without complaint.
    writeFile(board.cache(), league::formatTableCache(*cache));
    // Shows that the altered tallies really are in use. Otherwise the checks after the change
    // would prove nothing.
    ASSERT_NE(board.table().table, truth) << "the lie is believed while nothing changed";
    change.apply(board);
    expectSameAsFull(board, change.name);
    std::optional<league::TableCache> written = league::parseTableCache(readFile(board.cache()));
    ASSERT_TRUE(written) << change.name;
    // The board has 24 games in all, so 1000 wins can only be left over from the altered tallies.
    EXPECT_LT(written->tally.rows.begin()->second.wins, 1000u)
        << change.name << ": the tallies are written anew";
  }
}

// What the tallies take without the full count, and where they give up, against the
// table of the same entries counted in full.
TEST(LeagueTableCache, TalliesTakeOnlyEntriesWhoseCountTheyCanTell) {
  const league::LeagueConfig config = kLeague.config(kSelf);
  // Names the key an entry counts as signed by. The tallies look at it: the same line under
  // another signer is refused below.
  const auto withSigner = [](EntryLine entry, const std::string& tag) {
    entry.signer = kLeague.key(tag).publicKey();
    return entry;
  };
  const EntryLine own = withSigner(kLeague.entry(kSelf, 1, "own"), kSelf);
  std::vector<EntryLine> held{withSigner(peerEntry("NODE1", 1), "NODE1"),
                              withSigner(peerEntry("NODE1", 2), "NODE1"), own};
  league::putInSetOrder(held);
  league::Checkpoint covering;
  covering.board = "NODE3";
  covering.upTo = 5;
  // `own` is among the held entries and is also given as a journal game still waiting for the
  // store. The checkpoint covers NODE3 up to 5 though no game of that board is held.
  league::TableTally tally = league::tallyOf(held, {own}, {covering});
  league::keepRows(tally, league::leagueTable(held));

  EXPECT_TRUE(
      league::addStoreEntry(tally, withSigner(peerEntry("NODE1", 3), "NODE1"), config.roster));
  // Sequence 3 joins the run of 1 and 2, so one range from 1 to 3 remains instead of two.
  EXPECT_EQ(tally.held.at("NODE1"), (league::SequenceRanges{{1, 3}}));
  EXPECT_TRUE(
      league::addStoreEntry(tally, withSigner(peerEntry("NODE3", 4), "NODE3"), config.roster))
      << "held, and counted through the checkpoint alone";
  EXPECT_FALSE(
      league::addStoreEntry(tally, withSigner(peerEntry("NODE1", 2), "NODE1"), config.roster))
      << "the store held it: a second copy, or a second line, is the full count's to say";
  EntryLine ownOtherSigner = own;
  ownOtherSigner.signer = kLeague.key("NODE1").publicKey();
  // Must come before `own` is stored below, while it still waits as a journal game. The refusal
  // has to leave it waiting, or the checks after this would fail.
  EXPECT_FALSE(league::addStoreEntry(tally, ownOtherSigner, config.roster));

  // The same line again is told apart from another line for a taken sequence. A sequence counts as
  // taken whether the journal or the store has it, and HUB 2 is free in both.
  EXPECT_EQ(league::journalSlotOf(tally, own), league::JournalSlot::SameLine);
  EXPECT_EQ(league::journalSlotOf(tally, kLeague.entry(kSelf, 1, "other")),
            league::JournalSlot::Taken);
  EXPECT_EQ(league::journalSlotOf(tally, peerEntry("NODE1", 1)), league::JournalSlot::Taken);
  EXPECT_EQ(league::journalSlotOf(tally, kLeague.entry(kSelf, 2)), league::JournalSlot::Free);
  // Storing the waiting game takes it off the pending ones. From then on the journal cannot add it
  // a second time.
  EXPECT_TRUE(league::addStoreEntry(tally, own, config.roster)) << "the journal's game, stored";
  EXPECT_TRUE(tally.pending.empty());
  EXPECT_FALSE(league::addJournalEntry(tally, own, config.roster));

  // Lists the starting entries and the two new ones that were accepted. That the tables agree
  // shows that the refused calls did not change the rows.
  std::vector<EntryLine> all = held;
  all.push_back(withSigner(peerEntry("NODE1", 3), "NODE1"));
  all.push_back(withSigner(peerEntry("NODE3", 4), "NODE3"));
  league::putInSetOrder(all);
  EXPECT_EQ(league::tableOf(tally), league::leagueTable(all, {covering}));
}

// A journal entry the roster refuses is told to the log on every read, from the tallies
// as from the full count, and does not keep the table from the tallies.
TEST(LeagueTableCache, AJournalEntryTheRosterRefusesIsToldOnEveryRead) {
  TallyBoard board;
  fillBoard(board);
  board.recordRefused();
  Read read = board.table();
  EXPECT_TRUE(read.counted) << "a new refusal is the full count's to tell";
  ASSERT_EQ(read.log.size(), 1u);
  EXPECT_NE(read.log.front().find("rejected: bad signature"), std::string::npos);
  for (int game = 0; game < 2; ++game) {
    // Each round appends a good game, so the tallies are brought up to date twice and must carry
    // the refusal along each time.
    board.record(1);
    read = board.table();
    EXPECT_FALSE(read.counted) << game;
    EXPECT_EQ(read.log, board.fullTable().log) << game;
    EXPECT_EQ(read.table, board.fullTable().table) << game;
  }
}

TEST(LeagueTableCache, ReadsBackWhatItWrites) {
  TallyBoard board;
  fillBoard(board);
  const std::string text = readFile(board.cache());
  std::optional<league::TableCache> cache = league::parseTableCache(text);
  ASSERT_TRUE(cache);
  // The text must come out byte for byte the same, so reading and writing lose nothing and keep
  // one order.
  EXPECT_EQ(league::formatTableCache(*cache), text);
  EXPECT_FALSE(cache->tally.pending.empty()) << "the journal's games are not in the store yet";
  // Every cut of the file is refused.
  for (std::size_t length = 0; length < text.size(); length += 7) {
    EXPECT_FALSE(league::parseTableCache(std::string_view(text).substr(0, length))) << length;
  }
}

TEST(LeagueTableCache, TwoReadersAtOnceLeaveWholeTallies) {
  constexpr int kReaders = 4;
  constexpr int kReads = 15;
  TallyBoard board;
  fillBoard(board);
  std::vector<std::thread> readers;
  for (int reader = 0; reader < kReaders; ++reader) {
    // The threads share one board. table() reads its paths alone, while record() changes
    // ownGames_, so the two meet in the files and not in memory.
    readers.emplace_back([&board] {
      // The results are dropped, since a table read while games are being recorded has no single
      // right answer.
      for (int read = 0; read < kReads; ++read) board.table();
    });
  }
  for (int game = 0; game < kReads; ++game) board.record(1);
  // The readers must be done before the files are checked, as one of them could still be writing
  // the tallies.
  for (std::thread& reader : readers) reader.join();
  EXPECT_TRUE(league::parseTableCache(readFile(board.cache())));
  expectSameAsFull(board, "after the readers");
  // Writers that got in each other's way could leave unfinished files in the door directory, so no
  // name there may contain ".tmp".
  for (const fs::directory_entry& entry : fs::directory_iterator(board.files().doorDirectory)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path() << " left behind";
  }
}

}  // namespace
}  // namespace gax

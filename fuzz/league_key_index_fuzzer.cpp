// Index files of any runs of records and fences, under a footer whose digests hold (what
// a crash cannot leave, but a faulty disk or tool could), and now and then any offset
// and count in it, beside a small store: opened without fault whatever they hold, and look-ups and
// an import's keys added after them never read or size anything by a count the file does not hold.
// An index that is built again gives the store's own keys; one whose footer names another store is
// built again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doubles/test_league.h"
#include "fuzz_support.h"
#include "league/held_keys.h"
#include "league/league_key_index.h"
#include "league/league_store.h"

using namespace gax;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostRuns = 4;
constexpr std::size_t kMostRecords = 300;
constexpr std::size_t kRecordsPerBlock = 128;
constexpr std::size_t kHeaderBytes = 32;
const std::vector<std::string> kBoards = {"HUB", "NODE1", "NODE2"};

struct FuzzStore {
  fs::path store;
  fs::path index;
  std::vector<league::HeldKey> keys;
};

// Three entries of each of two boards, in two batches.
const FuzzStore& theStore() {
  static const FuzzStore made = [] {
    const testing::TestLeague league({"HUB", "NODE1"});
    std::string text = std::string(league::kStoreHeader) + "\n";
    for (const std::string board : {"HUB", "NODE1"}) {
      std::vector<league::EntryLine> batch;
      for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
        batch.push_back(league.entry(board, sequence));
        batch.back().signer = league.key(board).publicKey();
      }
      text += league::formatBatch(batch);
    }
    FuzzStore store{fuzz::scratchDirectory() / league::kStoreFileName,
                    fuzz::scratchDirectory() / league::kIndexFileName,
                    {}};
    fuzz::writeFile(store.store, text);
    store.keys = league::readStore(store.store, true).content->keys;
    return store;
  }();
  return made;
}

std::string digestOf(std::string_view bytes) {
  league::Digest digest;
  digest.add(bytes);
  return digest.finish();
}

void putNumber(std::string& out, std::uint64_t number) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
}

std::uint64_t numberOf(fuzz::InputReader& input) {
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i) number = (number << 8) | input.byte();
  return number;
}

std::string padded(std::string_view bytes, std::size_t size) {
  std::string text(bytes);
  text.resize(size, '\0');
  return text;
}

// The header, the runs the input gives (their fences their blocks' first records, or
// bytes of the input), and a footer naming them, over the store's mark or another.
std::string indexFrom(fuzz::InputReader& input, const league::StoreMark& mark, bool& itsStore) {
  std::string file = padded("GAX-LEAGUE-INDEX 1\n", kHeaderBytes);
  std::string footer;
  const std::size_t runs = input.byte() % (kMostRuns + 1);
  for (std::size_t run = 0; run < runs; ++run) {
    const std::size_t count = 1 + input.byte() % kMostRecords;
    const bool fencesOfTheInput = input.byte() % 2 == 1;
    const std::string records =
        padded(input.take(count * league::kIndexRecordBytes), count * league::kIndexRecordBytes);
    std::string fences;
    for (std::size_t first = 0; first < count; first += kRecordsPerBlock) {
      fences += fencesOfTheInput
                    ? padded(input.take(league::kIndexRecordBytes), league::kIndexRecordBytes)
                    : records.substr(first * league::kIndexRecordBytes, league::kIndexRecordBytes);
    }
    // Now and then a footer whose offset and count are any numbers at all.
    const bool wild = input.byte() % 8 == 0;
    putNumber(footer, wild ? numberOf(input) : file.size());
    putNumber(footer, wild ? numberOf(input) : count);
    footer += digestOf(fences);
    file += records + fences;
  }
  putNumber(footer, runs);
  itsStore = input.byte() % 4 != 0;
  putNumber(footer, itsStore ? mark.length : input.byte());
  footer += itsStore ? mark.lastLine : padded(input.take(league::Digest::kBytes), 16);
  footer += digestOf(footer);
  footer += "GAXIDX1\n";
  return file + footer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzStore& store = theStore();
  const std::optional<league::StoreMark> mark =
      league::markOf(store.store, fs::file_size(store.store));
  if (!mark) fuzz::violated("the store's end has no mark");
  fuzz::InputReader input(data, size);
  bool itsStore = false;
  fuzz::writeFile(store.index, indexFrom(input, *mark, itsStore));
  league::OpenedIndex opened = league::KeyIndex::open(store.store, store.index);
  if (!opened.index) fuzz::violated("no index beside a store that reads whole");
  const league::SortedKeys expected(store.keys);
  if (!itsStore && opened.use != league::IndexUse::Rebuilt) {
    fuzz::violated("an index of another store is used");
  }
  if (opened.use == league::IndexUse::Rebuilt) {
    for (const std::string& board : kBoards) {
      if (opened.index->ofBoard(board) != expected.ofBoard(board)) {
        fuzz::violated("an index built again does not give the store's keys");
      }
    }
  }
  for (const std::string& board : kBoards) {
    for (std::uint64_t sequence = 0; sequence <= 4; ++sequence) {
      opened.index->inSlot(board, sequence);
    }
    opened.index->firstOfBoard(board);
    opened.index->ofBoard(board);
  }
  std::string whyNot;
  opened.index->add({league::keyOf("NODE1", 9, input.rest())}, *mark, &whyNot);
  return 0;
}

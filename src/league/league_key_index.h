#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/held_keys.h"
#include "league/league_store.h"
#include "league/league_text.h"
#include "league/signing.h"
#include "platform/files/input_file.h"

// The index of the store's keys (gaxleague.idx): for every entry of the store, its
// board, its sequence and the digest of its line, in sorted runs of fixed-size records,
// so that an import looks up the keys its packet brings and reads nothing else of the
// store. It is derived from the store alone, written only under the store's lock, and
// checked against the store before each use: an index that is missing, cut off,
// damaged, or that covers another store is built again from the store, and one that
// covers only the first part of the store (an import that stopped between the store's
// append and its own, or a program that does not know the index) is extended by the
// batches past it. Deleting it is always safe.
//
//   header       "GAX-LEAGUE-INDEX 1\n", padded with zeros to kIndexHeaderBytes
//   runs         each: its records in order, then its fences (the first record of
//                each block of kRecordsPerBlock records)
//   footer       for each live run: its offset, its count and the digest of its
//                fences; then the number of runs, the store's length covered, the
//                digest of the store's line that ends there, the digest of the footer
//                before it, and kIndexFooterMark
//
// A record is the board (zero-padded to kLongestTag bytes), the sequence (8 bytes,
// most significant first) and the line's 16-byte digest, so that records compare as
// bytes in the order of their keys. The numbers of the footer are 8 bytes, least
// significant first.
//
// An import appends a run of its keys, flushed to the disk, and only then the footer
// that names it; so an index cut anywhere has no whole footer at its end and is built
// again. The new run is merged with the newest runs while they hold at most a few
// times what is merged, so that the runs fall in size geometrically and a store of n
// keys has O(log n) of them, each key written again a bounded number of times; a merge
// that takes the first run, or that would leave more dead bytes than live ones, writes
// the whole index anew beside it and renames it into place.
namespace gax::league {

inline constexpr std::string_view kIndexFileName = "gaxleague.idx";

// The part of the store an index covers: its first `length` bytes, the last line of
// which has `lastLine` as its digest.
struct StoreMark {
  std::uint64_t length = 0;
  std::string lastLine;  // Digest::kBytes bytes
  friend bool operator==(const StoreMark&, const StoreMark&) = default;
};
// The mark of the store's first `length` bytes, which end with a line's end; nothing
// when they do not, or the store cannot be read.
std::optional<StoreMark> markOf(const std::filesystem::path& store, std::uint64_t length);

// What opening the index found and did.
enum class IndexUse { AsItWas, Extended, Rebuilt };

// One record of the index: the board, zero-padded, the sequence, most significant
// byte first, and the line's digest, so that records compare as bytes in key order.
inline constexpr std::size_t kSequenceBytes = 8;
inline constexpr std::size_t kIndexRecordBytes = kLongestTag + kSequenceBytes + Digest::kBytes;
using IndexRecord = std::array<unsigned char, kIndexRecordBytes>;

// A sorted run of records in the index file.
struct IndexRun {
  std::uint64_t offset = 0;         // of its first record
  std::uint64_t count = 0;          // its records
  std::vector<IndexRecord> fences;  // the first record of each block
};

class KeyIndex;
struct OpenedIndex {
  std::unique_ptr<KeyIndex> index;
  StoreTail tail;  // the store past its whole batches
  IndexUse use = IndexUse::AsItWas;
  std::string rebuiltBecause;  // when rebuilt: what was wrong with the index
  std::string error;           // when there is no index: why
};

class KeyIndex final : public StoredKeys {
 public:
  // The index of a store of the new form, under the store's lock: read and checked,
  // extended or built again as it needs.
  static OpenedIndex open(const std::filesystem::path& store, const std::filesystem::path& index);
  // The index built anew from the whole store (after the store is rewritten).
  static OpenedIndex rebuild(const std::filesystem::path& store, const std::filesystem::path& index,
                             std::string because);
  static OpenedIndex rebuild(const std::filesystem::path& store,
                             const std::filesystem::path& index) {
    return rebuild(store, index, "the store was written anew");
  }

  KeyIndex(std::filesystem::path index, std::vector<IndexRun> runs, StoreMark mark,
           std::uint64_t fileLength);

  std::vector<HeldKey> inSlot(const std::string& board, std::uint64_t sequence) const override;
  void visitBoard(const std::string& board, const KeyVisitor& visit) const override;
  std::optional<HeldKey> firstOfBoard(const std::string& board) const override;
  // Whether a look-up could not read the index (it was damaged under the lock): what it
  // answered is not to be trusted.
  bool failed() const { return failed_; }

  // Adds the keys of the whole batches by which the store has grown to `mark`; false,
  // with why, when the index cannot be written (the next import then extends it from
  // the store).
  bool add(std::vector<HeldKey> keys, const StoreMark& mark, std::string* whyNot);

  std::size_t runs() const { return runs_.size(); }
  std::uint64_t keys() const;
  const StoreMark& covers() const { return mark_; }

 private:
  // The records whose first `prefix` bytes are those of `low`, from `low` on, in order:
  // at most `perRun` of each run.
  std::vector<IndexRecord> withPrefix(const IndexRecord& low, std::size_t prefix,
                                      std::uint64_t perRun = UINT64_MAX) const;
  std::uint64_t liveBytes() const;
  bool reopen(std::string* whyNot);

  std::filesystem::path path_;
  std::vector<IndexRun> runs_;
  StoreMark mark_;
  std::uint64_t fileLength_ = 0;
  std::optional<platform::files::InputFile> in_;
  mutable bool failed_ = false;
};

}  // namespace gax::league

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "league/held_keys.h"
#include "league/league_entry.h"

// The league store (gaxleague.dat): every entry the board has taken from its peers,
// appended in batches and never rewritten:
//
//   GAX-LEAGUE-STORE 2
//   batch                     the start of a batch
//   signer HEX                the public key the entries after it were checked against
//   entry ...                 an entry, as it came
//   commit N DIGEST           the end of the batch: its N lines after "batch", and the
//                             first 16 bytes of their BLAKE2b digest (hex)
//
// A batch is appended with one write and flushed to the disk before the import
// reports it. A batch whose commit line is missing, cut off or does not match (a crash,
// or a power cut that kept only some of its blocks) was never there: its lines are
// skipped up to the next "batch" line, and the next batch is written after a line "#"
// of its own, which also keeps a line the crash cut from being made whole. So a store is always as
// it was before or after an import's batch, and is never rewritten.
//
// A store of the first form (a version 1 packet, written whole by each import) is read
// as it is and written again in this form, as one step, by the next import.
namespace gax::league {

inline constexpr std::string_view kStoreFileName = "gaxleague.dat";
inline constexpr std::string_view kStoreHeader = "GAX-LEAGUE-STORE 2";

struct StoreContent {
  std::vector<EntryLine> entries;  // in the order they were written, each with its signer
  std::vector<HeldKey> keys;       // instead, when only the keys were read
  bool oldForm = false;            // a store of the first form
  bool missing = false;            // no store yet
  bool torn = false;               // the store ends in bytes of a batch never whole
  std::uint64_t wholeLength = 0;   // its bytes up to the end of its last whole batch
};

struct StoreRead {
  std::optional<StoreContent> content;
  std::string error;
};
// With `keysOnly`, a store of the new form gives the keys of its entries alone (one of
// the first form gives its entries all the same, since it is to be written again).
StoreRead readStore(const std::filesystem::path& path, bool keysOnly = false);

// What the first bytes of a store show it to be; nothing, with why, when it is no
// regular file or cannot be opened.
enum class StoreForm { Missing, CutHeader, FirstForm, Batches };
std::optional<StoreForm> formOf(const std::filesystem::path& path, std::string* whyNot);

// What follows the whole batches read from an offset.
struct StoreTail {
  bool torn = false;              // bytes of a batch never whole after the last whole one
  std::uint64_t wholeLength = 0;  // the offset after the last whole batch (or the start)
};
// The keys of each whole batch of a store of the new form from `offset` (where a batch
// or a torn one's mark starts, or the end), handed over a batch at a time, in order,
// with the offset of the batch's end.
using BatchKeysSink = std::function<void(std::vector<HeldKey>&& keys, std::uint64_t end)>;
std::optional<StoreTail> readStoreFrom(const std::filesystem::path& path, std::uint64_t offset,
                                       const BatchKeysSink& onBatch, std::string* whyNot);
// The entries of the batches of a store of the new form from byte `offset` on, which
// must be where a batch ends (or the header does): what was appended since a read that
// ended there. A torn batch is skipped as readStore skips it. From 0, the whole store,
// as readStore.
StoreRead readStoreEntriesFrom(const std::filesystem::path& path, std::uint64_t offset);

// The bytes of one batch of entries, each of which has its signer.
std::string formatBatch(const std::vector<EntryLine>& entries);

// Appends the entries (each with its signer) as one batch to the store as `read` found
// it, and flushes it to the disk; a store of the first form, with `read`'s entries, is
// written again whole in the new form. False, with why, when it cannot be written.
bool appendToStore(const std::filesystem::path& path, const StoreContent& read,
                   const std::vector<EntryLine>& added, std::string* whyNot);

// The store written anew, as one step, holding `entries` (each with its signer) alone.
bool rewriteStore(const std::filesystem::path& path, const std::vector<EntryLine>& entries,
                  std::string* whyNot);

}  // namespace gax::league

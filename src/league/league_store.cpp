#include "league/league_store.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "league/league_packet.h"
#include "league/league_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/durable_write.h"
#include "platform/files/input_file.h"

namespace gax::league {

namespace {

constexpr std::string_view kBatchWord = "batch";
constexpr std::string_view kSignerWord = "signer ";
constexpr std::string_view kCommitWord = "commit";
constexpr std::string_view kEntryWord = "entry ";
constexpr char kLineEnd = '\n';
constexpr char kTornMark = '#';
constexpr std::size_t kCommitFields = 3;
// A store written whole is written in batches of at most this many entries, so that a
// reader that takes it a batch at a time (the key index's rebuild) holds no more.
constexpr std::size_t kRewrittenBatchEntries = 10'000;

std::string storeError(const std::string& what) {
  return std::string(kStoreFileName) + ": " + what + " (the store is left as it is)";
}

// A batch as it is read: what it holds until its commit line shows it whole.
struct PendingBatch {
  bool open = false;
  bool keysOnly = false;
  std::vector<EntryLine> entries;
  std::vector<HeldKey> keys;
  std::string signer;
  std::size_t lines = 0;
  Digest digest;
  void start() {
    open = true;
    entries.clear();
    keys.clear();
    signer.clear();
    lines = 0;
    digest.finish();
  }
};

bool isCommitOf(std::string_view line, PendingBatch& batch) {
  if (!line.starts_with(kCommitWord)) return false;
  std::optional<std::vector<std::string_view>> fields = splitFields(line);
  if (!fields || fields->size() != kCommitFields || (*fields)[0] != kCommitWord) return false;
  std::optional<std::uint64_t> lines = parseDecimal((*fields)[1], kLargestSequence);
  return lines && *lines == batch.lines && (*fields)[2] == toHex(batch.digest.finish());
}

// One line of a batch into `batch`; false when it is no line of a store.
bool addBatchLine(std::string_view line, PendingBatch& batch) {
  if (line.starts_with(kSignerWord)) {
    std::optional<std::string> key = fromHex(line.substr(kSignerWord.size()), kPublicKeyBytes);
    if (!key) return false;
    batch.signer = std::move(*key);
  } else {
    if (!line.starts_with(kEntryWord) || batch.signer.empty()) return false;
    if (batch.keysOnly) {
      std::optional<HeldKey> key = keyOfStoredLine(line);
      if (!key) return false;
      batch.keys.push_back(std::move(*key));
      batch.digest.add(line);
      batch.digest.add(std::string_view(&kLineEnd, 1));
      ++batch.lines;
      return true;
    }
    ParsedEntry parsed = parseEntryLine(line);
    if (!parsed.entry) return false;
    batch.entries.push_back(EntryLine{std::move(*parsed.entry), std::string(line), batch.signer});
  }
  batch.digest.add(line);
  batch.digest.add(std::string_view(&kLineEnd, 1));
  ++batch.lines;
  return true;
}

// The batches of a store of the new form from `offset` (the start of a line outside a
// batch), read a line at a time, each whole batch handed to `onWhole`: reading takes
// no more memory than one batch and what `onWhole` keeps.
std::optional<StoreTail> readBatchesFrom(
    const platform::files::InputFile& in, std::uint64_t offset, bool keysOnly,
    const std::function<void(PendingBatch&, std::uint64_t)>& onWhole) {
  StoreTail tail;
  tail.wholeLength = offset;
  std::uint64_t position = offset;
  std::string line;
  // A line without its end is where a crash cut the store.
  bool whole = false;
  PendingBatch batch;
  batch.keysOnly = keysOnly;
  platform::files::LineReader lines(in, offset);
  while (lines.next(line, whole)) {
    position += line.size() + (whole ? 1 : 0);
    if (whole && line == kBatchWord) {
      if (batch.open) tail.torn = true;
      batch.start();
    } else if (!batch.open || !whole || line.size() > kLongestLine) {
      // Outside a batch, only the mark written after a torn one belongs here.
      if (line != std::string(1, kTornMark) || !whole) tail.torn = true;
    } else if (isCommitOf(line, batch)) {
      onWhole(batch, position);
      batch.open = false;
      tail.torn = false;  // what a crash left before this batch is behind it
      tail.wholeLength = position;
    } else if (!addBatchLine(line, batch)) {
      tail.torn = true;
      batch.open = false;
    }
  }
  if (lines.failed()) return std::nullopt;
  if (batch.open) tail.torn = true;
  return tail;
}

StoreRead readBatches(const platform::files::InputFile& in, bool keysOnly) {
  StoreContent content;
  const std::optional<StoreTail> tail = readBatchesFrom(
      in, kStoreHeader.size() + 1, keysOnly, [&content](PendingBatch& batch, std::uint64_t) {
        for (EntryLine& entry : batch.entries) content.entries.push_back(std::move(entry));
        for (HeldKey& key : batch.keys) content.keys.push_back(std::move(key));
      });
  if (!tail) return StoreRead{std::nullopt, storeError("cannot be read")};
  content.torn = tail->torn;
  content.wholeLength = tail->wholeLength;
  return StoreRead{std::move(content), {}};
}

StoreRead readOldForm(const std::filesystem::path& path) {
  std::string whyNot;
  std::optional<std::string> text = platform::files::readWholeFile(path, kLargestPacket, &whyNot);
  if (!text) return StoreRead{std::nullopt, storeError(whyNot)};
  ParsedPacket parsed = parsePacket(*text);
  if (!parsed.entries || parsed.summary) {
    return StoreRead{
        std::nullopt,
        storeError((parsed.line == 0 ? "" : "line " + std::to_string(parsed.line) + ": ") +
                   (parsed.error.empty() ? "not a store" : parsed.error))};
  }
  StoreContent content;
  content.entries = std::move(*parsed.entries);
  content.oldForm = true;
  return StoreRead{std::move(content), {}};
}

}  // namespace

std::optional<StoreForm> formOf(const std::filesystem::path& path, std::string* whyNot) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) return StoreForm::Missing;
  if (!std::filesystem::is_regular_file(status)) {
    *whyNot = storeError("not a regular file");
    return std::nullopt;
  }
  std::optional<platform::files::InputFile> in = platform::files::InputFile::open(path);
  if (!in) {
    *whyNot = storeError("cannot be opened");
    return std::nullopt;
  }
  std::string header(kStoreHeader.size() + 1, '\0');
  const std::optional<std::size_t> got = in->readSomeAt(0, header.data(), header.size());
  if (!got) {
    *whyNot = storeError("cannot be read");
    return std::nullopt;
  }
  header.resize(*got);
  if (header == std::string(kStoreHeader) + kLineEnd) return StoreForm::Batches;
  // A header cut off by a crash while the store was first written: an empty store.
  if (header.empty()) return StoreForm::Missing;
  if (std::string(kStoreHeader).starts_with(header)) return StoreForm::CutHeader;
  return StoreForm::FirstForm;
}

StoreRead readStore(const std::filesystem::path& path, bool keysOnly) {
  std::string whyNot;
  std::optional<StoreForm> form = formOf(path, &whyNot);
  if (!form) return StoreRead{std::nullopt, whyNot};
  if (*form == StoreForm::FirstForm) return readOldForm(path);
  if (*form == StoreForm::Batches) {
    std::optional<platform::files::InputFile> in = platform::files::InputFile::open(path);
    if (in) return readBatches(*in, keysOnly);
    return StoreRead{std::nullopt, storeError("cannot be read")};
  }
  StoreContent content;
  content.missing = true;
  content.torn = *form == StoreForm::CutHeader;
  return StoreRead{std::move(content), {}};
}

std::optional<StoreTail> readStoreFrom(const std::filesystem::path& path, std::uint64_t offset,
                                       const BatchKeysSink& onBatch, std::string* whyNot) {
  std::optional<platform::files::InputFile> in = platform::files::InputFile::open(path);
  std::optional<StoreTail> tail;
  if (in) {
    tail = readBatchesFrom(*in, offset, true, [&onBatch](PendingBatch& batch, std::uint64_t end) {
      onBatch(std::move(batch.keys), end);
    });
  }
  if (!tail) *whyNot = storeError("cannot be read from byte " + std::to_string(offset));
  return tail;
}

StoreRead readStoreEntriesFrom(const std::filesystem::path& path, std::uint64_t offset) {
  if (offset == 0) return readStore(path);
  std::optional<platform::files::InputFile> in = platform::files::InputFile::open(path);
  if (!in) return StoreRead{std::nullopt, storeError("cannot be read")};
  StoreContent content;
  const std::optional<StoreTail> tail =
      readBatchesFrom(*in, offset, false, [&content](PendingBatch& batch, std::uint64_t) {
        for (EntryLine& entry : batch.entries) content.entries.push_back(std::move(entry));
      });
  if (!tail) return StoreRead{std::nullopt, storeError("cannot be read")};
  content.torn = tail->torn;
  content.wholeLength = tail->wholeLength;
  return StoreRead{std::move(content), {}};
}

std::string formatBatch(const std::vector<EntryLine>& entries) {
  std::string text(kBatchWord);
  text += kLineEnd;
  std::string signer;
  std::size_t lines = 0;
  Digest digest;
  auto addLine = [&](const std::string& line) {
    text += line;
    text += kLineEnd;
    digest.add(line);
    digest.add(std::string_view(&kLineEnd, 1));
    ++lines;
  };
  for (const EntryLine& entry : entries) {
    if (entry.signer != signer) {
      signer = entry.signer;
      addLine(std::string(kSignerWord) + toHex(signer));
    }
    addLine(entry.line);
  }
  text += std::string(kCommitWord) + " " + std::to_string(lines) + " " + toHex(digest.finish());
  text += kLineEnd;
  return text;
}

std::string formatBatches(const std::vector<EntryLine>& entries) {
  if (entries.empty()) return formatBatch(entries);
  std::string text;
  for (std::size_t first = 0; first < entries.size(); first += kRewrittenBatchEntries) {
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(
                                           entries.size(), first + kRewrittenBatchEntries));
    text += formatBatch(std::vector<EntryLine>(begin, end));
  }
  return text;
}

bool rewriteStore(const std::filesystem::path& path, const std::vector<EntryLine>& entries,
                  std::string* whyNot) {
  return platform::files::replaceFileAtomically(
      path, std::string(kStoreHeader) + kLineEnd + formatBatches(entries), whyNot);
}

bool appendToStore(const std::filesystem::path& path, const StoreContent& read,
                   const std::vector<EntryLine>& added, std::string* whyNot) {
  if (read.oldForm || read.missing) {
    std::vector<EntryLine> all = read.entries;
    all.insert(all.end(), added.begin(), added.end());
    return rewriteStore(path, all, whyNot);
  }
  if (added.empty()) return true;
  // After a torn batch, a mark and a line end of its own: the next batch's first line
  // starts whole, and a line the crash cut (a commit line short of its line end) can
  // never be made whole by it.
  const std::string lead = read.torn ? std::string{kTornMark, kLineEnd} : std::string();
  return platform::files::appendDurably(path, lead + formatBatch(added), whyNot);
}

}  // namespace gax::league

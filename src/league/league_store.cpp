#include "league/league_store.h"

#include <fstream>
#include <system_error>

#include "league/league_packet.h"
#include "league/league_text.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/files/durable_write.h"

namespace gax::league {

namespace {

constexpr std::string_view kBatchWord = "batch";
constexpr std::string_view kSignerWord = "signer ";
constexpr std::string_view kCommitWord = "commit";
constexpr std::string_view kEntryWord = "entry ";
constexpr char kLineEnd = '\n';
constexpr char kTornMark = '#';
constexpr std::size_t kCommitFields = 3;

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

// The batches of a store of the new form, read a line at a time, so that reading
// takes no more memory than the entries and one batch.
StoreRead readBatchesHere(std::ifstream& in, bool keysOnly) {
  StoreContent content;
  std::string line;
  PendingBatch batch;
  batch.keysOnly = keysOnly;
  while (std::getline(in, line)) {
    // A line without its end is where a crash cut the store.
    const bool whole = !in.eof();
    if (whole && line == kBatchWord) {
      if (batch.open) content.torn = true;
      batch.start();
    } else if (!batch.open || !whole || line.size() > kLongestLine) {
      // Outside a batch, only the mark written after a torn one belongs here.
      if (line != std::string(1, kTornMark) || !whole) content.torn = true;
    } else if (isCommitOf(line, batch)) {
      for (EntryLine& entry : batch.entries) content.entries.push_back(std::move(entry));
      for (HeldKey& key : batch.keys) content.keys.push_back(std::move(key));
      batch.open = false;
      content.torn = false;  // what a crash left before this batch is behind it
    } else if (!addBatchLine(line, batch)) {
      content.torn = true;
      batch.open = false;
    }
  }
  if (batch.open) content.torn = true;
  return StoreRead{std::move(content), {}};
}

StoreRead readBatches(std::ifstream& in, bool keysOnly) {
  std::string header;
  std::getline(in, header);
  return readBatchesHere(in, keysOnly);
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

StoreRead readStore(const std::filesystem::path& path, bool keysOnly) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) {
    StoreContent content;
    content.missing = true;
    return StoreRead{std::move(content), {}};
  }
  if (!std::filesystem::is_regular_file(status))
    return StoreRead{std::nullopt, storeError("not a regular file")};
  std::ifstream in(path, std::ios::binary);
  if (!in) return StoreRead{std::nullopt, storeError("cannot be opened")};
  std::string header(kStoreHeader.size() + 1, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<std::size_t>(in.gcount()));
  if (header == std::string(kStoreHeader) + kLineEnd) {
    in.seekg(0);
    return readBatches(in, keysOnly);
  }
  // A header cut off by a crash while the store was first written: an empty store.
  if (std::string(kStoreHeader).starts_with(header)) {
    StoreContent content;
    content.missing = true;
    content.torn = !header.empty();
    return StoreRead{std::move(content), {}};
  }
  return readOldForm(path);
}

StoreRead readStoreFrom(const std::filesystem::path& path, std::uint64_t offset) {
  if (offset == 0) return readStore(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
    return StoreRead{std::nullopt, storeError("not a regular file")};
  }
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return StoreRead{std::nullopt, storeError("cannot be read")};
  return readBatchesHere(in, false);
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

bool rewriteStore(const std::filesystem::path& path, const std::vector<EntryLine>& entries,
                  std::string* whyNot) {
  return platform::files::replaceFileAtomically(
      path, std::string(kStoreHeader) + kLineEnd + formatBatch(entries), whyNot);
}

bool appendToStore(const std::filesystem::path& path, const StoreContent& read,
                   const std::vector<EntryLine>& added, std::string* whyNot) {
  if (read.oldForm || read.missing) {
    std::vector<EntryLine> all = read.entries;
    all.insert(all.end(), added.begin(), added.end());
    return platform::files::replaceFileAtomically(
        path, std::string(kStoreHeader) + kLineEnd + formatBatch(all), whyNot);
  }
  if (added.empty()) return true;
  // After a torn batch, a mark and a line end of its own: the next batch's first line
  // starts whole, and a line the crash cut (a commit line short of its line end) can
  // never be made whole by it.
  const std::string lead = read.torn ? std::string{kTornMark, kLineEnd} : std::string();
  return platform::files::appendDurably(path, lead + formatBatch(added), whyNot);
}

}  // namespace gax::league

#include "league/league_key_index.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/files/durable_write.h"
#include "platform/files/output_file.h"

namespace gax::league {

namespace {

namespace fs = std::filesystem;
using platform::files::InputFile;
using platform::files::OutputFile;

constexpr std::string_view kHeaderText = "GAX-LEAGUE-INDEX 1\n";
constexpr std::size_t kHeaderBytes = 32;
constexpr std::string_view kFooterMark = "GAXIDX1\n";
constexpr std::size_t kNumberBytes = 8;
constexpr std::size_t kRunEntryBytes = 2 * kNumberBytes + Digest::kBytes;
constexpr std::size_t kFooterTailBytes = 2 * kNumberBytes + 2 * Digest::kBytes + kFooterMark.size();
// Runs a footer may name: far more than log(2^64) / log(kRunGrowth).
constexpr std::uint64_t kMostRuns = 64;
// Records to a block: a look-up reads one block of each run, and the fences an import
// keeps in memory are one record in this many.
constexpr std::uint64_t kRecordsPerBlock = 128;
// A run is merged with the newer ones when it holds at most this many times their keys.
constexpr std::uint64_t kRunGrowth = 8;
// Keys held in memory at once while the index is built or extended from the store.
constexpr std::size_t kChunkKeys = 32'768;
// Records a merge reads of a run at a time.
constexpr std::size_t kCursorRecords = 256;
// The store's line before a mark is at most a line long.
constexpr std::size_t kMarkWindow = kLongestLine + 1;
constexpr std::size_t kBoardAndSequence = kLongestTag + kSequenceBytes;
constexpr char kLineEnd = '\n';

// What the index is built in beside itself, then renamed into place.
fs::path scratchFor(const fs::path& index, std::string_view what) {
  return index.parent_path() / ("." + index.filename().string() + std::string(what));
}

std::string digestOf(std::string_view bytes) {
  Digest digest;
  digest.add(bytes);
  return digest.finish();
}

void putNumber(std::string& out, std::uint64_t number) {
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    out.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
  }
}

std::uint64_t numberAt(std::string_view bytes) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    number |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return number;
}

IndexRecord recordOf(const HeldKey& key) {
  IndexRecord record{};
  std::memcpy(record.data(), key.board.data(), std::min(key.board.size(), kLongestTag));
  for (std::size_t i = 0; i < kSequenceBytes; ++i) {
    record[kLongestTag + i] =
        static_cast<unsigned char>((key.sequence >> (8 * (kSequenceBytes - 1 - i))) & 0xFF);
  }
  std::memcpy(record.data() + kBoardAndSequence, key.digest.data(), Digest::kBytes);
  return record;
}

HeldKey keyOfRecord(const IndexRecord& record) {
  HeldKey key;
  const auto* board = reinterpret_cast<const char*>(record.data());
  key.board.assign(board, strnlen(board, kLongestTag));
  for (std::size_t i = 0; i < kSequenceBytes; ++i) {
    key.sequence = (key.sequence << 8) | record[kLongestTag + i];
  }
  std::memcpy(key.digest.data(), record.data() + kBoardAndSequence, Digest::kBytes);
  return key;
}

std::uint64_t blocksOf(std::uint64_t count) {
  return (count + kRecordsPerBlock - 1) / kRecordsPerBlock;
}

// The block of the run where the records from `low` on start: the last whose fence is
// not above it.
std::uint64_t firstBlockOf(const IndexRun& run, const IndexRecord& low) {
  auto fence = std::upper_bound(run.fences.begin(), run.fences.end(), low);
  return fence == run.fences.begin() ? 0
                                     : static_cast<std::uint64_t>(fence - run.fences.begin() - 1);
}

std::uint64_t bytesOf(const IndexRun& run) {
  return (run.count + run.fences.size()) * kIndexRecordBytes;
}

std::string_view bytesOf(const std::vector<IndexRecord>& records) {
  return {reinterpret_cast<const char*>(records.data()), records.size() * kIndexRecordBytes};
}

// Whether a block read is what was written: its first record the fence kept for it
// (whose digest the footer holds), and its records in order.
bool isWhole(const std::vector<IndexRecord>& block, const IndexRecord& fence) {
  return !block.empty() && block.front() == fence && std::is_sorted(block.begin(), block.end());
}

bool readAt(const std::optional<InputFile>& in, std::uint64_t offset, char* into,
            std::size_t bytes) {
  return in && in->readAt(offset, into, bytes);
}

bool readRecords(const std::optional<InputFile>& in, std::uint64_t offset,
                 std::vector<IndexRecord>& records) {
  return records.empty() || readAt(in, offset, reinterpret_cast<char*>(records.data()),
                                   records.size() * kIndexRecordBytes);
}

std::string footerOf(const std::vector<IndexRun>& runs, const StoreMark& mark) {
  std::string footer;
  for (const IndexRun& run : runs) {
    putNumber(footer, run.offset);
    putNumber(footer, run.count);
    footer += digestOf(bytesOf(run.fences));
  }
  putNumber(footer, runs.size());
  putNumber(footer, mark.length);
  footer += mark.lastLine;
  footer += digestOf(footer);
  footer += kFooterMark;
  return footer;
}

// An index file as its footer describes it, every part checked; why not, when it is no
// whole index.
struct IndexFile {
  std::vector<IndexRun> runs;
  StoreMark mark;
  std::uint64_t length = 0;
};

std::optional<IndexFile> readIndexFile(const fs::path& path, std::string* whyNot) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) {
    *whyNot = "it is missing";
    return std::nullopt;
  }
  const std::optional<InputFile> in = InputFile::open(path);
  IndexFile file;
  file.length = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
  std::string header(kHeaderBytes, '\0');
  std::string tail(kFooterTailBytes, '\0');
  if (!in || error || file.length < kHeaderBytes + kFooterTailBytes ||
      !readAt(in, 0, header.data(), header.size()) || !header.starts_with(kHeaderText) ||
      !readAt(in, file.length - tail.size(), tail.data(), tail.size())) {
    *whyNot = "it is not an index";
    return std::nullopt;
  }
  const std::uint64_t runs = numberAt(tail);
  *whyNot = "it is cut off or damaged";
  if (!tail.ends_with(kFooterMark) || runs > kMostRuns ||
      file.length < kHeaderBytes + kFooterTailBytes + runs * kRunEntryBytes) {
    return std::nullopt;
  }
  const std::uint64_t footerStart = file.length - kFooterTailBytes - runs * kRunEntryBytes;
  std::string footer(file.length - footerStart, '\0');
  if (!readAt(in, footerStart, footer.data(), footer.size())) return std::nullopt;
  const std::size_t signedBytes = footer.size() - Digest::kBytes - kFooterMark.size();
  if (digestOf(std::string_view(footer).substr(0, signedBytes)) !=
      footer.substr(signedBytes, Digest::kBytes)) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::string_view entry = std::string_view(footer).substr(i * kRunEntryBytes);
    IndexRun run{numberAt(entry), numberAt(entry.substr(kNumberBytes)), {}};
    // Within the file before the footer, checked before anything is sized by it.
    if (run.count == 0 || run.offset < kHeaderBytes || run.offset > footerStart ||
        run.count > file.length / kIndexRecordBytes ||
        (footerStart - run.offset) / kIndexRecordBytes < run.count + blocksOf(run.count)) {
      return std::nullopt;
    }
    run.fences.resize(blocksOf(run.count));
    if (!readRecords(in, run.offset + run.count * kIndexRecordBytes, run.fences) ||
        digestOf(bytesOf(run.fences)) != entry.substr(2 * kNumberBytes, Digest::kBytes)) {
      return std::nullopt;
    }
    file.runs.push_back(std::move(run));
  }
  const std::string_view mark = std::string_view(footer).substr(runs * kRunEntryBytes);
  file.mark = StoreMark{numberAt(mark.substr(kNumberBytes)),
                        std::string(mark.substr(2 * kNumberBytes, Digest::kBytes))};
  return file;
}

// Writes runs of records, each with its fences, after what the file holds.
class RunWriter {
 public:
  RunWriter(const fs::path& path, std::uint64_t length, bool fresh)
      : out_(OutputFile::open(path, fresh ? OutputFile::From::Start : OutputFile::From::End)),
        length_(length) {
    if (fresh) {
      std::string header(kHeaderText);
      header.resize(kHeaderBytes, '\0');
      write(header);
      length_ = kHeaderBytes;
    }
    run_.offset = length_;
  }

  // Records come in order; one equal to the last is left out.
  void put(const IndexRecord& record) {
    if (run_.count > 0 && record == last_) return;
    if (run_.count % kRecordsPerBlock == 0) run_.fences.push_back(record);
    write({reinterpret_cast<const char*>(record.data()), kIndexRecordBytes});
    last_ = record;
    ++run_.count;
  }

  // The run written, its fences after it; a run of no records takes no bytes.
  IndexRun endRun() {
    IndexRun run = std::move(run_);
    const std::string_view fences = bytesOf(run.fences);
    write(fences);
    length_ += bytesOf(run);
    run_ = IndexRun{length_, 0, {}};
    return run;
  }

  // The bytes written go to the file; false when some could not.
  bool close(std::string* whyNot) {
    const bool written = out_ && out_->close();
    if (!written) *whyNot = "cannot be written";
    return written;
  }

  std::uint64_t length() const { return length_; }

 private:
  // A file that could not be opened takes nothing, and close() says so.
  void write(std::string_view bytes) {
    if (out_) out_->write(bytes);
  }

  std::optional<OutputFile> out_;
  std::uint64_t length_ = 0;
  IndexRun run_;
  IndexRecord last_{};
};

// One run read in order, a few records at a time, or records held in memory.
class RunCursor {
 public:
  RunCursor(const std::optional<InputFile>& in, const IndexRun& run, std::uint64_t from = 0)
      : in_(&in), offset_(run.offset), count_(run.count), read_(from) {
    refill();
  }
  explicit RunCursor(std::vector<IndexRecord> records) : buffer_(std::move(records)) {}

  bool done() const { return at_ >= buffer_.size(); }
  const IndexRecord& current() const { return buffer_[at_]; }
  // A run found out of order is damaged: the cursor ends, failed.
  void advance() {
    const IndexRecord last = buffer_[at_];
    if (++at_ >= buffer_.size() && in_ != nullptr) refill();
    if (!done() && current() < last) {
      failed_ = true;
      buffer_.clear();
    }
  }
  bool failed() const { return failed_; }

 private:
  void refill() {
    buffer_.resize(std::min<std::uint64_t>(kCursorRecords, count_ - std::min(read_, count_)));
    at_ = 0;
    if (!readRecords(*in_, offset_ + read_ * kIndexRecordBytes, buffer_)) {
      failed_ = true;
      buffer_.clear();
    }
    read_ += buffer_.size();
  }

  const std::optional<InputFile>* in_ = nullptr;
  std::uint64_t offset_ = 0;  // of the run's first record
  std::uint64_t count_ = 0;
  std::uint64_t read_ = 0;
  std::vector<IndexRecord> buffer_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The cursors' records merged in order into one run of `writer`; false when a run could
// not be read.
bool mergeRuns(std::vector<RunCursor>& cursors, RunWriter& writer) {
  for (;;) {
    RunCursor* least = nullptr;
    for (RunCursor& cursor : cursors) {
      if (!cursor.done() && (least == nullptr || cursor.current() < least->current())) {
        least = &cursor;
      }
    }
    if (least == nullptr) break;
    writer.put(least->current());
    least->advance();
  }
  return std::none_of(cursors.begin(), cursors.end(),
                      [](const RunCursor& cursor) { return cursor.failed(); });
}

std::vector<IndexRecord> sortedRecords(std::vector<HeldKey>& keys) {
  std::vector<IndexRecord> records;
  records.reserve(keys.size());
  for (const HeldKey& key : keys) records.push_back(recordOf(key));
  keys.clear();
  std::sort(records.begin(), records.end());
  return records;
}

// Puts a fresh index in place of the old one: its footer's flush puts every byte
// before it on the disk too, and only then is it renamed into place.
bool publish(const fs::path& fresh, const fs::path& index, const std::vector<IndexRun>& runs,
             const StoreMark& mark, std::string* whyNot) {
  if (!platform::files::appendDurably(fresh, footerOf(runs, mark), whyNot)) return false;
  std::error_code error;
  fs::rename(fresh, index, error);
  if (error) *whyNot = "cannot be renamed into place: " + error.message();
  return !error;
}

std::string indexError(const std::string& what) {
  return std::string(kIndexFileName) + ": " + what;
}

}  // namespace

std::optional<StoreMark> markOf(const fs::path& store, std::uint64_t length) {
  const std::uint64_t start = length > kMarkWindow ? length - kMarkWindow : 0;
  std::string window(length - start, '\0');
  const std::optional<InputFile> in = InputFile::open(store);
  if (window.empty() || !readAt(in, start, window.data(), window.size()) ||
      window.back() != kLineEnd) {
    return std::nullopt;
  }
  const std::size_t before =
      window.size() < 2 ? std::string::npos : window.rfind(kLineEnd, window.size() - 2);
  if (before == std::string::npos && start > 0) return std::nullopt;
  const std::size_t first = before == std::string::npos ? 0 : before + 1;
  return StoreMark{length, digestOf(std::string_view(window).substr(first))};
}

KeyIndex::KeyIndex(fs::path index, std::vector<IndexRun> runs, StoreMark mark,
                   std::uint64_t fileLength)
    : path_(std::move(index)),
      runs_(std::move(runs)),
      mark_(std::move(mark)),
      fileLength_(fileLength),
      in_(InputFile::open(path_)) {}

OpenedIndex KeyIndex::open(const fs::path& store, const fs::path& index) {
  std::string why;
  std::optional<IndexFile> file = readIndexFile(index, &why);
  if (!file) return rebuild(store, index, why);
  std::error_code error;
  const std::uint64_t storeLength = fs::file_size(store, error);
  if (error) return OpenedIndex{nullptr, {}, IndexUse::AsItWas, {}, "the store cannot be read"};
  if (file->mark.length > storeLength || markOf(store, file->mark.length) != file->mark) {
    return rebuild(store, index, "it is the index of another store");
  }
  OpenedIndex opened;
  opened.index = std::make_unique<KeyIndex>(index, std::move(file->runs), file->mark, file->length);
  opened.tail.wholeLength = file->mark.length;
  if (storeLength == file->mark.length) return opened;
  // The store has batches past the index: taken into it a bounded number at a time.
  KeyIndex& keys = *opened.index;
  std::vector<HeldKey> pending;
  std::uint64_t pendingEnd = 0;
  bool written = true;
  const auto addPending = [&] {
    std::optional<StoreMark> mark = markOf(store, pendingEnd);
    written = written && mark && keys.add(std::move(pending), *mark, &why);
    pending.clear();
  };
  std::optional<StoreTail> tail = readStoreFrom(
      store, file->mark.length,
      [&](std::vector<HeldKey>&& batch, std::uint64_t end) {
        std::move(batch.begin(), batch.end(), std::back_inserter(pending));
        pendingEnd = end;
        if (pending.size() >= kChunkKeys) addPending();
      },
      &why);
  if (tail && tail->wholeLength > keys.covers().length) addPending();
  if (!tail) return OpenedIndex{nullptr, {}, IndexUse::AsItWas, {}, indexError(why)};
  // One that cannot be appended to (another user's file) may still be replaced.
  if (!written) return rebuild(store, index, "it cannot be appended to: " + why);
  opened.tail = *tail;
  opened.use = tail->wholeLength > file->mark.length ? IndexUse::Extended : IndexUse::AsItWas;
  return opened;
}

OpenedIndex KeyIndex::rebuild(const fs::path& store, const fs::path& index, std::string because) {
  OpenedIndex opened;
  opened.use = IndexUse::Rebuilt;
  opened.rebuiltBecause = std::move(because);
  // The store's keys sorted a chunk at a time into runs of a scratch file, then merged
  // into one run of the new index.
  const fs::path sorting = scratchFor(index, ".sort");
  const fs::path fresh = scratchFor(index, ".new");
  std::vector<IndexRun> chunks;
  std::string why;
  bool written = true;
  {
    RunWriter scratch(sorting, 0, true);
    std::vector<HeldKey> pending;
    const auto spill = [&] {
      for (const IndexRecord& record : sortedRecords(pending)) scratch.put(record);
      chunks.push_back(scratch.endRun());
    };
    std::optional<StoreTail> tail = readStoreFrom(
        store, kStoreHeader.size() + 1,
        [&](std::vector<HeldKey>&& batch, std::uint64_t) {
          std::move(batch.begin(), batch.end(), std::back_inserter(pending));
          if (pending.size() >= kChunkKeys) spill();
        },
        &why);
    if (!tail) {
      std::error_code ignored;
      fs::remove(sorting, ignored);
      return OpenedIndex{nullptr, {}, IndexUse::Rebuilt, {}, why};
    }
    if (!pending.empty()) spill();
    opened.tail = *tail;
    written = scratch.close(&why);
  }
  std::erase_if(chunks, [](const IndexRun& run) { return run.count == 0; });
  std::optional<StoreMark> mark = markOf(store, opened.tail.wholeLength);
  std::vector<IndexRun> runs;
  if (written && mark) {
    const std::optional<InputFile> in = InputFile::open(sorting);
    std::vector<RunCursor> cursors;
    for (const IndexRun& chunk : chunks) cursors.emplace_back(in, chunk);
    RunWriter out(fresh, 0, true);
    written = mergeRuns(cursors, out);
    IndexRun merged = out.endRun();
    if (merged.count > 0) runs.push_back(std::move(merged));
    written = out.close(&why) && written;
    written = written && publish(fresh, index, runs, *mark, &why);
  }
  std::error_code ignored;
  fs::remove(sorting, ignored);
  if (!written || !mark) {
    fs::remove(fresh, ignored);
    return OpenedIndex{nullptr,
                       {},
                       IndexUse::Rebuilt,
                       {},
                       indexError(mark ? why : "the store's last batch cannot be read")};
  }
  const std::uint64_t length = fs::file_size(index, ignored);
  opened.index = std::make_unique<KeyIndex>(index, std::move(runs), *mark, length);
  return opened;
}

bool KeyIndex::add(std::vector<HeldKey> keys, const StoreMark& mark, std::string* whyNot) {
  std::vector<IndexRecord> added = sortedRecords(keys);
  // The newest runs that are not much larger than what comes after them are merged
  // with it, so that the runs' sizes fall by kRunGrowth at least from one to the next.
  std::size_t first = runs_.size();
  std::uint64_t merged = added.size();
  while (first > 0 && runs_[first - 1].count <= kRunGrowth * merged) {
    merged += runs_[--first].count;
  }
  std::uint64_t mergedBytes = 0;
  for (std::size_t i = first; i < runs_.size(); ++i) mergedBytes += bytesOf(runs_[i]);
  const std::uint64_t dead = fileLength_ - liveBytes() + mergedBytes;
  const bool whole = (first == 0 && !runs_.empty()) || dead > liveBytes() - mergedBytes;
  if (whole) first = 0;
  std::vector<RunCursor> cursors;
  for (std::size_t i = first; i < runs_.size(); ++i) cursors.emplace_back(in_, runs_[i]);
  cursors.emplace_back(std::move(added));

  const fs::path fresh = scratchFor(path_, ".new");
  RunWriter out(whole ? fresh : path_, fileLength_, whole);
  bool written = mergeRuns(cursors, out);
  IndexRun run = out.endRun();
  written = out.close(whyNot) && written;
  std::vector<IndexRun> runs(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(first));
  if (run.count > 0) runs.push_back(std::move(run));
  // In place, the run is on the disk before the footer that names it.
  if (whole) {
    written = written && publish(fresh, path_, runs, mark, whyNot);
  } else {
    written = written && platform::files::appendDurably(path_, {}, whyNot) &&
              platform::files::appendDurably(path_, footerOf(runs, mark), whyNot);
  }
  if (!written) {
    std::error_code ignored;
    if (whole) fs::remove(fresh, ignored);
    return false;
  }
  runs_ = std::move(runs);
  mark_ = mark;
  std::error_code ignored;
  fileLength_ = fs::file_size(path_, ignored);
  return !whole || reopen(whyNot);
}

bool KeyIndex::reopen(std::string* whyNot) {
  in_ = InputFile::open(path_);
  if (!in_) *whyNot = "cannot be opened again";
  return in_.has_value();
}

std::uint64_t KeyIndex::keys() const {
  std::uint64_t count = 0;
  for (const IndexRun& run : runs_) count += run.count;
  return count;
}

std::uint64_t KeyIndex::liveBytes() const {
  std::uint64_t bytes = kHeaderBytes + kFooterTailBytes + runs_.size() * kRunEntryBytes;
  for (const IndexRun& run : runs_) bytes += bytesOf(run);
  return bytes;
}

std::vector<IndexRecord> KeyIndex::withPrefix(const IndexRecord& low, std::size_t prefix,
                                              std::uint64_t perRun) const {
  std::vector<IndexRecord> found;
  std::vector<IndexRecord> block;
  const auto matches = [&](const IndexRecord& record) {
    return std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(prefix),
                      low.begin());
  };
  for (const IndexRun& run : runs_) {
    std::uint64_t at = firstBlockOf(run, low);
    std::uint64_t taken = 0;
    for (bool more = true; more && at < run.fences.size(); ++at) {
      block.resize(std::min(kRecordsPerBlock, run.count - at * kRecordsPerBlock));
      if (!readRecords(in_, run.offset + at * kRecordsPerBlock * kIndexRecordBytes, block) ||
          !isWhole(block, run.fences[at])) {
        failed_ = true;
        return {};
      }
      for (const IndexRecord& record : block) {
        if (record < low) continue;
        if (!matches(record) || taken == perRun) {
          more = false;
          break;
        }
        found.push_back(record);
        ++taken;
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<HeldKey> KeyIndex::inSlot(const std::string& board, std::uint64_t sequence) const {
  std::vector<HeldKey> keys;
  for (const IndexRecord& record :
       withPrefix(recordOf(HeldKey{board, sequence, {}}), kBoardAndSequence)) {
    keys.push_back(keyOfRecord(record));
  }
  return keys;
}

void KeyIndex::visitBoard(const std::string& board, const KeyVisitor& visit) const {
  // Each run read from the block where the board starts, a few records at a time, and
  // the runs merged: the memory of a few blocks, however many keys the board has.
  const IndexRecord low = recordOf(HeldKey{board, 0, {}});
  std::vector<RunCursor> cursors;
  for (const IndexRun& run : runs_) {
    cursors.emplace_back(in_, run, firstBlockOf(run, low) * kRecordsPerBlock);
    while (!cursors.back().done() && cursors.back().current() < low) cursors.back().advance();
  }
  const auto ofBoard = [&](const RunCursor& cursor) {
    return !cursor.done() &&
           std::equal(low.begin(), low.begin() + kLongestTag, cursor.current().begin());
  };
  std::optional<IndexRecord> last;
  for (;;) {
    RunCursor* least = nullptr;
    for (RunCursor& cursor : cursors) {
      if (ofBoard(cursor) && (least == nullptr || cursor.current() < least->current())) {
        least = &cursor;
      }
    }
    if (least == nullptr) break;
    const IndexRecord record = least->current();
    least->advance();
    if (last == record) continue;
    last = record;
    if (!visit(keyOfRecord(record))) break;
  }
  failed_ = failed_ || std::any_of(cursors.begin(), cursors.end(),
                                   [](const RunCursor& cursor) { return cursor.failed(); });
}

std::optional<HeldKey> KeyIndex::firstOfBoard(const std::string& board) const {
  std::vector<IndexRecord> firsts = withPrefix(recordOf(HeldKey{board, 0, {}}), kLongestTag, 1);
  if (firsts.empty()) return std::nullopt;
  return keyOfRecord(firsts.front());
}

}  // namespace gax::league

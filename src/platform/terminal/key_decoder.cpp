#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/text/utf8_text.h"

namespace gax::platform::terminal {
namespace {

using text::isFinalByte;
using text::isParameterByte;
using text::kEscape;
using text::kFirstHighByte;
using text::kLinuxConsoleKeyMark;
using text::kPasteEnd;
using text::kPasteStart;

constexpr std::uint8_t kDelete = 127;
// Longer than any key sends; a sequence that runs on past it is dropped as one
// unknown key, so that no input can make the buffer grow without end.
constexpr std::size_t kMaxSequenceLength = 32;
constexpr std::uint8_t kUnknownKeyScan = 0;

struct KeySequence {
  std::string_view bytes;
  std::uint8_t scanCode;
};

// The forms of xterm (SS3), rxvt and the Linux console, and xterm's CSI forms.
constexpr std::array kFunctionKeys{
    KeySequence{"\x1bOP", kScanF1},    KeySequence{"\x1b[11~", kScanF1},
    KeySequence{"\x1b[[A", kScanF1},   KeySequence{"\x1b[1P", kScanF1},
    KeySequence{"\x1bOR", kScanF3},    KeySequence{"\x1b[13~", kScanF3},
    KeySequence{"\x1b[[C", kScanF3},   KeySequence{"\x1b[1R", kScanF3},
    KeySequence{"\x1bOS", kScanF4},    KeySequence{"\x1b[14~", kScanF4},
    KeySequence{"\x1b[[D", kScanF4},   KeySequence{"\x1b[1S", kScanF4},
    KeySequence{"\x1b[21~", kScanF10},
};

enum class Match { Complete, Partial, None };

struct MatchResult {
  Match match = Match::None;
  std::size_t length = 0;
  std::uint8_t scanCode = kUnknownKeyScan;
};

MatchResult matchFunctionKey(std::string_view pending) {
  MatchResult result;
  for (const KeySequence& key : kFunctionKeys) {
    if (pending.starts_with(key.bytes)) return {Match::Complete, key.bytes.size(), key.scanCode};
    if (key.bytes.starts_with(pending)) result.match = Match::Partial;
  }
  return result;
}

// Whether `pending`, which begins with ESC, holds a whole control sequence (CSI or
// SS3), the start of one, or something else: with a length when a byte that belongs to
// no sequence broke one off (the bytes before it), none when ESC opens no sequence.
MatchResult scanEscapeSequence(std::string_view pending) {
  constexpr std::size_t kIntroducerAt = 1;
  constexpr std::size_t kIntroducerLength = 2;
  if (pending.size() < kIntroducerLength) return {Match::Partial};
  const text::Role opens =
      text::roleOf(text::Part::Escape, static_cast<std::uint8_t>(pending[kIntroducerAt]));
  if (opens != text::Role::OpensControlSequence && opens != text::Role::OpensSingleShift) {
    return {Match::None};
  }
  if (opens == text::Role::OpensControlSequence && pending.size() > kIntroducerLength &&
      pending[kIntroducerLength] == kLinuxConsoleKeyMark) {
    constexpr std::size_t kLinuxKeyLength = 4;
    if (pending.size() < kLinuxKeyLength) return {Match::Partial};
    if (!isFinalByte(static_cast<std::uint8_t>(pending[kLinuxKeyLength - 1]))) {
      return {Match::None, kLinuxKeyLength - 1};
    }
    return {Match::Complete, kLinuxKeyLength};
  }
  for (std::size_t index = kIntroducerLength; index < pending.size(); ++index) {
    auto byte = static_cast<std::uint8_t>(pending[index]);
    if (isFinalByte(byte)) return {Match::Complete, index + 1};
    if (!isParameterByte(byte)) return {Match::None, index};
    if (index + 1 >= kMaxSequenceLength) return {Match::Complete, index + 1};
  }
  return {Match::Partial};
}

std::uint8_t pcCharacter(std::uint8_t byte) {
  // The Backspace key of a terminal sends DEL; a PC keyboard gives BS.
  return byte == kDelete ? kBackspaceKey : byte;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  // A sequence cut off before these bytes came is finished first: its quiet time
  // was over before they arrived.
  decode(now);
  pending_.append(bytes);
  lastByteTime_ = now;
  decode(now);
}

LocalKey KeyDecoder::next(TimePoint now) {
  decode(now);
  if (keys_.empty()) return LocalKey::none();
  LocalKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::setPastesAsText(bool asText) {
  // The text of an open paste not handed out yet is dropped with the rest of it.
  if (pastesAsText_ && !asText && pasting_) keys_.clear();
  pastesAsText_ = asText;
}

void KeyDecoder::decode(TimePoint now) {
  // A paste whose end never came is over once the keyboard has been quiet.
  if (pasting_ && now - lastByteTime_ >= kSequenceQuietTime) {
    pasting_ = false;
    if (!pastesAsText_) pending_.clear();
  }
  while (!pending_.empty() && decodeFront(now - lastByteTime_ >= quietTime())) {
  }
}

// Drops pasted bytes up to the paste's end, keeping only what may begin its marker.
bool KeyDecoder::skipPaste() {
  const std::size_t end = pending_.find(kPasteEnd);
  if (end != std::string::npos) {
    pending_.erase(0, end + kPasteEnd.size());
    pasting_ = false;
    return true;
  }
  std::size_t kept = std::min(pending_.size(), kPasteEnd.size() - 1);
  while (kept > 0 &&
         !kPasteEnd.starts_with(std::string_view(pending_).substr(pending_.size() - kept))) {
    --kept;
  }
  pending_.erase(0, pending_.size() - kept);
  return false;
}

bool KeyDecoder::loneEscape() const {
  return pending_.size() == 1 && pending_.front() == kEscape;
}

std::chrono::milliseconds KeyDecoder::quietTime() const {
  // A lone ESC and an unfinished character wait for the short time; a begun sequence,
  // which no key of one byte starts, for the long one.
  const bool sequenceBegun = pending_.size() > 1 && pending_.front() == kEscape;
  return sequenceBegun ? kSequenceQuietTime : kEscapeQuietTime;
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::lookAgainAt() const {
  // Only a lone ESC becomes a key by waiting; a begun sequence or character that goes
  // quiet is ended by the next byte, which then counts on its own.
  if (!loneEscape()) return std::nullopt;
  return lastByteTime_ + kEscapeQuietTime;
}

std::optional<bool> KeyDecoder::takePasteEnd(bool quietTimeOver) {
  if (pending_.starts_with(kPasteEnd)) {
    pending_.erase(0, kPasteEnd.size());
    pasting_ = false;
    return true;
  }
  const bool mayBeEnd = kPasteEnd.starts_with(pending_);
  if (mayBeEnd && !quietTimeOver) return false;
  return std::nullopt;
}

bool KeyDecoder::decodeFront(bool quietTimeOver) {
  if (pasting_ && !pastesAsText_) return skipPaste();
  if (pasting_) {
    if (std::optional<bool> end = takePasteEnd(quietTimeOver)) return *end;
  }
  auto first = static_cast<std::uint8_t>(pending_.front());
  if (utf8_ && first >= kFirstHighByte) return decodeCharacter(quietTimeOver);
  if (first != kEscape) {
    emit(LocalKey::character(pcCharacter(first)), 1);
    return true;
  }
  if (loneEscape()) {
    if (!quietTimeOver) return false;
    emit(LocalKey::character(kEscapeKey), 1);
    return true;
  }
  return decodeEscapeEvent(quietTimeOver);
}

// ESC and what follows it within the quiet time: a function key, or one event that
// chooses nothing (another sequence, or Alt and a key).
bool KeyDecoder::decodeEscapeEvent(bool quietTimeOver) {
  // Alt and Escape, or Alt and a function key: one more ESC in front of the event.
  const std::size_t altEscapes = pending_.find_first_not_of(static_cast<char>(kEscape)) - 1;
  const std::size_t prefix = std::min(altEscapes, pending_.size() - 1);
  const std::string_view event = std::string_view(pending_).substr(prefix);
  if (prefix >= kMaxSequenceLength) {
    emit(LocalKey::function(kUnknownKeyScan), kMaxSequenceLength);
    return true;
  }
  MatchResult known = matchFunctionKey(event);
  if (known.match == Match::Complete) {
    emit(LocalKey::function(prefix == 0 ? known.scanCode : kUnknownKeyScan), prefix + known.length);
    return true;
  }
  if (prefix == 0 && event.starts_with(kPasteStart)) {
    pending_.erase(0, kPasteStart.size());
    pasting_ = true;
    return true;
  }
  MatchResult sequence = scanEscapeSequence(event);
  // Broken off, the sequence is over; the byte that broke it counts on its own.
  if (sequence.match == Match::Complete || sequence.length > 0) {
    emit(LocalKey::function(kUnknownKeyScan), prefix + sequence.length);
    return true;
  }
  const std::size_t altKeyLength = prefix + 1 + altKeyBytes(event.substr(1));
  const bool partial = known.match == Match::Partial || sequence.match == Match::Partial ||
                       altKeyLength > pending_.size();
  if (partial && !quietTimeOver) return false;
  // A sequence cut off, or Alt and a key: what came of it is no key typed.
  emit(LocalKey::function(kUnknownKeyScan),
       partial ? pending_.size() : std::min(altKeyLength, pending_.size()));
  return true;
}

// The bytes of the key after Alt's ESC: one, or a whole UTF-8 character (more than
// there are while it is unfinished).
std::size_t KeyDecoder::altKeyBytes(std::string_view afterEscape) const {
  if (afterEscape.empty()) return 1;
  if (!utf8_ || static_cast<std::uint8_t>(afterEscape.front()) < kFirstHighByte) return 1;
  const text::Utf8Start start = text::readUtf8Start(afterEscape);
  return start.kind == text::Utf8Start::Kind::Unfinished ? afterEscape.size() + 1 : start.length;
}

bool KeyDecoder::decodeCharacter(bool quietTimeOver) {
  const text::Utf8Start start = text::readUtf8Start(pending_);
  switch (start.kind) {
    case text::Utf8Start::Kind::Character:
      emit(LocalKey::character(text::cp437ForCharacter(start.codePoint)), start.length);
      return true;
    case text::Utf8Start::Kind::Broken:
      emit(LocalKey::character(text::kNoSuchCharacter), start.length);
      return true;
    case text::Utf8Start::Kind::Unfinished:
      break;
  }
  if (!quietTimeOver) return false;
  emit(LocalKey::character(text::kNoSuchCharacter), start.length);
  return true;
}

void KeyDecoder::emit(LocalKey key, std::size_t consumed) {
  keys_.push_back(key);
  pending_.erase(0, consumed);
}

}  // namespace gax::platform::terminal

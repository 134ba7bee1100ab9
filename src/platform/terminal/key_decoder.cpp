#include "platform/terminal/key_decoder.h"

#include <array>

#include "platform/text/utf8_text.h"

namespace gax::platform::terminal {
namespace {

using text::isFinalByte;
using text::isParameterByte;
using text::kEscape;
using text::kFirstHighByte;
using text::kLinuxConsoleKeyMark;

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
// SS3), the start of one, or something else.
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
      return {Match::None};
    }
    return {Match::Complete, kLinuxKeyLength};
  }
  for (std::size_t index = kIntroducerLength; index < pending.size(); ++index) {
    auto byte = static_cast<std::uint8_t>(pending[index]);
    if (isFinalByte(byte)) return {Match::Complete, index + 1};
    if (!isParameterByte(byte)) return {Match::None};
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

void KeyDecoder::decode(TimePoint now) {
  bool quietTimeOver = now - lastByteTime_ >= kEscapeQuietTime;
  while (!pending_.empty() && decodeFront(quietTimeOver)) {
  }
}

bool KeyDecoder::decodeFront(bool quietTimeOver) {
  auto first = static_cast<std::uint8_t>(pending_.front());
  if (utf8_ && first >= kFirstHighByte) return decodeCharacter(quietTimeOver);
  if (first != kEscape) {
    emit(LocalKey::character(pcCharacter(first)), 1);
    return true;
  }
  MatchResult known = matchFunctionKey(pending_);
  if (known.match == Match::Complete) {
    emit(LocalKey::function(known.scanCode), known.length);
    return true;
  }
  MatchResult sequence = scanEscapeSequence(pending_);
  if (known.match == Match::Partial || sequence.match == Match::Partial) {
    if (!quietTimeOver) return false;
    // Only the ESC is taken as a key; the bytes that followed it are ordinary
    // characters, and none of them is an ESC that could start a sequence again.
    emit(LocalKey::character(kEscapeKey), 1);
    return true;
  }
  if (sequence.match == Match::Complete) {
    emit(LocalKey::function(kUnknownKeyScan), sequence.length);
    return true;
  }
  emit(LocalKey::character(kEscapeKey), 1);
  return true;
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

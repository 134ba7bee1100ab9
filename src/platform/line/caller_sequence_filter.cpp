#include "platform/line/caller_sequence_filter.h"

#include <algorithm>
#include <array>

#include "platform/text/utf8_text.h"

namespace gax::platform {
namespace {

constexpr std::uint8_t kEscape = 0x1b;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kStringTerminatorFinal = '\\';
constexpr std::uint8_t kLinuxConsoleMark = '[';
constexpr std::uint8_t kX10MouseFinal = 'M';
constexpr int kX10MouseBytes = 3;
constexpr std::uint8_t kFirstHighByte = 0x80;
// A control sequence is its introducer, parameter and intermediate bytes, and one final
// byte (ECMA-48).
constexpr std::uint8_t kFirstParameterByte = 0x20;
constexpr std::uint8_t kLastParameterByte = 0x3F;
constexpr std::uint8_t kFirstFinalByte = 0x40;
constexpr std::uint8_t kLastFinalByte = 0x7E;
// A bracketed paste: ESC [ 200 ~, the text, ESC [ 201 ~ (xterm's mode 2004).
constexpr int kPasteStartParameter = 200;
constexpr std::uint8_t kPasteStartFinal = '~';
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Larger than any parameter that means something here; a longer number stops growing.
constexpr int kParameterCap = 100000;
constexpr int kDecimalBase = 10;

// What the byte after ESC begins: the 7-bit forms of CSI and SS3, and of the
// introducers of the control strings that terminals send (OSC colour replies, DCS
// status reports, APC, PM and SOS).
enum class Opens { ControlSequence, SingleShift, ControlString };

struct Introducer {
  std::uint8_t byte;
  Opens opens;
};

constexpr std::array kIntroducers{
    Introducer{'[', Opens::ControlSequence}, Introducer{'O', Opens::SingleShift},
    Introducer{']', Opens::ControlString},   Introducer{'P', Opens::ControlString},
    Introducer{'_', Opens::ControlString},   Introducer{'^', Opens::ControlString},
    Introducer{'X', Opens::ControlString},
};

const Introducer* introducerFor(std::uint8_t byte) {
  const auto* found = std::ranges::find(kIntroducers, byte, &Introducer::byte);
  return found == kIntroducers.end() ? nullptr : found;
}

bool isParameterByte(std::uint8_t byte) {
  return byte >= kFirstParameterByte && byte <= kLastParameterByte;
}
bool isFinalByte(std::uint8_t byte) {
  return byte >= kFirstFinalByte && byte <= kLastFinalByte;
}

}  // namespace

void CallerSequenceFilter::feed(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  // What waited before these bytes came was over if they came after the quiet time.
  endIfQuiet(now);
  for (char byte : bytes) take(static_cast<std::uint8_t>(byte));
  lastByteTime_ = now;
}

std::optional<std::uint8_t> CallerSequenceFilter::next(TimePoint now) {
  endIfQuiet(now);
  if (!hasKeys()) return std::nullopt;
  const auto key = static_cast<std::uint8_t>(keys_[nextKey_++]);
  if (!hasKeys()) {
    keys_.clear();
    nextKey_ = 0;
  }
  return key;
}

void CallerSequenceFilter::clear() {
  state_ = State::Text;
  character_.clear();
  characterIsAltKey_ = false;
  keys_.clear();
  nextKey_ = 0;
}

bool CallerSequenceFilter::awaitingMore() const {
  return state_ == State::Escape || (state_ == State::Character && !characterIsAltKey_);
}

void CallerSequenceFilter::endIfQuiet(TimePoint now) {
  if (state_ == State::Text) return;
  const auto quietTime = awaitingMore() ? kQuietTime : kSequenceQuietTime;
  if (now - lastByteTime_ < quietTime) return;
  if (state_ == State::Escape) emit(kEscape);
  // One unfinished character is one character that cannot be shown.
  if (state_ == State::Character && !characterIsAltKey_) emit(kNoSuchCharacter);
  // A sequence cut off gives nothing: its bytes so far were never keys.
  character_.clear();
  characterIsAltKey_ = false;
  state_ = State::Text;
}

void CallerSequenceFilter::take(std::uint8_t byte) {
  switch (state_) {
    case State::Text:
      return takeText(byte);
    case State::Escape:
      return takeAfterEscape(byte);
    case State::AltEscape:
      return takeAltKey(byte);
    case State::ControlStart:
      return takeControlStart(byte);
    case State::Control:
    case State::SingleShift:
    case State::LinuxConsoleKey:
      return takeInSequence(byte);
    case State::X10Mouse:
      return takeX10Mouse();
    case State::ControlString:
      return takeInString(byte);
    case State::StringEscape:
      return takeStringEscape(byte);
    case State::Character:
      return takeCharacterByte(byte);
    case State::Paste:
      return takeInPaste(byte);
  }
}

void CallerSequenceFilter::takeText(std::uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::Escape;
  } else if (utf8_ && byte >= kFirstHighByte) {
    takeCharacterByte(byte);
  } else {
    emit(byte);
  }
}

void CallerSequenceFilter::takeAfterEscape(std::uint8_t byte) {
  const Introducer* introducer = introducerFor(byte);
  if (introducer == nullptr) return takeAltKey(byte);
  switch (introducer->opens) {
    case Opens::ControlSequence:
      state_ = State::ControlStart;
      parameter_ = 0;
      plainParameter_ = true;
      return;
    case Opens::SingleShift:
      state_ = State::SingleShift;
      return;
    case Opens::ControlString:
      state_ = State::ControlString;
      return;
  }
}

// What Alt and a key send: ESC and the key's bytes, one event that is no key. A second
// ESC is Alt and Escape, or the start of Alt and a function key.
void CallerSequenceFilter::takeAltKey(std::uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::AltEscape;
    return;
  }
  if (state_ == State::AltEscape && introducerFor(byte) != nullptr) {
    state_ = State::Escape;
    takeAfterEscape(byte);
    return;
  }
  state_ = State::Text;
  if (utf8_ && byte >= kFirstHighByte) {
    characterIsAltKey_ = true;
    takeCharacterByte(byte);
  }
}

void CallerSequenceFilter::takeControlStart(std::uint8_t byte) {
  // Both are final bytes by the rule, but more follows: the Linux console's F1 to F5
  // are ESC [ [ and a letter, and an X10 mouse report is ESC [ M and three raw bytes.
  if (byte == kLinuxConsoleMark) {
    state_ = State::LinuxConsoleKey;
  } else if (byte == kX10MouseFinal) {
    state_ = State::X10Mouse;
    mouseBytesLeft_ = kX10MouseBytes;
  } else {
    state_ = State::Control;
    takeInSequence(byte);
  }
}

void CallerSequenceFilter::takeInSequence(std::uint8_t byte) {
  const bool takesParameters = state_ != State::LinuxConsoleKey;
  if (takesParameters && isParameterByte(byte)) {
    if (state_ == State::Control) noteParameter(byte);
    return;
  }
  const bool wasControl = state_ == State::Control;
  state_ = State::Text;
  if (isFinalByte(byte)) {
    if (wasControl) endSequence(byte);
    return;
  }
  // A byte that belongs to no sequence breaks it off: what came of it is dropped, and
  // the byte counts on its own (an ESC begins the next sequence).
  takeText(byte);
}

void CallerSequenceFilter::noteParameter(std::uint8_t byte) {
  if (byte < '0' || byte > '9') {
    plainParameter_ = false;
    return;
  }
  parameter_ = std::min(parameter_ * kDecimalBase + (byte - '0'), kParameterCap);
}

void CallerSequenceFilter::endSequence(std::uint8_t finalByte) {
  if (finalByte == kPasteStartFinal && plainParameter_ && parameter_ == kPasteStartParameter) {
    state_ = State::Paste;
    pasteEndMatched_ = 0;
  }
}

// Pasted text is no key typed: it is dropped up to the end marker, or until the line
// has been quiet for the sequence quiet time, so that a paste whose end never comes
// does not swallow the caller's later keys.
void CallerSequenceFilter::takeInPaste(std::uint8_t byte) {
  if (byte == static_cast<std::uint8_t>(kPasteEnd[pasteEndMatched_])) {
    if (++pasteEndMatched_ == kPasteEnd.size()) state_ = State::Text;
    return;
  }
  pasteEndMatched_ = byte == kEscape ? 1 : 0;
}

void CallerSequenceFilter::takeX10Mouse() {
  if (--mouseBytesLeft_ == 0) state_ = State::Text;
}

void CallerSequenceFilter::takeInString(std::uint8_t byte) {
  if (byte == kBell) {
    state_ = State::Text;
  } else if (byte == kEscape) {
    state_ = State::StringEscape;
  }
}

void CallerSequenceFilter::takeStringEscape(std::uint8_t byte) {
  if (byte == kStringTerminatorFinal) {
    state_ = State::Text;
    return;
  }
  // An ESC that is no string terminator ends the string and begins what follows.
  state_ = State::Escape;
  takeAfterEscape(byte);
}

void CallerSequenceFilter::takeCharacterByte(std::uint8_t byte) {
  character_ += static_cast<char>(byte);
  const Utf8Start start = readUtf8Start(character_);
  switch (start.kind) {
    case Utf8Start::Kind::Unfinished:
      state_ = State::Character;
      return;
    case Utf8Start::Kind::Character:
      if (!characterIsAltKey_) emit(cp437ForCharacter(start.codePoint));
      break;
    case Utf8Start::Kind::Broken:
      if (!characterIsAltKey_) emit(kNoSuchCharacter);
      break;
  }
  // A character broken by this byte leaves the byte to count on its own.
  const bool byteLeftOver =
      start.kind == Utf8Start::Kind::Broken && start.length < character_.size();
  character_.clear();
  characterIsAltKey_ = false;
  state_ = State::Text;
  if (byteLeftOver) takeText(byte);
}

}  // namespace gax::platform

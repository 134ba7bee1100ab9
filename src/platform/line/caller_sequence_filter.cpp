#include "platform/line/caller_sequence_filter.h"

#include <algorithm>

#include "platform/text/utf8_text.h"

namespace gax::platform::line {
namespace {

using text::isFinalByte;
using text::isParameterByte;
using text::kEscape;
using text::kFirstHighByte;
using text::kLinuxConsoleKeyMark;
using text::kPasteEnd;
using text::kPasteStartFinal;
using text::kPasteStartParameter;
using text::kX10MouseBytes;
using text::kX10MouseMark;

// Larger than any parameter that means something here; a longer number stops growing.
constexpr int kParameterCap = 100000;
constexpr int kDecimalBase = 10;

// Whether the byte after an ESC begins a control sequence or a control string.
bool opensSequence(std::uint8_t byte) {
  switch (text::roleOf(text::Part::Escape, byte)) {
    case text::Role::OpensControlSequence:
    case text::Role::OpensSingleShift:
    case text::Role::OpensControlString:
      return true;
    default:
      return false;
  }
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

void CallerSequenceFilter::setPastesAsText(bool asText) {
  pastesAsText_ = asText;
  if (asText || !pasteOpen_) return;
  // What the open paste has begun (a character, a sequence) and its text not handed out
  // yet are part of the paste.
  pasteOpen_ = false;
  keys_.clear();
  nextKey_ = 0;
  character_.clear();
  characterIsAltKey_ = false;
  state_ = State::Paste;
}

void CallerSequenceFilter::clear() {
  state_ = State::Text;
  pasteOpen_ = false;
  character_.clear();
  characterIsAltKey_ = false;
  keys_.clear();
  nextKey_ = 0;
}

bool CallerSequenceFilter::awaitingMore() const {
  return state_ == State::Escape || (state_ == State::Character && !characterIsAltKey_);
}

void CallerSequenceFilter::endIfQuiet(TimePoint now) {
  // A paste read as text whose end never came is over as a dropped one is.
  if (pasteOpen_ && now - lastByteTime_ >= kSequenceQuietTime) pasteOpen_ = false;
  if (state_ == State::Text) return;
  const auto quietTime = awaitingMore() ? kQuietTime : kSequenceQuietTime;
  if (now - lastByteTime_ < quietTime) return;
  if (state_ == State::Escape) emit(kEscape);
  // One unfinished character is one character that cannot be shown.
  if (state_ == State::Character && !characterIsAltKey_) emit(text::kNoSuchCharacter);
  // A sequence cut off gives nothing: its bytes so far were never keys.
  character_.clear();
  characterIsAltKey_ = false;
  state_ = State::Text;
}

void CallerSequenceFilter::take(std::uint8_t byte) {
  if (pasteOpen_) watchForPasteEnd(byte);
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
  switch (text::roleOf(text::Part::Escape, byte)) {
    case text::Role::OpensControlSequence:
      state_ = State::ControlStart;
      parameter_ = 0;
      plainParameter_ = true;
      return;
    case text::Role::OpensSingleShift:
      state_ = State::SingleShift;
      return;
    case text::Role::OpensControlString:
      state_ = State::ControlString;
      return;
    default:
      // No sequence: ESC and this byte are Alt and a key, or the start of Alt and Escape.
      return takeAltKey(byte);
  }
}

// What Alt and a key send: ESC and the key's bytes, one event that is no key. A second
// ESC is Alt and Escape, or the start of Alt and a function key.
void CallerSequenceFilter::takeAltKey(std::uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::AltEscape;
    return;
  }
  if (state_ == State::AltEscape && opensSequence(byte)) {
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
  if (byte == kLinuxConsoleKeyMark) {
    state_ = State::LinuxConsoleKey;
  } else if (byte == kX10MouseMark) {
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
    pasteEndMatched_ = 0;
    // Read as text, the paste goes on through the states of typed text; its end marker
    // is a sequence that gives nothing.
    if (pastesAsText_) {
      pasteOpen_ = true;
    } else {
      state_ = State::Paste;
    }
  }
}

void CallerSequenceFilter::watchForPasteEnd(std::uint8_t byte) {
  if (matchPasteEnd(byte)) pasteOpen_ = false;
}

// One more byte against the end marker; true when the marker is whole.
bool CallerSequenceFilter::matchPasteEnd(std::uint8_t byte) {
  if (byte == static_cast<std::uint8_t>(kPasteEnd[pasteEndMatched_])) {
    if (++pasteEndMatched_ < kPasteEnd.size()) return false;
    pasteEndMatched_ = 0;
    return true;
  }
  pasteEndMatched_ = byte == kEscape ? 1 : 0;
  return false;
}

// Pasted text is no key typed: it is dropped up to the end marker, or until the line
// has been quiet for the sequence quiet time, so that a paste whose end never comes
// does not swallow the caller's later keys.
void CallerSequenceFilter::takeInPaste(std::uint8_t byte) {
  if (matchPasteEnd(byte)) state_ = State::Text;
}

void CallerSequenceFilter::takeX10Mouse() {
  if (--mouseBytesLeft_ == 0) state_ = State::Text;
}

void CallerSequenceFilter::takeInString(std::uint8_t byte) {
  const text::Role role = text::roleOf(text::Part::ControlString, byte);
  if (role == text::Role::EndsString) {
    state_ = State::Text;
  } else if (role == text::Role::Escape) {
    state_ = State::StringEscape;
  }
}

void CallerSequenceFilter::takeStringEscape(std::uint8_t byte) {
  if (text::roleOf(text::Part::StringEscape, byte) == text::Role::EndsString) {
    state_ = State::Text;
    return;
  }
  // An ESC that is no string terminator ends the string and begins what follows.
  state_ = State::Escape;
  takeAfterEscape(byte);
}

void CallerSequenceFilter::takeCharacterByte(std::uint8_t byte) {
  character_ += static_cast<char>(byte);
  const text::Utf8Start start = text::readUtf8Start(character_);
  switch (start.kind) {
    case text::Utf8Start::Kind::Unfinished:
      state_ = State::Character;
      return;
    case text::Utf8Start::Kind::Character:
      if (!characterIsAltKey_) emit(text::cp437ForCharacter(start.codePoint));
      break;
    case text::Utf8Start::Kind::Broken:
      if (!characterIsAltKey_) emit(text::kNoSuchCharacter);
      break;
  }
  // A character broken by this byte leaves the byte to count on its own.
  const bool byteLeftOver =
      start.kind == text::Utf8Start::Kind::Broken && start.length < character_.size();
  character_.clear();
  characterIsAltKey_ = false;
  state_ = State::Text;
  if (byteLeftOver) takeText(byte);
}

}  // namespace gax::platform::line

#pragma once

#include <deque>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace gax::testing {

// The local keyboard, typed by the test: keys as the keyboard gives them, or raw
// terminal bytes read through the real key decoder once decodeWith() has given it a
// clock.
class ScriptedKeyboard : public platform::Keyboard {
 public:
  platform::LocalKey readKey() override {
    ++reads_;
    if (keys_.empty()) {
      return clock_ != nullptr ? decoder_.next(clock_->monotonicNow()) : platform::LocalKey::none();
    }
    platform::LocalKey key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void pushText(std::string_view text) {
    for (char c : text)
      keys_.push_back(platform::LocalKey::character(static_cast<std::uint8_t>(c)));
  }
  void pushFunction(std::uint8_t scanCode) {
    keys_.push_back(platform::LocalKey::function(scanCode));
  }
  // One read of the terminal: bytes for the decoder (after decodeWith()).
  void pushBytes(std::string_view bytes) { decoder_.feed(bytes, clock_->monotonicNow()); }
  void decodeWith(platform::Clock& clock) { clock_ = &clock; }
  void setPastesAsText(bool asText) override {
    pastesAsText_ = asText;
    decoder_.setPastesAsText(asText);
  }
  bool empty() const { return keys_.empty(); }
  bool terminalGone() const override { return gone; }

  bool gone = false;
  int reads() const { return reads_; }
  bool pastesAsText() const { return pastesAsText_; }

 private:
  std::deque<platform::LocalKey> keys_;
  int reads_ = 0;
  platform::Clock* clock_ = nullptr;
  platform::terminal::KeyDecoder decoder_;
  bool pastesAsText_ = false;
};

}  // namespace gax::testing

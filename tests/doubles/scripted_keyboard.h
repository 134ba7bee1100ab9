/*
 * Feeds the program keys from a queue that the test fills, first in, first out. Reading never
 * waits: an empty queue gives LocalKey::none().
 */
#pragma once

#include <deque>
#include <string_view>

#include "platform/keyboard.h"

namespace gax::testing {

// The local keyboard, typed by the test.
class ScriptedKeyboard : public platform::Keyboard {
 public:
  platform::LocalKey readKey() override {
    // Counted before the queue is checked, so reads that find no key count too.
    ++reads_;
    if (keys_.empty()) return platform::LocalKey::none();
    platform::LocalKey key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void pushText(std::string_view text) {
    // The cast keeps byte 0xE9 at 233 even where char is signed.
    for (char c : text)
      keys_.push_back(platform::LocalKey::character(static_cast<std::uint8_t>(c)));
  }
  void pushFunction(std::uint8_t scanCode) {
    keys_.push_back(platform::LocalKey::function(scanCode));
  }
  bool empty() const { return keys_.empty(); }
  bool terminalGone() const override { return gone; }

  bool gone = false;
  int reads() const { return reads_; }

 private:
  std::deque<platform::LocalKey> keys_;
  int reads_ = 0;
};

}  // namespace gax::testing

#pragma once

#include <cstdint>

#include "platform/device.h"

namespace gax::platform {

// Scan codes of the function keys the program acts on.
inline constexpr std::uint8_t kScanF1 = 59;
inline constexpr std::uint8_t kScanF3 = 61;
inline constexpr std::uint8_t kScanF4 = 62;
inline constexpr std::uint8_t kScanF10 = 68;

// One read of the PC keyboard: nothing, a character, or a function key (NUL and its
// scan code on a PC).
struct LocalKey {
  enum class Kind { None, Character, Function };
  Kind kind = Kind::None;
  std::uint8_t code = 0;  // the character, or the scan code of a function key

  static constexpr LocalKey none() { return {}; }
  static constexpr LocalKey character(std::uint8_t c) { return {Kind::Character, c}; }
  static constexpr LocalKey function(std::uint8_t scan) { return {Kind::Function, scan}; }
  friend bool operator==(const LocalKey&, const LocalKey&) = default;
};

inline constexpr std::uint8_t kEnterKey = 13;
inline constexpr std::uint8_t kBackspaceKey = 8;
inline constexpr std::uint8_t kEscapeKey = 27;

class Keyboard : public Device {
 public:
  // Never waits.
  virtual LocalKey readKey() = 0;
  // True once the terminal has gone (end of file, EIO, hung up): for good.
  virtual bool terminalGone() const { return false; }
  // What the terminal brackets as pasted text comes as the keys it holds (true), or not
  // at all (false, from the start). A paste still open when this turns false is dropped
  // to its end.
  virtual void setPastesAsText(bool /*asText*/) {}
};

}  // namespace gax::platform

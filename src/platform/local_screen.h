#pragma once

#include <cstdint>
#include <string_view>

#include "platform/device.h"

namespace gax::platform {

// The 16 text colours of the PC palette.
enum class PcColour : std::uint8_t {
  Black = 0, Blue, Green, Cyan, Red, Magenta, Brown, White,
  Grey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, BrightWhite
};

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The local screen written directly, past the console device: the sysop's status
// line and the start-up messages. The caller never sees any of it.
class LocalScreen : public Device {
 public:
  virtual void write(std::string_view text) = 0;
  // The text and a line end.
  virtual void writeLine(std::string_view text) = 0;
  virtual void saveCursor() = 0;
  virtual void restoreCursor() = 0;
  // Rows and columns count from 1 at the top left.
  virtual void setCursor(int row, int column) = 0;
  virtual void setColours(PcColour foreground, PcColour background) = 0;
  // Rows top to bottom become the text window that output scrolls in.
  virtual void setWindow(int topRow, int bottomRow) = 0;
  virtual void setFullWindow() = 0;
};

// The PC speaker.
class Speaker : public Device {
 public:
  virtual void beep() = 0;
};

}  // namespace gax::platform

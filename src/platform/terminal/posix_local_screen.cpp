#include "platform/terminal/posix_local_screen.h"

#include <algorithm>
#include <array>

#include "platform/posix/terminal_mode.h"
#include "platform/text/cp437.h"

namespace gax::platform::terminal {
namespace {

constexpr std::uint8_t kFirstHighByte = 0x80;
constexpr std::string_view kTerminalLineEnd = "\r\n";
constexpr std::string_view kStreamLineEnd = "\n";
// ESC 7 and ESC 8, written in octal so that the digit cannot join the escape.
constexpr std::string_view kSaveCursor = "\0337";
constexpr std::string_view kRestoreCursor = "\0338";
constexpr std::string_view kFullScrollingRegion = "\x1b[r";
constexpr std::string_view kBell = "\a";
// Puts the whole screen back as the scrolling region when the program ends, without
// moving the cursor (setting the region homes it).
constexpr std::string_view kWindowReset = "\0337\033[r\0338";

constexpr int kPcBrightBit = 8;
constexpr int kPcBaseColours = 8;
// The PC's colour order (black, blue, green, cyan, red, magenta, brown, white) in
// ANSI's order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, kPcBaseColours> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kSgrForeground = 30;
constexpr int kSgrBrightForeground = 90;
constexpr int kSgrBackground = 40;
constexpr int kSgrBrightBackground = 100;

int sgrColour(PcColour colour, int normalBase, int brightBase) {
  int pc = static_cast<int>(colour);
  int ansi = kPcToAnsi[pc % kPcBaseColours];
  return ((pc & kPcBrightBit) != 0 ? brightBase : normalBase) + ansi;
}

std::string translated(std::string_view text, bool utf8Terminal) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= kFirstHighByte && utf8Terminal) {
      text::appendCp437AsUtf8(byte, out);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

PosixLocalScreen::PosixLocalScreen(int terminalDescriptor, ScreenMode mode)
    : PosixLocalScreen(terminalDescriptor, kStandardError, false, mode) {
  utf8Terminal_.reset();
}

PosixLocalScreen::PosixLocalScreen(int terminalDescriptor, int errorDescriptor, bool utf8Terminal,
                                   ScreenMode mode)
    : terminal_(terminalDescriptor),
      errors_(errorDescriptor),
      utf8Terminal_(utf8Terminal),
      mode_(mode) {}

PosixLocalScreen::~PosixLocalScreen() {
  posix::clearTerminalReset(resetId_);
}

void PosixLocalScreen::write(std::string_view text) {
  writeText(text, {});
}

void PosixLocalScreen::writeLine(std::string_view text) {
  writeText(text, mode_ == ScreenMode::Terminal ? kTerminalLineEnd : kStreamLineEnd);
}

void PosixLocalScreen::saveCursor() {
  writeControl(kSaveCursor);
}

void PosixLocalScreen::restoreCursor() {
  writeControl(kRestoreCursor);
}

void PosixLocalScreen::setCursor(int row, int column) {
  writeControl("\x1b[" + std::to_string(std::max(row, 1)) + ";" +
               std::to_string(std::max(column, 1)) + "H");
}

void PosixLocalScreen::setColours(PcColour foreground, PcColour background) {
  // A PC attribute is the whole of the colours: reset first, so that no bold, blink
  // or reverse of the console's screens stays on.
  writeControl("\x1b[0;" +
               std::to_string(sgrColour(foreground, kSgrForeground, kSgrBrightForeground)) + ";" +
               std::to_string(sgrColour(background, kSgrBackground, kSgrBrightBackground)) + "m");
}

void PosixLocalScreen::setWindow(int topRow, int bottomRow) {
  if (mode_ != ScreenMode::Terminal) return;
  if (resetId_ < 0) resetId_ = posix::registerTerminalReset(terminal_.descriptor(), kWindowReset);
  writeControl("\x1b[" + std::to_string(std::max(topRow, 1)) + ";" +
               std::to_string(std::max(bottomRow, 1)) + "r");
}

void PosixLocalScreen::setFullWindow() {
  writeControl(kFullScrollingRegion);
}

void PosixLocalScreen::setMode(ScreenMode mode) {
  mode_ = mode;
  if (mode_ != ScreenMode::Terminal) {
    // The descriptor may now be the caller's line: nothing is left to undo there.
    posix::clearTerminalReset(resetId_);
    resetId_ = -1;
  }
}

void PosixLocalScreen::ringBell() {
  writeControl(kBell);
}

void PosixLocalScreen::writeText(std::string_view text, std::string_view lineEnd) {
  if (mode_ == ScreenMode::Off) return;
  if (!utf8Terminal_) utf8Terminal_ = localeUsesUtf8();
  std::string bytes = translated(text, *utf8Terminal_);
  bytes += lineEnd;
  writeNow(mode_ == ScreenMode::Terminal ? terminal_ : errors_, bytes);
}

void PosixLocalScreen::writeControl(std::string_view sequence) {
  if (mode_ == ScreenMode::Terminal) writeNow(terminal_, sequence);
}

// The screen's few bytes go out at once: a status line is drawn between two of the
// console's writes and must land between them.
void PosixLocalScreen::writeNow(TerminalOutput& output, std::string_view bytes) {
  if (preceding_ != nullptr) preceding_->flushWithinStallBound();
  output.write(bytes);
  output.flushWithinStallBound();
}

}  // namespace gax::platform::terminal

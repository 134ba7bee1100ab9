#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/local_screen.h"
#include "platform/terminal/posix_console.h"

namespace gax::platform::terminal {

// Where the local screen's output goes.
enum class ScreenMode {
  Terminal,     // ANSI to the local terminal
  ErrorStream,  // only the text, one line to each writeLine, on standard error: used
                // while it is not yet known whether standard output is the caller's line
  Off,          // nowhere: there is no local terminal
};

// The local screen written directly, past the console device: ANSI straight to the
// terminal, with the PC's colours as SGR and the text window as a scrolling region.
// Text bytes above 127 are code page 437 and are shown as such on a UTF-8 terminal.
class PosixLocalScreen : public LocalScreen {
 public:
  static constexpr int kStandardError = 2;

  // Decides from the locale whether the terminal takes UTF-8, when it first shows text.
  explicit PosixLocalScreen(int terminalDescriptor, ScreenMode mode = ScreenMode::Terminal);
  PosixLocalScreen(int terminalDescriptor, int errorDescriptor, bool utf8Terminal,
                   ScreenMode mode = ScreenMode::Terminal);
  ~PosixLocalScreen() override;

  void write(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void saveCursor() override;
  void restoreCursor() override;
  void setCursor(int row, int column) override;
  void setColours(PcColour foreground, PcColour background) override;
  void setWindow(int topRow, int bottomRow) override;
  void setFullWindow() override;

  void setMode(ScreenMode mode);
  // Output to the same terminal that another device gathers (the console): it is
  // handed over before each of this screen's writes, so that the two keep their order.
  void setPrecedingOutput(PosixConsole* preceding) { preceding_ = preceding; }
  ScreenMode mode() const { return mode_; }
  // The terminal's bell; heard only when the screen is the terminal.
  void ringBell();

 private:
  void writeText(std::string_view text, std::string_view lineEnd);
  // Cursor, colour and window sequences mean something on the terminal only.
  void writeControl(std::string_view sequence);
  void writeNow(TerminalOutput& output, std::string_view bytes);

  TerminalOutput terminal_;
  TerminalOutput errors_;
  // Nothing until it is first needed, for the locale-deciding constructor.
  std::optional<bool> utf8Terminal_;
  ScreenMode mode_;
  int resetId_ = -1;
  PosixConsole* preceding_ = nullptr;
};

// The PC speaker: the bell of the local terminal.
class PosixSpeaker : public Speaker {
 public:
  explicit PosixSpeaker(PosixLocalScreen& screen) : screen_(screen) {}
  void beep() override { screen_.ringBell(); }

 private:
  PosixLocalScreen& screen_;
};

}  // namespace gax::platform::terminal

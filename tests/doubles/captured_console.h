/*
 * Records in memory what is sent to a console, a local screen and a speaker, so that a test can
 * read it back afterwards. Text and screen operations are appended in call order to strings that
 * grow until clear() empties them. Beeps are only counted, and that count has no reset.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/local_screen.h"

namespace gax::testing {

class CapturedConsole : public platform::Console {
 public:
  void write(std::string_view bytes) override { output_.append(bytes); }
  bool terminalGone() const override { return gone; }
  // The test sets this to make terminalGone() answer true; write() still records, and clear()
  // leaves the flag as it is.
  bool gone = false;
  const std::string& output() const { return output_; }
  void clear() { output_.clear(); }

 private:
  std::string output_;
};

// The direct local screen: every operation written into a log as a short text, so
// that a test can compare the whole sequence ("[cursor 24,1]", "[colours 0 on 7]").
class CapturedScreen : public platform::LocalScreen {
 public:
  void write(std::string_view text) override { log_.append(text); }
  // Text goes to both strings: log_ keeps its place among the cursor and colour marks, while
  // lines_ stays free of them and of plain write() text.
  void writeLine(std::string_view text) override {
    log_.append(text);
    log_.append("\n");
    lines_.append(text);
    lines_.append("\n");
  }
  void saveCursor() override { log_ += "[save]"; }
  void restoreCursor() override { log_ += "[restore]"; }
  void setCursor(int row, int column) override {
    log_ += "[cursor " + std::to_string(row) + "," + std::to_string(column) + "]";
  }
  void setColours(platform::PcColour foreground, platform::PcColour background) override {
    log_ += "[colours " + std::to_string(static_cast<int>(foreground)) + " on " +
            std::to_string(static_cast<int>(background)) + "]";
  }
  // Rows are logged as passed, unchecked: 1 and 23 give "[window 1-23]".
  void setWindow(int topRow, int bottomRow) override {
    log_ += "[window " + std::to_string(topRow) + "-" + std::to_string(bottomRow) + "]";
  }
  void setFullWindow() override { log_ += "[window full]"; }

  const std::string& log() const { return log_; }
  // Only what writeLine wrote, one line each.
  const std::string& lines() const { return lines_; }
  void clear() {
    log_.clear();
    lines_.clear();
  }

 private:
  std::string log_;
  std::string lines_;
};

class CountingSpeaker : public platform::Speaker {
 public:
  void beep() override { ++beeps_; }
  int beeps() const { return beeps_; }

 private:
  int beeps_ = 0;
};

}  // namespace gax::testing

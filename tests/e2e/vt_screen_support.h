#pragma once

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace gax::e2e {

inline constexpr int kTerminalRows = 25;
inline constexpr int kTerminalColumns = 80;

// Rows and columns count from 1 at the top left, as in the program's cursor sequences.
struct CursorPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// How a terminal reads what it is sent.
enum class TerminalKind {
  // A Linux terminal emulator (xterm-like, UTF-8): what the sysop's terminal is.
  LinuxUtf8,
  // A caller's BBS terminal: ESC [ 2 J and FF clear the screen and home the cursor,
  // bytes are 8-bit characters.
  BbsAnsi,
};

// A terminal screen of 80 x 25 rendered by libvterm from the bytes the program sends.
class VtScreen {
 public:
  explicit VtScreen(TerminalKind kind);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes);
  // What the terminal itself answers (cursor reports and the like) goes here.
  void setAnswerSink(std::function<void(std::string_view)> sink);

  // One row as UTF-8 text, trailing blanks removed.
  std::string readRow(int row) const;
  // The character in one cell; a blank for an empty cell.
  char32_t cellAt(int row, int column) const;
  // True when any row holds `text`.
  bool contains(std::string_view text) const;
  // The row number of the first row holding `text`, or 0.
  int findRow(std::string_view text) const;
  CursorPosition cursor() const;
  // Every row, numbered, for failure messages.
  std::string dump() const;

 private:
  void feedBbs(std::string_view bytes);
  void write(std::string_view bytes);

  TerminalKind kind_;
  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> answerSink_;
  std::string pendingSequence_;
};

}  // namespace gax::e2e

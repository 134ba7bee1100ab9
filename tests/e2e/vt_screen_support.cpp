#include "e2e/vt_screen_support.h"

#include <vterm.h>

#include <sstream>

namespace gax::e2e {
namespace {

constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr std::string_view kEraseAndHome = "\x1b[2J\x1b[H";
constexpr char kFormFeed = '\x0c';

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void forwardAnswer(const char* bytes, size_t length, void* user) {
  auto* sink = static_cast<std::function<void(std::string_view)>*>(user);
  if (*sink) (*sink)(std::string_view(bytes, length));
}

}  // namespace

VtScreen::VtScreen(TerminalKind kind) : kind_(kind) {
  terminal_ = vterm_new(kTerminalRows, kTerminalColumns);
  // Both kinds decode UTF-8: the caller's screens are plain ASCII, and a byte above
  // 127 then shows as a replacement character instead of acting as a C1 control.
  vterm_set_utf8(terminal_, 1);
  screen_ = vterm_obtain_screen(terminal_);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(terminal_, forwardAnswer, &answerSink_);
}

VtScreen::~VtScreen() {
  vterm_free(terminal_);
}

void VtScreen::setAnswerSink(std::function<void(std::string_view)> sink) {
  answerSink_ = std::move(sink);
}

void VtScreen::feed(std::string_view bytes) {
  if (kind_ == TerminalKind::BbsAnsi) {
    feedBbs(bytes);
  } else {
    write(bytes);
  }
}

void VtScreen::write(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
}

// A BBS terminal homes the cursor on a clear, and takes FF as a clear. The clear
// sequence may be split over two reads, so a partial one is held back.
void VtScreen::feedBbs(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    pendingSequence_ += byte;
    if (pendingSequence_ == kEraseScreen) {
      out += kEraseAndHome;
      pendingSequence_.clear();
      continue;
    }
    if (kEraseScreen.starts_with(pendingSequence_)) continue;
    // Not a clear after all: what was held back goes out as it was, and the byte that
    // broke the sequence is looked at on its own.
    pendingSequence_.pop_back();
    out += pendingSequence_;
    pendingSequence_.clear();
    if (byte == kFormFeed) {
      out += kEraseAndHome;
    } else if (byte == kEraseScreen.front()) {
      pendingSequence_ = byte;
    } else {
      out += byte;
    }
  }
  write(out);
}

char32_t VtScreen::cellAt(int row, int column) const {
  VTermScreenCell cell{};
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell)) return U' ';
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string VtScreen::readRow(int row) const {
  std::string text;
  for (int column = 1; column <= kTerminalColumns; ++column) appendUtf8(text, cellAt(row, column));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool VtScreen::contains(std::string_view text) const {
  return findRow(text) != 0;
}

int VtScreen::findRow(std::string_view text) const {
  for (int row = 1; row <= kTerminalRows; ++row) {
    if (readRow(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

CursorPosition VtScreen::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return {position.row + 1, position.col + 1};
}

std::string VtScreen::dump() const {
  std::ostringstream out;
  for (int row = 1; row <= kTerminalRows; ++row) {
    out << (row < 10 ? " " : "") << row << "|" << readRow(row) << "\n";
  }
  CursorPosition at = cursor();
  out << "cursor at row " << at.row << ", column " << at.column << "\n";
  return out.str();
}

}  // namespace gax::e2e

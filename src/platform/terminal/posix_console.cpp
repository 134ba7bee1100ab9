#include "platform/terminal/posix_console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>

#include "platform/posix/nonblocking_write.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal_mode.h"

namespace gax::platform::terminal {
namespace {

// Left behind on the terminal when the program ends: its default colours.
constexpr std::string_view kColourReset = "\x1b[0m";

bool namesUtf8(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

}  // namespace

bool localeUsesUtf8() {
  // A locale object of its own, so that the program's character classes (the upper-
  // casing of keys) stay those of the "C" locale whatever the user has set.
  locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return false;
  bool utf8 = namesUtf8(nl_langinfo_l(CODESET, userLocale));
  freelocale(userLocale);
  return utf8;
}

void TerminalOutput::write(std::string_view bytes) {
  if (!enabled_ || !connected()) return;
  gathered_.append(bytes);
  if (gathered_.size() >= kFlushBound) flushWithinStallBound();
}

void TerminalOutput::flushWithinStallBound() {
  if (!enabled_) {
    gathered_.discard();
    return;
  }
  gathered_.flush();
}

void TerminalOutput::setEnabled(bool enabled) {
  if (!enabled) flushWithinStallBound();
  enabled_ = enabled;
}

PosixConsole::PosixConsole(int descriptor) : PosixConsole(descriptor, localeUsesUtf8()) {}

PosixConsole::PosixConsole(int descriptor, bool utf8Terminal, std::chrono::milliseconds stallBound)
    : output_(descriptor, stallBound), translator_({.utf8 = utf8Terminal, .homeAfterClear = true}) {
  updateResetRegistration();
}

PosixConsole::~PosixConsole() {
  output_.flushWithinStallBound();
  posix::clearTerminalReset(resetId_);
}

void PosixConsole::flushWithinStallBound() {
  output_.flushWithinStallBound();
}

wait::Need PosixConsole::prepareForWait(wait::Purpose, wait::TimePoint) {
  output_.flushWithinStallBound();
  return {};
}

void PosixConsole::setEnabled(bool enabled) {
  output_.setEnabled(enabled);
  updateResetRegistration();
}

void PosixConsole::updateResetRegistration() {
  // The colours the program's screens set would otherwise stay on the sysop's
  // terminal after the end, on every way out.
  bool wanted = output_.enabled() && ::isatty(output_.descriptor()) == 1;
  if (wanted && resetId_ < 0) {
    resetId_ = posix::registerTerminalReset(output_.descriptor(), kColourReset);
  } else if (!wanted && resetId_ >= 0) {
    posix::clearTerminalReset(resetId_);
    resetId_ = -1;
  }
}

bool PosixConsole::terminalGone() const {
  // Asked at every write: the flag alone, which the next wait sets for a SIGHUP.
  return !output_.connected() || posix::hangupSeenByWaits();
}

void PosixConsole::write(std::string_view bytes) {
  if (!output_.enabled() || terminalGone()) return;
  std::string translated;
  translator_.translate(bytes, translated);
  output_.write(translated);
}

}  // namespace gax::platform::terminal

#include "platform/terminal/posix_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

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

// The character set part of the LC_CTYPE locale's name that the environment sets
// (LC_ALL, then LC_CTYPE, then LANG): "UTF-8" of "en_GB.UTF-8@euro".
std::string_view codesetOfUserLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view locale(value);
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view codeset = locale.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
  }
  return {};
}

}  // namespace

bool localeUsesUtf8() {
  // A locale object of its own, so that the program's character classes (the upper-
  // casing of keys) stay those of the "C" locale whatever the user has set.
  locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return false;
  bool utf8 = namesUtf8(nl_langinfo_l(CODESET, userLocale));
  freelocale(userLocale);
  // A statically linked C library knows no C.UTF-8 of its own and answers ASCII for a
  // locale that it did find: the name the user set says what the terminal takes.
  return utf8 || namesUtf8(codesetOfUserLocale());
}

namespace {

posix::OutputGatherer::Setup gathererSetup(int descriptor, posix::WriteMode mode,
                                           std::chrono::milliseconds stallBound) {
  return {.descriptor = descriptor,
          .mode = mode,
          .policy = posix::StallPolicy::WaitThenDrop,
          .stallBound = stallBound};
}

}  // namespace

TerminalOutput::TerminalOutput(int descriptor, std::chrono::milliseconds stallBound)
    : descriptor_(descriptor),
      stallBound_(stallBound),
      gathered_(gathererSetup(descriptor, posix::WriteMode::Shared, stallBound)) {}

TerminalOutput::~TerminalOutput() {
  flushWithinStallBound();
  closeOwnDescription();
}

void TerminalOutput::useOwnDescription() {
  ownTried_ = true;
  // A terminal only: a copy of a pipe's end would keep its reader from seeing the end
  // when the program closes the pipe.
  if (::isatty(descriptor_) != 1) return;
  own_ = posix::reopenNonBlocking(descriptor_, O_WRONLY);
  if (own_ >= 0)
    gathered_ =
        posix::OutputGatherer(gathererSetup(own_, posix::WriteMode::NonBlocking, stallBound_));
}

void TerminalOutput::closeOwnDescription() {
  if (own_ < 0) return;
  ::close(own_);
  own_ = -1;
}

void TerminalOutput::write(std::string_view bytes) {
  if (!enabled_ || !connected()) return;
  if (!ownTried_ && gathered_.empty()) useOwnDescription();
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
  if (!enabled) {
    flushWithinStallBound();
    // Standard output may be the caller's line from now on: no copy of ours may hold it.
    if (own_ >= 0 && connected()) {
      closeOwnDescription();
      gathered_ =
          posix::OutputGatherer(gathererSetup(descriptor_, posix::WriteMode::Shared, stallBound_));
      ownTried_ = false;
    }
  }
  enabled_ = enabled;
}

PosixConsole::PosixConsole(int descriptor) : PosixConsole(descriptor, false) {
  utf8Decided_ = false;
}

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
  if (!utf8Decided_) {
    translator_.setUtf8(localeUsesUtf8());
    utf8Decided_ = true;
  }
  std::string translated;
  translator_.translate(bytes, translated);
  output_.write(translated);
}

}  // namespace gax::platform::terminal

#include "platform/posix/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/posix/nonblocking_write.h"

namespace gax::platform {
namespace {

constexpr int kMaxSavedTerminals = 8;
constexpr int kMaxScreenResets = 4;
constexpr std::size_t kMaxResetLength = 32;
// A sysop's terminal that has stopped reading must not stop the restore (and with it
// SIGTERM's end of the program): its screen reset waits for room this long at most.
constexpr std::chrono::milliseconds kResetWriteWait{100};
constexpr int kResetWriteWaits = 3;

struct SavedTerminal {
  int descriptor = -1;
  termios settings{};
  termios applied{};  // the mode the program holds it in, for a return from a stop
  long order = 0;     // when it was saved: later changes are undone first
  volatile std::sig_atomic_t inUse = 0;
};

struct ScreenReset {
  int descriptor = -1;
  std::array<char, kMaxResetLength> bytes{};
  std::size_t length = 0;
  int generation = 0;  // tells one registration of the slot from a later one
  volatile std::sig_atomic_t inUse = 0;
};

// The one place where the program keeps state outside its context object, and it
// cannot be avoided: a signal handler is given nothing but the signal's number, yet it
// must reach every terminal that the program has changed. The tables have a fixed size
// so that nothing in them is allocated, and an entry is filled in before it is marked
// in use, so that a handler never sees half of one.
std::array<SavedTerminal, kMaxSavedTerminals> savedTerminals;
std::array<ScreenReset, kMaxScreenResets> screenResets;
long lastOrder = 0;

void markInUse(volatile std::sig_atomic_t& flag) noexcept {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flag = 1;
}

void setSettings(int descriptor, const termios& settings) noexcept {
  while (tcsetattr(descriptor, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

void writeAll(int descriptor, const char* bytes, std::size_t length) noexcept {
  int waits = 0;
  while (length > 0) {
    const WriteAttempt attempt =
        writeWithoutBlocking(descriptor, std::string_view(bytes, length), WriteMode::Shared);
    if (attempt.gone) return;  // the terminal is gone: nothing left to undo there
    bytes += attempt.written;
    length -= attempt.written;
    if (attempt.written > 0) continue;
    if (waits++ == kResetWriteWaits) return;
    if (waitForRoom(descriptor, kResetWriteWait) == Room::Gone) return;
  }
}

void restoreEntry(SavedTerminal& entry) noexcept {
  setSettings(entry.descriptor, entry.settings);
  entry.inUse = 0;
}

enum class Undo { ForGood, UntilContinued };

void writeScreenResets(Undo undo) noexcept {
  for (ScreenReset& reset : screenResets) {
    if (reset.inUse == 0) continue;
    writeAll(reset.descriptor, reset.bytes.data(), reset.length);
    if (undo == Undo::ForGood) reset.inUse = 0;
  }
}

// The latest saved entry older than `before`, or nullptr.
SavedTerminal* latestSavedBefore(long before) noexcept {
  SavedTerminal* latest = nullptr;
  for (SavedTerminal& entry : savedTerminals) {
    if (entry.inUse == 0 || entry.order >= before) continue;
    if (latest == nullptr || entry.order > latest->order) latest = &entry;
  }
  return latest;
}

// The entry saved next after `entry` for the same terminal, or nullptr.
SavedTerminal* nextSavedOnSameTerminal(const SavedTerminal& entry) noexcept {
  SavedTerminal* next = nullptr;
  for (SavedTerminal& other : savedTerminals) {
    if (other.inUse == 0 || other.descriptor != entry.descriptor || other.order <= entry.order) {
      continue;
    }
    if (next == nullptr || other.order < next->order) next = &other;
  }
  return next;
}

int freeSlot() {
  for (int slot = 0; slot < kMaxSavedTerminals; ++slot) {
    if (savedTerminals[slot].inUse == 0) return slot;
  }
  return -1;
}

void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// Every terminal back as it was found, the latest change undone first (when two
// guards changed one terminal, the first one saved the settings to leave behind).
// Until the program continues, the entries stay for the way back.
void putTerminalsBack(Undo undo) noexcept {
  // First the board's file status flags, should the program be in the middle of a write.
  undoTemporaryNonBlocking();
  writeScreenResets(undo);
  long before = LONG_MAX;
  while (SavedTerminal* entry = latestSavedBefore(before)) {
    before = entry->order;
    if (undo == Undo::ForGood) {
      restoreEntry(*entry);
    } else {
      setSettings(entry->descriptor, entry->settings);
    }
  }
}

// The mode the program holds each terminal in, the earliest change first.
void reapplyTerminalModes() noexcept {
  long after = 0;
  for (;;) {
    SavedTerminal* earliest = nullptr;
    for (SavedTerminal& entry : savedTerminals) {
      if (entry.inUse == 0 || entry.order <= after) continue;
      if (earliest == nullptr || entry.order < earliest->order) earliest = &entry;
    }
    if (earliest == nullptr) return;
    after = earliest->order;
    setSettings(earliest->descriptor, earliest->applied);
  }
}

}  // namespace

std::unique_ptr<TerminalModeGuard> TerminalModeGuard::apply(
    int descriptor, const std::function<void(termios&)>& change, std::string* error) {
  termios saved{};
  if (tcgetattr(descriptor, &saved) != 0) {
    setError(error, std::string("not a terminal: ") + std::strerror(errno));
    return nullptr;
  }
  int slot = freeSlot();
  if (slot < 0) {
    setError(error, "too many terminals held in a changed mode");
    return nullptr;
  }
  termios changed = saved;
  change(changed);

  // Entered before the change, so that a signal arriving right after it undoes it.
  SavedTerminal& entry = savedTerminals[slot];
  entry.descriptor = descriptor;
  entry.settings = saved;
  entry.applied = changed;
  entry.order = ++lastOrder;
  markInUse(entry.inUse);
  if (tcsetattr(descriptor, TCSANOW, &changed) != 0) {
    setError(error, std::string("cannot change the terminal settings: ") + std::strerror(errno));
    entry.inUse = 0;
    return nullptr;
  }
  return std::unique_ptr<TerminalModeGuard>(new TerminalModeGuard(descriptor, slot));
}

TerminalModeGuard::TerminalModeGuard(int descriptor, int slot)
    : descriptor_(descriptor), slot_(slot), order_(savedTerminals[slot].order) {}

TerminalModeGuard::~TerminalModeGuard() {
  restore();
}

void TerminalModeGuard::restore() {
  if (restored_) return;
  restored_ = true;
  SavedTerminal& entry = savedTerminals[slot_];
  // The exit path may have restored it already, and the slot may since hold another's.
  if (entry.inUse == 0 || entry.order != order_ || entry.descriptor != descriptor_) return;
  if (SavedTerminal* later = nextSavedOnSameTerminal(entry)) {
    // A later guard still holds the terminal in its own mode: it is left so, and the
    // settings found first go back when that guard ends.
    later->settings = entry.settings;
    entry.inUse = 0;
    return;
  }
  restoreEntry(entry);
}

void makeKeyboardRaw(termios& settings) {
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  settings.c_cflag |= CS8;
  // Output processing stays as it was: the program writes its own CR LF, and the
  // messages on standard error must still look right.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

void restoreAllTerminals() noexcept {
  putTerminalsBack(Undo::ForGood);
}

void lendTerminalsBack() noexcept {
  putTerminalsBack(Undo::UntilContinued);
}

void takeTerminalsAgain() noexcept {
  reapplyTerminalModes();
}

int registerTerminalReset(int descriptor, std::string_view bytes) noexcept {
  if (bytes.size() > kMaxResetLength) return -1;
  for (int slot = 0; slot < kMaxScreenResets; ++slot) {
    ScreenReset& reset = screenResets[slot];
    if (reset.inUse != 0) continue;
    reset.descriptor = descriptor;
    std::memcpy(reset.bytes.data(), bytes.data(), bytes.size());
    reset.length = bytes.size();
    ++reset.generation;
    markInUse(reset.inUse);
    return reset.generation * kMaxScreenResets + slot;
  }
  return -1;
}

void clearTerminalReset(int id) noexcept {
  if (id < 0) return;
  ScreenReset& reset = screenResets[id % kMaxScreenResets];
  if (reset.generation == id / kMaxScreenResets) reset.inUse = 0;
}

}  // namespace gax::platform

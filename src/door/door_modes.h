#pragma once

#include <utility>

#include "door/devices.h"
#include "door/wait_news.h"

namespace gax::door {

// Modes that a caller of the door's functions sets for what lies below. Each is set only
// by its scoped object below, which puts back what it found, so that no mode outlives
// the code that asked for it, however that code is left.
class DoorModes {
 public:
  // While the sysop makes a move, only the local keyboard may make it: the caller's
  // bytes are read and dropped (the carrier and the sysop's keys still count).
  bool callerKeysIgnored() const { return callerKeysIgnored_; }
  // In a game against a caller on another node: the link, which the move prompts listen
  // to as well, so that the other side leaving ends the game at once. nullptr otherwise.
  WaitNews* gameNews() const { return gameNews_; }
  // In the sysop's chat: a bracketed paste, from either side, is text typed; elsewhere
  // it gives no key at all.
  bool pastesAsText() const { return pastesAsText_; }

 private:
  friend class CallerKeys;
  friend class GameNewsWatched;
  friend class PastesAsText;
  bool callerKeysIgnored_ = false;
  bool pastesAsText_ = false;
  WaitNews* gameNews_ = nullptr;
};

// The caller's keys ignored (or heard again, inside a chat) for as long as it lives.
class CallerKeys {
 public:
  enum class Are { Ignored, Heard };
  CallerKeys(DoorModes& modes, Are are)
      : modes_(modes), before_(std::exchange(modes.callerKeysIgnored_, are == Are::Ignored)) {}
  ~CallerKeys() { modes_.callerKeysIgnored_ = before_; }
  CallerKeys(const CallerKeys&) = delete;
  CallerKeys& operator=(const CallerKeys&) = delete;

 private:
  DoorModes& modes_;
  bool before_;
};

// The link of a game between callers, listened to by the move prompts while it lives.
class GameNewsWatched {
 public:
  GameNewsWatched(DoorModes& modes, WaitNews& news)
      : modes_(modes), before_(std::exchange(modes.gameNews_, &news)) {}
  ~GameNewsWatched() { modes_.gameNews_ = before_; }
  GameNewsWatched(const GameNewsWatched&) = delete;
  GameNewsWatched& operator=(const GameNewsWatched&) = delete;

 private:
  DoorModes& modes_;
  WaitNews* before_;
};

// Bracketed pastes typed as text on both sides, the caller's line and the local
// keyboard, for as long as it lives. A paste still open when it ends is dropped.
class PastesAsText {
 public:
  PastesAsText(DoorModes& modes, Devices& devices)
      : modes_(modes), devices_(devices), before_(std::exchange(modes.pastesAsText_, true)) {
    tellDevices(true);
  }
  ~PastesAsText() {
    modes_.pastesAsText_ = before_;
    tellDevices(before_);
  }
  PastesAsText(const PastesAsText&) = delete;
  PastesAsText& operator=(const PastesAsText&) = delete;

 private:
  void tellDevices(bool asText) {
    devices_.port.setPastesAsText(asText);
    devices_.keyboard.setPastesAsText(asText);
  }

  DoorModes& modes_;
  Devices& devices_;
  bool before_;
};

}  // namespace gax::door

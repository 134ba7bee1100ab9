#include "doubles/fake_process.h"

namespace gax::testing {

double ScriptedRandom::next() {
  ++draws;
  if (!values_.empty()) {
    double value = values_[index_];
    if (index_ + 1 < values_.size()) ++index_;
    return value;
  }
  // A small linear congruential generator: the same seed gives the same game.
  state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace gax::testing

/*
 * Gathers text in one reusable block and passes it to the sink when room runs out or at finish(),
 * which must be called or the last part is lost.
 */
#include "frontend/bulletin_output.h"

#include <cstring>
#include <utility>

namespace gax::frontend {

BlockOutput::BlockOutput(BulletinSink sink, std::size_t blockBytes)
    : sink_(std::move(sink)),
      capacity_(blockBytes),
      block_(std::make_unique_for_overwrite<char[]>(blockBytes)),
      at_(block_.get()),
      end_(block_.get() + blockBytes) {}

void BlockOutput::put(std::string_view text) {
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  wrote(at + text.size());
}

// The block is emptied even after a refusal, so writers can carry on unchecked; their text is
// dropped and finish() reports it.
void BlockOutput::handOn() {
  const std::string_view written(block_.get(), static_cast<std::size_t>(at_ - block_.get()));
  at_ = block_.get();
  if (written.empty() || refused_) return;
  refused_ = !sink_(written);
}

void BlockOutput::makeRoom(std::size_t bytes) {
  handOn();
  if (bytes <= capacity_) return;
  // Only a single piece longer than a block (a title of many thousand letters) needs it.
  capacity_ = bytes;
  block_ = std::make_unique_for_overwrite<char[]>(capacity_);
  // Nothing needs copying across, as handOn() has just emptied the old block, but both pointers
  // must move to the new one.
  at_ = block_.get();
  end_ = block_.get() + capacity_;
}

bool BlockOutput::finish() {
  handOn();
  return !refused_;
}

}  // namespace gax::frontend

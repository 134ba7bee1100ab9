#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace gax::frontend {

// Where a bulletin goes as it is made, a block at a time. False when it did not take
// all of a block (a full disk, a closed pipe): nothing more is offered to it then.
using BulletinSink = std::function<bool(std::string_view)>;

// Text made in a buffer of one block and handed to a sink whenever the block is full.
// A full score file's JSON bulletin is five megabytes: made whole, each of its pages is
// a fresh page for the kernel to clear and map (more than the writing itself costs);
// made through one block, the same few kilobytes are written over and over while they
// are in the cache.
class BlockOutput {
 public:
  // The block's size: the most a pipe takes at once on Linux, and a few large writes
  // for a whole bulletin.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  explicit BlockOutput(BulletinSink sink, std::size_t blockBytes = kBlockBytes);

  // At least `bytes` of room after what is written: where to write them. What is
  // written there counts once wrote() is told where it ends.
  char* room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - at_) < bytes) makeRoom(bytes);
    return at_;
  }
  void wrote(char* end) { at_ = end; }
  void put(std::string_view text);

  // Hands on what is still in the block. False when the sink refused any block.
  bool finish();

 private:
  // Hands on the block, and makes it larger when even an empty one has too little room.
  void makeRoom(std::size_t bytes);
  void handOn();

  BulletinSink sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> block_;
  char* at_;   // the end of what is written
  char* end_;  // the end of the block
  bool refused_ = false;
};

// Enough room for any 64-bit number in decimal, with its sign.
inline constexpr std::size_t kLongestNumber = 24;

// Writers of the pieces of a long table at `at`, in room already asked for: each
// returns where its piece ends.

// A string literal, copied with its length known at compile time (a move or two).
template <std::size_t Size>
char* writeLiteral(char* at, const char (&piece)[Size]) {
  std::memcpy(at, piece, Size - 1);
  return at + Size - 1;
}

// A number in decimal, in at most kLongestNumber bytes.
template <std::integral Number>
char* writeNumber(char* at, Number value) {
  return std::to_chars(at, at + kLongestNumber, value).ptr;
}

}  // namespace gax::frontend

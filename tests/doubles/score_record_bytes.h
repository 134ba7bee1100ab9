#pragma once

#include <cstddef>
#include <string>

namespace gax::testing {

// The bytes of one score record: three 32-bit little-endian numbers, then the handle.
inline constexpr std::size_t kScoreRecordBytes = 28;

// Score records written out byte by byte, as another program would have left them:
// high score, user number and games, then the 16-byte handle.
inline const std::string kNightOwl{
    "\x1e\x00\x00\x00"
    "\x05\x00\x00\x00"
    "\x02\x00\x00\x00"
    "NIGHT OWL       ",
    kScoreRecordBytes};  // high score 30, user 5, 2 games
inline const std::string kDarkKnight{
    "\x2f\x00\x00\x00"
    "\xfe\xff\xff\xff"
    "\x10\x27\x00\x00"
    "Dark Knight     ",
    kScoreRecordBytes};  // high score 47, user -2, 10000 games

}  // namespace gax::testing

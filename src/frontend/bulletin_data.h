#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/score_file.h"

namespace gax::frontend {

// What a bulletin shows, whatever its format: the title and the score file's records.
// Text is held as the door's screens hold it, in code page 437; each format converts it.
// A table kept beside the scores (a league's) joins here as one more section, and each
// format's renderer gains one part for it.
struct BulletinData {
  std::string title;                 // printable: control bytes already shown as '?'
  std::vector<ScoreRecord> records;  // in file order
};

// The indexes into `records` from the best caller to the last: the higher high score
// first; on equal high scores the one who needed fewer games (the same best with fewer
// tries is the better play); then the earlier record.
std::vector<std::size_t> rankedRecordIndexes(const std::vector<ScoreRecord>& records);

// The title a sysop gives on the command line, in code page 437. A Linux shell gives it
// in UTF-8: when it is valid UTF-8 each character becomes its code page 437 byte, or '?'
// where code page 437 has none; otherwise its bytes are taken as code page 437 already.
// Control bytes are shown as '?', as in every name the door shows.
std::string bulletinTitleFromArgument(std::string_view argument);

}  // namespace gax::frontend

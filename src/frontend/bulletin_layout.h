#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frontend/bulletin_data.h"

namespace gax::frontend {

// What a piece of a bulletin's text is: the ANSI form gives each its colour, the plain
// forms drop it.
enum class BulletinStyle { Title, Rule, Header, Rank, Name, Number, Footer };

struct BulletinSpan {
  BulletinStyle style;
  std::string text;  // code page 437
};
using BulletinLine = std::vector<BulletinSpan>;

// The widest line, in columns: one less than the screen's 80, so that no terminal wraps
// a line that reaches its last column.
inline constexpr std::size_t kBulletinWidth = 79;
// The callers the text forms list. With the title, the rules, the heading and the count
// the bulletin takes 23 rows, and the board's prompt that follows it the 24th.
inline constexpr std::size_t kListedCallers = 17;

// The score table as lines of text: the title, the heading, the best callers in rank
// order and how many there are in all.
std::vector<BulletinLine> scoreTableLines(const BulletinData& data);

// The league table as lines of text, in the same 23 rows: the title, the heading, the
// first callers in the league's order and how many there are in all. An empty table
// when `data` holds no league.
std::vector<BulletinLine> leagueTableLines(const BulletinData& data);

}  // namespace gax::frontend

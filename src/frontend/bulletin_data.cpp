#include "frontend/bulletin_data.h"

#include <algorithm>
#include <numeric>

#include "door/drop_text.h"
#include "platform/text/utf8_text.h"

namespace gax::frontend {

std::vector<std::size_t> rankedRecordIndexes(const std::vector<scores::ScoreRecord>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: records equal in both keep their order in the file.
  std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
    const scores::ScoreRecord& first = records[a];
    const scores::ScoreRecord& second = records[b];
    if (first.highScore != second.highScore) return first.highScore > second.highScore;
    return first.gamesPlayed < second.gamesPlayed;
  });
  return order;
}

std::string bulletinTitleFromArgument(std::string_view argument) {
  const std::optional<std::string> converted = platform::cp437FromUtf8Text(argument);
  return door::printableText(converted ? std::string_view(*converted) : argument);
}

std::string leagueBulletinTitle(const league::LeagueStanding& standing) {
  // A league's name is letters, digits and a few signs: text as it is.
  return "GAX League " + standing.league;
}

}  // namespace gax::frontend

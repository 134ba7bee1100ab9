// A score file of any bytes: the scoreboard reads it, a caller is looked up by name, a
// game is recorded, and the recorded game can be read back. Recording changes the
// caller's record alone (the first with their number, or a new one after the last): one
// game more, the high score the greater of the old one and the game's count, and every
// other byte of the file as it was. A vacant place (a removed caller's 28 zero bytes) is
// shown to no one and belongs to no one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontend/scoreboard.h"
#include "fuzz_support.h"
#include "scores/score_store.h"

using namespace gax;

namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every place of the file, a vacant one as nothing.
using Places = std::vector<std::optional<scores::ScoreRecord>>;
Places placesOf(std::string_view bytes) {
  Places places;
  for (std::string_view place : scores::recordBytesOf(bytes)) {
    if (scores::isVacant(place)) {
      places.emplace_back();
    } else {
      places.emplace_back(scores::decodeScoreRecord(place));
    }
  }
  return places;
}

// The record the game belongs to, counted from 0: the first with the caller's number,
// or the one after the last.
std::size_t callersPlace(const Places& places, std::int16_t userNumber) {
  const auto found = std::find_if(places.begin(), places.end(), [&](const auto& record) {
    return record && record->userNumber == userNumber;
  });
  return static_cast<std::size_t>(found - places.begin());
}

scores::ScoreRecord expectedRecord(const Places& before, std::size_t place, std::int16_t userNumber,
                                   std::string_view name, std::int16_t finalCount) {
  if (place == before.size()) return {finalCount, userNumber, 1, scores::makeHandle(name)};
  scores::ScoreRecord record = *before[place];
  record.highScore = std::max<std::int32_t>(record.highScore, finalCount);
  if (record.gamesPlayed < std::numeric_limits<std::int32_t>::max()) ++record.gamesPlayed;
  return record;
}

void checkOnlyTheCallersRecordChanged(std::string_view bytesBefore, std::string_view bytesAfter,
                                      std::size_t place, const scores::ScoreRecord& expected) {
  const std::size_t start = place * scores::kScoreRecordLength;
  const std::size_t end = start + scores::kScoreRecordLength;
  if (bytesAfter.size() != std::max(bytesBefore.size(), end)) {
    fuzz::violated("the file did not end where the caller's record or the old end is");
  }
  if (bytesAfter.substr(start, scores::kScoreRecordLength) != scores::encodeScoreRecord(expected)) {
    fuzz::violated("the caller's record is not the old one with the game counted");
  }
  for (std::size_t at = 0; at < bytesBefore.size(); ++at) {
    if ((at < start || at >= end) && bytesAfter[at] != bytesBefore[at]) {
      fuzz::violated("recording a game changed a byte outside the caller's record");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const auto userNumber = static_cast<std::int16_t>(input.byte() | (input.byte() << 8));
  const auto finalCount = static_cast<std::int16_t>(input.byte() % 50);
  const std::string name(input.take(input.byte() % 24));
  const std::filesystem::path scoreFile = fuzz::scratchDirectory() / "gaxscore.dat";
  fuzz::writeFile(scoreFile, input.rest());

  const Places places = placesOf(input.rest());
  const auto callers = static_cast<std::size_t>(std::count_if(
      places.begin(), places.end(), [](const auto& place) { return place.has_value(); }));
  std::vector<scores::ScoreRecord> before = scores::readScoreRecords(scoreFile);
  if (before.size() != callers) fuzz::violated("the scoreboard does not show every record");
  const std::int16_t found = scores::findUserNumberByName(scoreFile, name);
  if (found < 1 || static_cast<std::size_t>(found) > places.size() + 1) {
    fuzz::violated("a looked-up number outside the file");
  }
  for (const scores::ScoreRecord& record : before) {
    if (frontend::formatScoreRow(record).size() < scores::kHandleLength) {
      fuzz::violated("a scoreboard row without its handle");
    }
  }

  const std::string bytesBefore = fileBytes(scoreFile);
  std::string whyNot;
  if (!scores::storeResult(scoreFile, userNumber, name, finalCount, &whyNot)) {
    fuzz::violated("a game on a writable score file was not recorded");
  }
  if (places.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) return 0;
  std::vector<scores::ScoreRecord> after = scores::readScoreRecords(scoreFile);
  bool recorded = false;
  for (const scores::ScoreRecord& record : after) {
    if (record.userNumber != userNumber) continue;
    recorded = record.highScore >= finalCount;
    break;
  }
  if (!recorded) fuzz::violated("the recorded game is not in the file");
  if (after.size() < before.size() || after.size() > before.size() + 1) {
    fuzz::violated("recording a game changed more than one record");
  }
  const std::size_t place = callersPlace(places, userNumber);
  checkOnlyTheCallersRecordChanged(bytesBefore, fileBytes(scoreFile), place,
                                   expectedRecord(places, place, userNumber, name, finalCount));
  return 0;
}

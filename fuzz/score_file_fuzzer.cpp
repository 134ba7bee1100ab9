// A score file of any bytes: the scoreboard reads it, a caller is looked up by name, a
// game is recorded, and the recorded game can be read back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "frontend/score_file.h"
#include "fuzz_support.h"

using namespace gax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const auto userNumber = static_cast<std::int16_t>(input.byte() | (input.byte() << 8));
  const auto finalCount = static_cast<std::int16_t>(input.byte() % 50);
  const std::string name(input.take(input.byte() % 24));
  const std::filesystem::path scoreFile = fuzz::scratchDirectory() / "gaxscore.dat";
  fuzz::writeFile(scoreFile, input.rest());

  const std::uintmax_t lengthBefore = input.rest().size();
  std::vector<frontend::ScoreRecord> before = frontend::readScoreRecords(scoreFile);
  if (before.size() != static_cast<std::size_t>(frontend::scoreRecordCount(lengthBefore))) {
    fuzz::violated("the scoreboard does not show every record");
  }
  const std::int16_t found = frontend::findUserNumberByName(scoreFile, name);
  if (found < 1 || static_cast<std::size_t>(found) > before.size() + 1) {
    fuzz::violated("a looked-up number outside the file");
  }
  for (const frontend::ScoreRecord& record : before) {
    if (frontend::formatScoreRow(record).size() < frontend::kHandleLength) {
      fuzz::violated("a scoreboard row without its handle");
    }
  }

  std::string whyNot;
  if (!frontend::storeResult(scoreFile, userNumber, name, finalCount, &whyNot)) {
    fuzz::violated("a game on a writable score file was not recorded");
  }
  if (before.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) return 0;
  std::vector<frontend::ScoreRecord> after = frontend::readScoreRecords(scoreFile);
  bool recorded = false;
  for (const frontend::ScoreRecord& record : after) {
    if (record.userNumber != userNumber) continue;
    recorded = record.highScore >= finalCount;
    break;
  }
  if (!recorded) fuzz::violated("the recorded game is not in the file");
  if (after.size() < before.size() || after.size() > before.size() + 1) {
    fuzz::violated("recording a game changed more than one record");
  }
  return 0;
}

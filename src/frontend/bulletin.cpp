#include "frontend/bulletin.h"

#include "door/text_display.h"
#include "door/upper_case.h"
#include "frontend/bulletin_json.h"
#include "frontend/bulletin_layout.h"
#include "frontend/bulletin_text.h"
#include "frontend/score_file.h"
#include "platform/atomic_file.h"

namespace gax::frontend {

std::optional<BulletinFormat> bulletinFormatNamed(std::string_view name) {
  const std::string wanted = door::upperCaseText(std::string(name));
  for (const BulletinFormatName& known : kBulletinFormats) {
    if (wanted == door::upperCaseText(std::string(known.name))) return known.format;
  }
  return std::nullopt;
}

std::string bulletinFormatList() {
  std::string list;
  for (std::size_t i = 0; i < kBulletinFormats.size(); ++i) {
    if (i > 0) list += i + 1 == kBulletinFormats.size() ? " or " : ", ";
    list += kBulletinFormats[i].name;
  }
  return list;
}

std::string renderBulletin(const BulletinData& data, BulletinFormat format) {
  switch (format) {
    case BulletinFormat::Ansi:
      return renderAnsiText(scoreTableLines(data));
    case BulletinFormat::Ascii:
      return renderAsciiText(scoreTableLines(data));
    case BulletinFormat::Utf8:
      return renderUtf8Text(scoreTableLines(data));
    case BulletinFormat::Json:
      return renderJsonBulletin(data);
  }
  return {};
}

std::optional<std::string> writeBulletinFiles(const std::filesystem::path& directory,
                                              const BulletinData& data) {
  std::string failures;
  for (const BulletinFormatName& file : kBulletinFormats) {
    std::string whyNot;
    if (platform::replaceFileAtomically(directory / file.fileName,
                                        renderBulletin(data, file.format), &whyNot)) {
      continue;
    }
    if (!failures.empty()) failures += "; ";
    failures += std::string(file.fileName) + ": " + whyNot;
  }
  if (failures.empty()) return std::nullopt;
  return failures;
}

void refreshBulletins(door::DoorContext& door) {
  if (door.bulletinDirectory.empty()) return;
  std::string whyNot;
  // The shared lock stays held while the files are written: a game that ends on another
  // node meanwhile is recorded afterwards, and its node's bulletins come after these.
  std::optional<ScoreSnapshot> scores =
      ScoreSnapshot::take(scoreFilePath(door), &whyNot, door.scoreLockWait);
  std::optional<std::string> failure;
  if (!scores) {
    failure = "the score file cannot be read: " + whyNot;
  } else {
    failure = writeBulletinFiles(door.bulletinDirectory,
                                 BulletinData{std::string(kScoreboardTitle), scores->records()});
  }
  if (failure) {
    door::logLine(door,
                  "Bulletins in " + door.bulletinDirectory.string() + " not updated: " + *failure);
  }
}

}  // namespace gax::frontend

/*
 * Copies the caller's details from a drop file into the session, whose utf8Option must already be
 * set because the text conversion reads it.
 */
#include "door/drop_file_caller.h"

#include <string_view>

#include "door/drop_text.h"

namespace gax::door {

void readCaller(DoorSession& session, const DropFileLines& lines, const CallerLines& where) {
  if (where.boardName != 0) {
    session.boardName = dropFileText(lines.trimmed(where.boardName), session.utf8Option);
  }
  setUserNumber(session, lines, where.userNumber);
  // A missing line and a blank one both give an empty alias; has() comes first because trimmed()
  // does not check the number.
  const std::string_view alias =
      lines.has(where.alias) ? lines.trimmed(where.alias) : std::string_view{};
  session.userName =
      dropFileText(alias.empty() ? lines.trimmed(where.realName) : alias, session.utf8Option);
  session.minutesAllowed = lines.clamped(where.minutesLeft);
  session.nodeNumber = nodeNumberOf(lines, where.node);
}

}  // namespace gax::door

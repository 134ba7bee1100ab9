/*
 * Joins the fixed sequences into the composed strings the screens use.
 */
#include "door/screen_strings.h"

namespace gax::door {

ScreenStrings buildScreenStrings() {
  ScreenStrings s;
  s.ansiBold = ansi::kBold;
  s.ansiNormal = std::string(ansi::kAttributesOff) + std::string(ansi::kBlueBackground) +
                 std::string(ansi::kWhite);
  s.formFeed = std::string(ansi::kFormFeedCrLf) + std::string(cursorTo(kScreenStart));
  // Needs ansiBold and ansiNormal already set; ending in ansiNormal returns the text after a piece
  // to white on blue.
  s.pieceGlyph[1] = s.ansiBold + std::string(ansi::kYellow) + "O" + s.ansiNormal;
  s.pieceGlyph[2] = s.ansiBold + std::string(ansi::kRed) + "X" + s.ansiNormal;
  return s;
}

}  // namespace gax::door

#include "door/screen_strings.h"

namespace gax::door {

ScreenStrings buildScreenStrings() {
  ScreenStrings s;
  s.ansiEsc = "\x1b";
  s.ansiBold = s.ansiEsc + "[1m";
  s.ansiNormal = s.ansiEsc + "[0m" + s.ansiEsc + "[44m" + s.ansiEsc + "[37m";
  s.pieceGlyph[1] = s.ansiBold + s.ansiEsc + "[33m" + "O" + s.ansiNormal;
  s.pieceGlyph[2] = s.ansiBold + s.ansiEsc + "[31m" + "X" + s.ansiNormal;
  return s;
}

}  // namespace gax::door

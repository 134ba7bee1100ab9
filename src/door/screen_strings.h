#pragma once

#include <array>
#include <string>

namespace gax::door {

// The ANSI strings every screen is built from; built once at start-up.
struct ScreenStrings {
  std::string ansiEsc;
  std::string ansiBold;
  std::string ansiNormal;
  std::array<std::string, 3> pieceGlyph;  // indexed by side; [0] unused
};

ScreenStrings buildScreenStrings();

}  // namespace gax::door

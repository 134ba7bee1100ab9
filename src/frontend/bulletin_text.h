#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/bulletin_layout.h"

namespace gax::frontend {

// Code page 437 with ANSI colours, lines ended CR LF, as a board shows a bulletin to its
// callers: it starts on a cleared screen and ends in normal colours.
std::string renderAnsiText(const std::vector<BulletinLine>& lines);
// No escape sequences and no byte above 127 (each falls back as `asciiFallback` says),
// lines ended CR LF.
std::string renderAsciiText(const std::vector<BulletinLine>& lines);
// The same characters as the ANSI form, in UTF-8 without colours, lines ended LF: a file
// for a web page or a Linux terminal.
std::string renderUtf8Text(const std::vector<BulletinLine>& lines);

// The ASCII character shown for a code page 437 byte: a letter with an accent is the
// letter without it (é is e, Ñ is N), a line-drawing character is - = | or +, a block or
// shade is #, a few signs have a close likeness (« is <, ² is 2); everything else is '?'.
// Bytes below 128 stay as they are.
char asciiFallback(std::uint8_t cp437Byte);

}  // namespace gax::frontend

#pragma once

#include <string>
#include <string_view>

#include "frontend/bulletin_data.h"
#include "frontend/bulletin_output.h"

namespace gax::frontend {

// The scores as a web page for the board's site: one static HTML5 document in UTF-8,
// without a script, readable on a phone and a desktop (a viewport and a table that
// fits the width), in the colours of the ANSI bulletin on black. Every caller is in
// it, in rank order, and on a board that keeps a league its table follows. Names and
// the title are code page 437 shown as their Unicode characters, every one escaped.
std::string renderHtmlBulletin(const BulletinData& data);
// The same, handed to `sink` a block at a time as it is made. False when the sink
// refused a block.
bool writeHtmlBulletin(const BulletinData& data, const BulletinSink& sink);

// `text` (UTF-8) with the characters that mean something in HTML (& < > " ') written
// as character references, so that it is shown as text wherever it stands.
std::string escapedHtml(std::string_view text);

}  // namespace gax::frontend

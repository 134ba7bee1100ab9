/*
 * Builds a form's table of 256 ready-escaped characters once, so that writing a name takes only a
 * lookup and a copy for each byte.
 */
#include "frontend/bulletin_shown_name.h"

#include "platform/text/cp437.h"

namespace gax::frontend {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kShownForControl = '?';

}  // namespace

ShownByteTable shownByteTable(const std::function<std::string(std::string_view)>& escape) {
  // Zeroed first, because writeShownName copies all seven bytes of a text, whatever its length.
  ShownByteTable table{};
  for (std::size_t value = 0; value < table.size(); ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    const bool control = byte < kFirstPrintable || byte == kDelete;
    std::string utf8;
    // Byte 0x82, for example, becomes é, two bytes of UTF-8, before the escaping.
    platform::text::appendCp437AsUtf8(control ? kShownForControl : byte, utf8);
    const std::string shown = escape(utf8);
    // Every form's longest, an HTML character reference such as "&quot;", fits.
    shown.copy(table[value].text.data(), table[value].text.size());
    table[value].length = static_cast<std::uint8_t>(shown.size());
  }
  return table;
}

}  // namespace gax::frontend

#include "frontend/bulletin_text.h"

#include <optional>
#include <string_view>

#include "platform/text/screen_text_translator.h"

namespace gax::frontend {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kNormalColours = "\x1b[0m";
// ANSI.SYS puts the cursor at the top left on a clear; other terminals need the home.
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
constexpr unsigned kFirstHighByte = 0x80;

// Code page 437's bytes 128 to 255, 16 to a row (split where "??" would start a trigraph).
constexpr std::string_view kAsciiFallbacks =
    "CueaaaaceeeiiiAA"  // 80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "E??ooouuyOUc???f"  // 90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--?"
    "?!<>"              // A0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|+++++++|++++"  // B0: shades, │, corners and crossings, ║
    "++++-++++++++=++"  // C0: ─ at C4, ═ at CD
    "+++++++++++#####"  // D0: corners and crossings, then blocks
    "a?????u?????????"  // E0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=?><?"
    "?/~?..?n2# ";  // F0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■, no-break space
static_assert(kAsciiFallbacks.size() == 128);

std::string_view colourOf(BulletinStyle style) {
  switch (style) {
    case BulletinStyle::Title:
      return "\x1b[1;33m";  // bright yellow
    case BulletinStyle::Rule:
    case BulletinStyle::Rank:
    case BulletinStyle::Footer:
      return "\x1b[0;36m";  // cyan
    case BulletinStyle::Header:
      return "\x1b[1;37m";  // bright white
    case BulletinStyle::Name:
      return "\x1b[1;32m";  // bright green
    case BulletinStyle::Number:
      return "\x1b[0;37m";  // white
  }
  return kNormalColours;
}

template <typename ConvertText>
std::string renderPlain(const std::vector<BulletinLine>& lines, std::string_view lineEnd,
                        ConvertText convert) {
  std::string out;
  for (const BulletinLine& line : lines) {
    for (const BulletinSpan& span : line) convert(span.text, out);
    out += lineEnd;
  }
  return out;
}

}  // namespace

char asciiFallback(std::uint8_t cp437Byte) {
  if (cp437Byte < kFirstHighByte) return static_cast<char>(cp437Byte);
  return kAsciiFallbacks[cp437Byte - kFirstHighByte];
}

std::string renderAnsiText(const std::vector<BulletinLine>& lines) {
  std::string out(kNormalColours);
  out += kClearAndHome;
  std::optional<BulletinStyle> current;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const BulletinSpan& span : lines[i]) {
      if (span.style != current) out += colourOf(span.style);
      current = span.style;
      out += span.text;
    }
    // The reset comes before the last line end: a board that shows a file and then
    // repeats its last byte (Envy does) repeats a line end, not the "m" of the reset.
    if (i + 1 == lines.size()) out += kNormalColours;
    out += kCrLf;
  }
  if (lines.empty()) out += kNormalColours;
  return out;
}

std::string renderAsciiText(const std::vector<BulletinLine>& lines) {
  return renderPlain(lines, kCrLf, [](const std::string& text, std::string& out) {
    for (char c : text) out += asciiFallback(static_cast<std::uint8_t>(c));
  });
}

std::string renderUtf8Text(const std::vector<BulletinLine>& lines) {
  return renderPlain(lines, kLf, [](const std::string& text, std::string& out) {
    out += platform::utf8FromCp437Text(text);
  });
}

}  // namespace gax::frontend

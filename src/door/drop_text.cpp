#include "door/drop_text.h"

namespace gax::door {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kReplacement = '?';

}  // namespace

std::string printableText(std::string_view text) {
  std::string printable(text);
  for (char& byte : printable) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < kFirstPrintable || value == kDelete) byte = kReplacement;
  }
  return printable;
}

}  // namespace gax::door

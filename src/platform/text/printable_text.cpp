/*
 * Works on a copy and swaps bytes one for one, so the length stays the same.
 */
#include "platform/text/printable_text.h"

#include <algorithm>

namespace gax::platform::text {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kReplacement = '?';

bool isControlByte(char c) {
  // Where char is signed, bytes from 128 up would otherwise compare as negative and be replaced
  // too.
  const auto byte = static_cast<unsigned char>(c);
  return byte < kFirstPrintable || byte == kDelete;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string printable(text);
  std::ranges::replace_if(printable, isControlByte, kReplacement);
  return printable;
}

}  // namespace gax::platform::text

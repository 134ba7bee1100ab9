/*
 * Cleans and takes apart the text of drop-file lines. dropFileText converts UTF-8 where the board
 * writes it and ends in printableText on both paths, so the control bytes are replaced after the
 * conversion. The view from withoutBlanksAround points into the text passed in and lasts only as
 * long as that does; the other functions return values of their own.
 */
#include "door/drop_text.h"

#include <algorithm>
#include <charconv>

#include "door/upper_case.h"
#include "platform/text/utf8_text.h"

namespace gax::door {

namespace {

constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kDelete = 127;
constexpr char kReplacement = '?';
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kPortPrefix = "COM";
constexpr char kPortSuffix = ':';

bool isControlByte(char c) {
  // Unsigned, because where char is signed the bytes from 128 up would be negative and count as
  // control bytes.
  const auto byte = static_cast<unsigned char>(c);
  return byte < kFirstPrintable || byte == kDelete;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string printable(text);
  std::ranges::replace_if(printable, isControlByte, kReplacement);
  return printable;
}

std::string dropFileText(std::string_view text, bool utf8) {
  if (!utf8) return printableText(text);
  const std::optional<std::string> converted = platform::cp437FromUtf8Text(text);
  return printableText(converted ? std::string_view(*converted) : text);
}

std::string_view withoutBlanksAround(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

std::optional<int> comPortNumber(std::string_view text) {
  std::string port = upperCaseText(withoutBlanksAround(text));
  if (!port.empty() && port.back() == kPortSuffix) port.pop_back();
  std::string_view digits(port);
  if (!digits.starts_with(kPortPrefix)) return std::nullopt;
  digits.remove_prefix(kPortPrefix.size());
  int number = 0;
  const char* end = digits.data() + digits.size();
  // from_chars skips no blanks, so "COM 1" gives nothing, while " com2: " gives 2.
  auto [stop, error] = std::from_chars(digits.data(), end, number);
  if (digits.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return number;
}

std::string shortenedText(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, width));
}

}  // namespace gax::door

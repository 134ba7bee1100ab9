#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gax::frontend {

// Writes a JSON document straight into one string, laid out as the JSON bulletin has
// always been (members one a line, two blanks of indent a level, "key": value, empty
// containers as [] and {}), so that a full score file's bulletin of five megabytes is
// made in one pass over the records, without a tree of values in between. Strings are
// UTF-8, written as they are except for what JSON must escape: '"', '\\' and the bytes
// below 32 (\b \t \n \f \r by name, the others as \u00xx); a string that is not valid
// UTF-8 has each bad sequence replaced by U+FFFD.
class JsonWriter {
 public:
  // `expectedBytes`: room reserved at once, so that a document of about that size is
  // written without moving its string; its pages are taken only as the text reaches them.
  explicit JsonWriter(std::size_t expectedBytes);

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // A member's name (the program's own: plain letters, written as they are); its value
  // follows.
  void key(std::string_view name);
  void string(std::string_view utf8);
  template <std::integral Number>
  void number(Number value) {
    beforeValue();
    char* at = room(kLongestNumber);
    used_ =
        static_cast<std::size_t>(std::to_chars(at, at + kLongestNumber, value).ptr - text_.data());
  }
  // Raw text after the document, such as its line end.
  void raw(std::string_view text) { put(text); }

  // The document; the writer is spent.
  std::string text() &&;

 private:
  // Enough for any 64-bit number in decimal, with its sign.
  static constexpr std::size_t kLongestNumber = 24;

  // At least `bytes` of room after what is written; where to write them. Asked for a few
  // times a member, so the common case, room there already, is written here inline.
  char* room(std::size_t bytes) {
    if (text_.size() - used_ < bytes) grow(bytes);
    return text_.data() + used_;
  }
  void grow(std::size_t bytes);
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void open(char bracket);
  void close(char bracket);
  // The separator and indent before a value in an array, or before a member's name.
  void beginItem();
  // After a member's name the value stands on the same line.
  void beforeValue();
  void newLineAndIndent(std::string_view before);
  void escaped(std::string_view utf8);

  std::string text_;  // written up to used_; the rest is room
  std::size_t used_ = 0;
  // Per open container: whether it holds an item yet.
  std::vector<bool> holdsItems_;
  bool afterKey_ = false;
};

}  // namespace gax::frontend

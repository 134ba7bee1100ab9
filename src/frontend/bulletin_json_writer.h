#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <vector>

#include "frontend/bulletin_output.h"

namespace gax::frontend {

// Writes a JSON document straight into its text, laid out as the JSON bulletin has
// always been (members one a line, two blanks of indent a level, "key": value, empty
// containers as [] and {}), so that a full score file's bulletin of five megabytes is
// made in one pass over the records, without a tree of values in between. Strings are
// UTF-8, written as they are except for what JSON must escape: '"', '\\' and the bytes
// below 32 (\b \t \n \f \r by name, the others as \u00xx); a string that is not valid
// UTF-8 has each bad sequence replaced by U+FFFD.
class JsonWriter {
 public:
  // The text goes to `out`, which the writer's owner finishes.
  explicit JsonWriter(BlockOutput& out) : out_(out) {}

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
    out_.wrote(writeNumber(out_.room(kLongestNumber), value));
  }
  // Raw text after the document, such as its line end.
  void raw(std::string_view text) { out_.put(text); }

  // Where the caller writes a value itself, laid out as the writer would at the depth
  // it is at (a long array of records, written faster than by a call a member); the
  // writer goes on after it as after any value.
  BlockOutput& verbatimValue() {
    beforeValue();
    return out_;
  }

 private:
  void open(char bracket);
  void close(char bracket);
  // The separator and indent before a value in an array, or before a member's name.
  void beginItem();
  // After a member's name the value stands on the same line.
  void beforeValue();
  void newLineAndIndent(std::string_view before);
  void escaped(std::string_view utf8);

  BlockOutput& out_;
  // Per open container: whether it holds an item yet.
  std::vector<bool> holdsItems_;
  bool afterKey_ = false;
};

}  // namespace gax::frontend

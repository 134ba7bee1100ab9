/*
 * Joins the program's arguments with single spaces, unquoted, so an argument containing spaces
 * looks like several.
 */
#include "platform/process.h"

namespace gax::platform {

std::string Process::commandTail() const {
  std::string tail;
  for (const std::string& argument : arguments()) {
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  return tail;
}

}  // namespace gax::platform

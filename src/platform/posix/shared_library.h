#pragma once

#include <optional>
#include <string>

namespace gax::platform::posix {

// A shared object loaded while the program runs, for a library that only some runs
// need: the others never map it. It stays loaded to the end of the run, so that what
// was taken from it stays valid.
class SharedLibrary {
 public:
  // Loads `name` as the dynamic loader finds it, every symbol bound at once; nothing,
  // with the loader's reason in `whyNot`, when it cannot be loaded.
  static std::optional<SharedLibrary> open(const char* name, std::string& whyNot);
  // The address of the symbol `name`, or nullptr when the library has none.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace gax::platform::posix

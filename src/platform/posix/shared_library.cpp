#include "platform/posix/shared_library.h"

#include <dlfcn.h>

namespace gax::platform::posix {

std::optional<SharedLibrary> SharedLibrary::open(const char* name, std::string& whyNot) {
  // Its own namespace of symbols: nothing it defines takes the place of the program's.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    whyNot = error != nullptr ? error : std::string(name) + " could not be loaded";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace gax::platform::posix

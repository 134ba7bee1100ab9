#pragma once

#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace gax::testing {

// LC_ALL set for one scope, put back as it was found.
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* value) {
    const char* saved = std::getenv("LC_ALL");
    if (saved != nullptr) saved_ = saved;
    setenv("LC_ALL", value, 1);
  }
  ~ScopedLcAll() {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  ScopedLcAll(const ScopedLcAll&) = delete;
  ScopedLcAll& operator=(const ScopedLcAll&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Whether this machine has the C.UTF-8 locale that the tests switch to.
inline bool haveUtf8Locale() {
  locale_t available = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (available == static_cast<locale_t>(nullptr)) return false;
  freelocale(available);
  return true;
}

}  // namespace gax::testing

#pragma once

#include <string_view>

namespace gax::platform {

// Writes every byte of `bytes` to the descriptor, a short or interrupted write
// continued. False when the rest cannot go, with errno saying why (EIO for a write
// that took nothing).
bool writeAll(int descriptor, std::string_view bytes);

}  // namespace gax::platform

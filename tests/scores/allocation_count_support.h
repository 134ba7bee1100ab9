#pragma once

#include <cstddef>

namespace gax::testing {

// How many times operator new has been called in this test program so far: the scores'
// suite counts every allocation, so that a test can bound those a read makes.
std::size_t allocationsSoFar();

}  // namespace gax::testing

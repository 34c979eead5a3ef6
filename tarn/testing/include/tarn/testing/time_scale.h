// How much longer the tests may take in this build.
#pragma once

// The build grows the tests' time limits by this factor (the sanitizer builds run several
// times slower); the deadlines inside the tests grow by the same factor.
#ifndef LOXO_TEST_TIME_SCALE
#define LOXO_TEST_TIME_SCALE 1
#endif

namespace tarn::test {

inline constexpr int kTimeScale = LOXO_TEST_TIME_SCALE;

}  // namespace tarn::test

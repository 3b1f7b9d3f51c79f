// Whether this test program runs under a sanitizer. Stress tests take fewer
// rounds there: instrumented code runs several times slower and CI shares two
// cores among the suite's parallel tests.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testsupport

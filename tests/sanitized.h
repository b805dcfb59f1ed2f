// Whether the tests run under the address sanitizer, which needs far more
// address space than the limits that memory tests set: those tests skip
// themselves there.
#pragma once

namespace tovik::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace tovik::test

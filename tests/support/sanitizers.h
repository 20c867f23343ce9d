#pragma once

// Under AddressSanitizer freed memory waits in a quarantine of hundreds of
// megabytes, so the resident size says nothing about what the program holds;
// LeakSanitizer checks that build instead.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ResidentSizeIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ResidentSizeIsMeaningful = false;
#else
inline constexpr bool ResidentSizeIsMeaningful = true;
#endif
#else
inline constexpr bool ResidentSizeIsMeaningful = true;
#endif

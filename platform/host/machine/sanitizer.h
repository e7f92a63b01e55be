// MICOM_HOST_ASAN is defined where the address sanitizer checks this build,
// by GCC's macro or by clang's feature test, for the code that tells it of
// fiber switches and of records kept for their next use.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MICOM_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MICOM_HOST_ASAN 1
#endif
#endif

#pragma once
// One 16-byte quadword copied by a single unaligned vector load and store:
// what memcpy(to, from, 16) compiles to in an optimised build, and, under the
// address sanitizer, a check of the 16 bytes in line instead of a call to the
// sanitizer's memcpy, which the VIF and VU1 loops make for every quadword.
// The two may overlap only wholly (to == from).
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline void pfCopyQuad(void* to, const void* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(static_cast<__m128i*>(to), _mm_loadu_si128(static_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

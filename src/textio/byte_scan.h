// The search for the first of a few stop bytes in a block: sixteen bytes at
// a time with SSE2 (always there on x86-64), a byte at a time elsewhere.
//
// The caller guarantees a stop byte at or behind `at` inside its buffer (the
// reader keeps a CR behind the valid bytes of a block), and for the vector
// search scanPadding readable bytes from that stop byte on, since it loads
// sixteen bytes at a time.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textio::scan {

template <uint8_t... stops>
inline const uint8_t* firstOfByteByByte(const uint8_t* at) {
  while (((*at != stops) && ...)) ++at;
  return at;
}

#if defined(__SSE2__)
inline constexpr bool haveVectorSearch = true;

template <uint8_t... stops>
inline const uint8_t* firstOfVector(const uint8_t* at) {
  for (;; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(stops))))),
     ...);
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return at + __builtin_ctz(mask);
  }
}
#else
inline constexpr bool haveVectorSearch = false;
#endif

// The first byte at or behind `at` that is one of the stop bytes.
template <uint8_t... stops>
inline const uint8_t* firstOf(const uint8_t* at) {
#if defined(__SSE2__)
  return firstOfVector<stops...>(at);
#else
  return firstOfByteByByte<stops...>(at);
#endif
}

}  // namespace textio::scan

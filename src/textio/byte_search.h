// The search for the first of a few stop bytes: sixteen bytes at a time
// with SSE2 (always there on x86-64), a byte at a time elsewhere, and
// everywhere in a build with CMDBUILD_PLAIN_SCAN, which runs each search's
// byte-by-byte twin. Each vector search gives exactly what its twin gives
// (tests/byte_scan_test.cpp).
//
// The caller guarantees a stop byte at or after `at` inside its buffer (the
// reader keeps a CR after the valid bytes of a window), and for the vector
// search scanPadding readable bytes from that stop byte on, since it loads
// sixteen bytes at a time.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The C library's header of the processor's features is C: Clang takes it
// for C only.
#if defined(__x86_64__) && defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define CMDBUILD_CPU_FEATURES_OF_LIBC 1
#endif
#endif

// Whether the searches take their vector form.
#if defined(__SSE2__) && !defined(CMDBUILD_PLAIN_SCAN)
#define CMDBUILD_VECTOR_SEARCH 1
#else
#define CMDBUILD_VECTOR_SEARCH 0
#endif

namespace textio::scan {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whether the processor has AVX2 for the 32-byte searches (the wide run of
// lines of byte_scan.h, and the checker's look at a source's raw bytes);
// never in a build with CMDBUILD_PLAIN_SCAN. The C library has asked the
// processor at start-up already: its answer is read, not asked again,
// since a CPUID costs a run that never searches tens of microseconds in a
// virtual machine (and __builtin_cpu_supports asks at every start).
inline bool haveWideSearch() {
#if defined(CMDBUILD_PLAIN_SCAN)
  return false;
#elif CMDBUILD_CPU_FEATURES_OF_LIBC
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return __builtin_cpu_supports("avx2");
#endif
}
#endif

template <uint8_t... stops>
inline const uint8_t* firstOfByteByByte(const uint8_t* at) {
  while (((*at != stops) && ...)) ++at;
  return at;
}

#if defined(__SSE2__)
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
#endif

// The first byte at or after `at` that is one of the stop bytes.
template <uint8_t... stops>
inline const uint8_t* firstOf(const uint8_t* at) {
#if CMDBUILD_VECTOR_SEARCH
  return firstOfVector<stops...>(at);
#else
  return firstOfByteByByte<stops...>(at);
#endif
}

// The same for the first byte that is not `skipped`: the caller guarantees
// one as it does a stop byte.
template <uint8_t skipped>
inline const uint8_t* firstNotOfByteByByte(const uint8_t* at) {
  while (*at == skipped) ++at;
  return at;
}

#if defined(__SSE2__)
template <uint8_t skipped>
inline const uint8_t* firstNotOfVector(const uint8_t* at) {
  const __m128i value = _mm_set1_epi8(static_cast<char>(skipped));
  for (;; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (const int others = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)) ^ 0xFFFF; others != 0) {
      return at + __builtin_ctz(static_cast<unsigned>(others));
    }
  }
}
#endif

template <uint8_t skipped>
inline const uint8_t* firstNotOf(const uint8_t* at) {
#if CMDBUILD_VECTOR_SEARCH
  return firstNotOfVector<skipped>(at);
#else
  return firstNotOfByteByByte<skipped>(at);
#endif
}

}  // namespace textio::scan

// The runs of bytes that the reports copy as they are: printable ASCII (32
// to 126), whose glyph is the character itself; for a JSON string the quote
// and the backslash also end a run. Sixteen bytes at a time with SSE2,
// beside the byte-by-byte loop that a build with CMDBUILD_PLAIN_SCAN takes.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && !defined(CMDBUILD_PLAIN_SCAN)
#include <emmintrin.h>
#define CMDBUILD_DUMP_WIDE_RUNS 1
#endif

namespace dump {

inline bool printableAscii(char byte) { return static_cast<uint8_t>(byte - 0x20) < 0x5F; }

inline bool plainInJson(char byte) { return printableAscii(byte) && byte != '"' && byte != '\\'; }

// The first byte from `at` that does not belong to the run, or `end`.
template <bool forJson>
const char* endOfPlainRun(const char* at, const char* end) {
#if defined(CMDBUILD_DUMP_WIDE_RUNS)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Signed: the bytes from 128 up are negative, so only 32 to 127 pass
    // the first test.
    __m128i stop = _mm_or_si128(_mm_cmpgt_epi8(space, bytes), _mm_cmpeq_epi8(bytes, del));
    if constexpr (forJson) {
      stop = _mm_or_si128(
          stop, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    }
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  if constexpr (forJson) {
    while (at < end && plainInJson(*at)) ++at;
  } else {
    while (at < end && printableAscii(*at)) ++at;
  }
  return at;
}

}  // namespace dump

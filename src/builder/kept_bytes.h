// Which of the bytes that matter to the checker a line's kept text holds:
// a double quote (the field reader quotes), a single quote, and a TAB or
// LF (which the field reader drops). The cleaning pass hands the checker
// every line, so the wide form looks at sixteen bytes at a time; a build with
// CMDBUILD_PLAIN_SCAN takes the byte-by-byte twin, which gives the same.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace builder {

enum KeptByte : unsigned { doubleQuoteByte = 1, singleQuoteByte = 2, tabOrLineFeedByte = 4 };
inline constexpr unsigned everyKeptByte = doubleQuoteByte | singleQuoteByte | tabOrLineFeedByte;

// Each form looks for the kinds of byte `wanted` names alone.
template <unsigned wanted = everyKeptByte>
inline unsigned keptBytesByteByByte(std::string_view text) {
  unsigned found = 0;
  for (const char c : text) {
    if (c == '"') found |= doubleQuoteByte;
    if (c == '\'') found |= singleQuoteByte;
    if (c == '\t' || c == '\n') found |= tabOrLineFeedByte;
  }
  return found & wanted;
}

namespace kept_bytes {

inline constexpr uint64_t ones = 0x0101010101010101;
// Not zero exactly when some byte of the word is zero.
inline uint64_t zeroByte(uint64_t word) { return (word - ones) & ~word & (ones * 0x80); }

inline unsigned inWord(uint64_t word) {
  unsigned found = 0;
  if (zeroByte(word ^ (ones * '"')) != 0) found |= doubleQuoteByte;
  if (zeroByte(word ^ (ones * '\'')) != 0) found |= singleQuoteByte;
  if ((zeroByte(word ^ (ones * '\t')) | zeroByte(word ^ (ones * '\n'))) != 0) {
    found |= tabOrLineFeedByte;
  }
  return found;
}

}  // namespace kept_bytes

// Sixteen bytes at a time, the last sixteen overlapping those before;
// eight at a time below sixteen, the byte loop below eight.
template <unsigned wanted = everyKeptByte>
inline unsigned keptBytesWide(std::string_view text) {
  const char* const begin = text.data();
  const size_t size = text.size();
  if (size < 8) return keptBytesByteByByte<wanted>(text);
  if (size < 16) {
    uint64_t first, last;
    std::memcpy(&first, begin, sizeof first);
    std::memcpy(&last, begin + size - sizeof last, sizeof last);
    return (kept_bytes::inWord(first) | kept_bytes::inWord(last)) & wanted;
  }
#if defined(__SSE2__)
  __m128i doubles = _mm_setzero_si128(), singles = doubles, drops = doubles;
  const auto look = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if constexpr ((wanted & doubleQuoteByte) != 0) {
      doubles = _mm_or_si128(doubles, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    }
    if constexpr ((wanted & singleQuoteByte) != 0) {
      singles = _mm_or_si128(singles, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')));
    }
    if constexpr ((wanted & tabOrLineFeedByte) != 0) {
      drops = _mm_or_si128(drops, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    }
  };
  for (size_t at = 0; at + 16 < size; at += 16) look(begin + at);
  look(begin + size - 16);
  return (_mm_movemask_epi8(doubles) != 0 ? doubleQuoteByte : 0u) |
         (_mm_movemask_epi8(singles) != 0 ? singleQuoteByte : 0u) |
         (_mm_movemask_epi8(drops) != 0 ? tabOrLineFeedByte : 0u);
#else
  unsigned found = 0;
  uint64_t word;
  for (size_t at = 0; at + 8 < size; at += 8) {
    std::memcpy(&word, begin + at, sizeof word);
    found |= kept_bytes::inWord(word);
  }
  std::memcpy(&word, begin + size - 8, sizeof word);
  return (found | kept_bytes::inWord(word)) & wanted;
#endif
}

template <unsigned wanted = everyKeptByte>
inline unsigned keptBytes(std::string_view text) {
#if defined(CMDBUILD_PLAIN_SCAN)
  return keptBytesByteByByte<wanted>(text);
#else
  return keptBytesWide<wanted>(text);
#endif
}

}  // namespace builder

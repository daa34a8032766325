// The search for the first of a few stop bytes in a block: sixteen bytes at
// a time with SSE2 (always there on x86-64), a byte at a time elsewhere.
//
// The caller guarantees a stop byte at or behind `at` inside its buffer (the
// reader keeps a CR behind the valid bytes of a window), and for the vector
// search scanPadding readable bytes from that stop byte on, since it loads
// sixteen bytes at a time (seventeen for a plain line).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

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

// The search for the end of the plain fields of a line: the first CR,
// quote or other control byte (TAB, LF and Ctrl-Z among them), or the first
// byte that is `first` in either case followed by one that is `second` in
// either case (both lower-case letters). The fields up to a CR found so are
// plain: none is quoted, drops a byte or can be a keyword that begins with
// those two letters. Also the last two commas before that byte (nullptr
// where there are fewer).
struct PlainLine {
  bool plain = false;  // `end` is a CR
  const uint8_t* end = nullptr;
  const uint8_t* lastComma = nullptr;
  const uint8_t* commaBeforeLast = nullptr;
};

inline constexpr uint8_t caseBit = 0x20;

inline PlainLine plainLineByteByByte(const uint8_t* at, uint8_t first, uint8_t second) {
  PlainLine line;
  for (;; ++at) {
    const uint8_t byte = *at;
    const bool pair = (byte | caseBit) == first && (at[1] | caseBit) == second;
    if (byte < 32 || byte == '"' || pair) {
      line.plain = byte == 13;
      line.end = at;
      return line;
    }
    if (byte == ',') {
      line.commaBeforeLast = line.lastComma;
      line.lastComma = at;
    }
  }
}

#if defined(__SSE2__)
inline PlainLine plainLineVector(const uint8_t* at, uint8_t first, uint8_t second) {
  const __m128i folded = _mm_set1_epi8(static_cast<char>(caseBit));
  const __m128i lastControl = _mm_set1_epi8(31);
  const auto equal = [](__m128i bytes, uint8_t value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  };
  const auto highest = [](const uint8_t* chunk, int mask) {
    return chunk + 31 - __builtin_clz(static_cast<unsigned>(mask));
  };
  PlainLine line;
  for (;; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    // Every control byte stops the search, which is fewer instructions than
    // looking for the four that matter; the others make a line not plain.
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    const __m128i pairs = _mm_and_si128(equal(_mm_or_si128(bytes, folded), first),
                                        equal(_mm_or_si128(behind, folded), second));
    const int endMask =
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controls, equal(bytes, '"')), pairs));
    // The bytes before the first end, all sixteen when there is none.
    const int before = endMask != 0 ? (endMask & -endMask) - 1 : 0xFFFF;
    if (int commas = _mm_movemask_epi8(equal(bytes, ',')) & before; commas != 0) {
      const uint8_t* last = highest(at, commas);
      commas &= ~(1 << (last - at));
      line.commaBeforeLast = commas != 0 ? highest(at, commas) : line.lastComma;
      line.lastComma = last;
    }
    if (endMask != 0) {
      line.end = at + __builtin_ctz(static_cast<unsigned>(endMask));
      line.plain = *line.end == 13;
      return line;
    }
  }
}
#endif

inline PlainLine plainLine(const uint8_t* at, uint8_t first, uint8_t second) {
#if defined(__SSE2__)
  return plainLineVector(at, first, second);
#else
  return plainLineByteByByte(at, first, second);
#endif
}

// The search for a run of lines of an assembly text: from the first byte
// of a line, the lines that end in a CR with an LF behind it before
// `validEnd`, up to the first that equals `endLine`. The CR at `validEnd`
// ends the search. `end` is the first byte of the line that stops the run
// (the byte behind the run's last LF, or `at`); `stop` is that line's
// first CR or Ctrl-Z.
struct LineRun {
  const uint8_t* end = nullptr;
  const uint8_t* stop = nullptr;
};

inline constexpr uint8_t carriageReturn = 13, endOfText = 26;

// The line from `line` to `stop`, its first CR or Ctrl-Z, ends the run: it
// does not end in CR LF before `validEnd`, or it is the end line.
inline bool endsRun(const uint8_t* line, const uint8_t* stop, const uint8_t* validEnd,
                    std::string_view endLine) {
  return validEnd - stop <= 1 || std::memcmp(stop, "\r\n", 2) != 0 ||
         (static_cast<size_t>(stop - line) == endLine.size() &&
          std::memcmp(line, endLine.data(), endLine.size()) == 0);
}

inline LineRun lineRunByteByByte(const uint8_t* at, const uint8_t* validEnd,
                                 std::string_view endLine) {
  for (;;) {
    const uint8_t* stop = firstOfByteByByte<carriageReturn, endOfText>(at);
    if (endsRun(at, stop, validEnd, endLine)) return {at, stop};
    at = stop + 2;
  }
}

#if defined(__SSE2__)
// One search for the stop bytes of sixteen bytes serves every line that
// ends in them.
inline LineRun lineRunVector(const uint8_t* at, const uint8_t* validEnd, std::string_view endLine) {
  const __m128i returns = _mm_set1_epi8(static_cast<char>(carriageReturn));
  const __m128i textEnds = _mm_set1_epi8(static_cast<char>(endOfText));
  const uint8_t* line = at;
  for (const uint8_t* chunk = at;; chunk += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    auto stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, returns), _mm_cmpeq_epi8(bytes, textEnds))));
    for (; stops != 0; stops &= stops - 1) {
      const uint8_t* stop = chunk + __builtin_ctz(stops);
      if (endsRun(line, stop, validEnd, endLine)) return {line, stop};
      line = stop + 2;
    }
  }
}
#endif

inline LineRun lineRun(const uint8_t* at, const uint8_t* validEnd, std::string_view endLine) {
#if defined(__SSE2__)
  return lineRunVector(at, validEnd, endLine);
#else
  return lineRunByteByByte(at, validEnd, endLine);
#endif
}

}  // namespace textio::scan

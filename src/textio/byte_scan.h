// The scans of many fields or lines at once, beside their byte-by-byte
// twins: the run of plain fields that discovery takes, the run of lines of
// an assembly text. Sixteen bytes at a time with SSE2; the run of lines
// thirty-two at a time where the processor has AVX2 (the choice is made
// here, by haveWideSearch). A build with CMDBUILD_PLAIN_SCAN takes every
// twin, and the wide search is not available there.
//
// As for the searches of byte_search.h, the caller guarantees a stop byte
// inside its buffer and scanPadding readable bytes after it (thirty-three
// are loaded from it for a run of plain fields, 34 for the wide run of
// lines).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text_bytes.h"
#include "textio/byte_search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace textio::scan {

using namespace base::bytes;

// The search for the end of a run of plain fields, over many lines: fields
// that are not quoted, hold no lone LF and cannot equal a keyword that
// begins with `first` and `second` (lower-case letters). Such fields end at
// a comma or at a CR (with the LF after it), and TABs in them are dropped.
//
// The run ends at the first byte from `at` on that is:
// - a Ctrl-Z, which ends the text;
// - an LF that does not follow a CR (`afterReturn`: the byte before `at`
//   was one);
// - a quote that begins a field: after the spaces at the start of a field;
// - `first` in either case followed by `second` in either case or by a TAB,
//   where it begins a field: after spaces and then TABs at its start. A
//   field equal to the keyword holds its first letter there, and after it
//   the second letter once the TABs are dropped;
// - or `end`, where the valid bytes end: the byte there is a CR.
// A field begins at `low` and after each comma, CR and LF; bytes before
// `low` are not looked at.
inline constexpr uint8_t caseBit = 0x20;

namespace plain {

// Whether the byte at `at` begins a field, after spaces (and before them
// TABs, when `tabs`).
inline bool beginsField(const uint8_t* at, const uint8_t* low, bool tabs) {
  if (tabs) {
    while (at != low && at[-1] == tab) --at;
  }
  while (at != low && at[-1] == space) --at;
  return at == low || at[-1] == comma || at[-1] == carriageReturn || at[-1] == lineFeed;
}

// Whether the keyword's first letter begins a field at `at`, followed by
// its second letter or a TAB.
inline bool beginsKeyword(const uint8_t* at, const uint8_t* low, uint8_t first, uint8_t second) {
  return (at[0] | caseBit) == first && ((at[1] | caseBit) == second || at[1] == tab) &&
         beginsField(at, low, true);
}

// Whether a byte the run may not take stands at `at`, an LF aside: a
// Ctrl-Z, or a quote or the keyword's letters where they begin a field.
inline bool endsRunUnlessFeed(const uint8_t* at, const uint8_t* low, uint8_t first,
                              uint8_t second) {
  if (*at == endOfText) return true;
  if (*at == quote) return beginsField(at, low, false);
  return beginsKeyword(at, low, first, second);
}

// The same for any byte: an LF ends the run unless a CR is right before it.
inline bool endsRun(const uint8_t* at, const uint8_t* low, uint8_t first, uint8_t second,
                    bool afterReturn) {
  if (*at == lineFeed) return !afterReturn;
  return endsRunUnlessFeed(at, low, first, second);
}

}  // namespace plain

inline const uint8_t* plainRunByteByByte(const uint8_t* at, const uint8_t* end, const uint8_t* low,
                                         uint8_t first, uint8_t second, bool afterReturn) {
  for (; at != end; ++at) {
    if (plain::endsRun(at, low, first, second, afterReturn)) break;
    afterReturn = *at == carriageReturn;
  }
  return at;
}

#if defined(__SSE2__)
namespace plain {

// The vector filter: a bit for each byte that may end a run, a superset of
// those that do. Of the reader's field rules (textio/reader_window.h) it
// pre-filters those a run does not take in its stride: a quote, which may
// open a quoted field and its closing quote (passAfterClosingQuote); an LF
// with no CR before it, which no CR takes with it (passFeedAfterReturn) and
// a field drops; and a Ctrl-Z, which ends the text. The rest it leaves to
// the bytes as they come: a comma or a CR ends a plain field, a TAB is
// dropped in one (droppedInField). Quotes and letters are taken wherever
// they stand; whether they begin a field is looked at one at a time.
class Candidates {
 public:
  Candidates(uint8_t first, uint8_t second) : first_(splat(first)), second_(splat(second)) {}

  // The sixteen bytes from `at` on: a Ctrl-Z, a quote, the first letter
  // with the second or a TAB after it, and a byte with a lone LF after
  // it.
  unsigned sixteenAt(const uint8_t* at) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i folded = splat(caseBit);
    const __m128i letters = _mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(bytes, folded), first_),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, folded), second_), equal(next, tab)));
    const __m128i loneFeedAfter =
        _mm_andnot_si128(equal(bytes, carriageReturn), equal(next, lineFeed));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(equal(bytes, quote), letters),
                                       _mm_or_si128(equal(bytes, endOfText), loneFeedAfter))));
  }

  // The thirty-two bytes from `at` on: one test of the loop for two loads.
  unsigned thirtyTwoAt(const uint8_t* at) const { return sixteenAt(at) | sixteenAt(at + 16) << 16; }

 private:
  static __m128i splat(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static __m128i equal(__m128i bytes, uint8_t value) { return _mm_cmpeq_epi8(bytes, splat(value)); }

  __m128i first_, second_;
};

// The first candidate of thirty-two from `at` on that ends the run, nullptr
// when none does; `end` is a candidate when it lies among them.
inline const uint8_t* firstEnding(const uint8_t* at, unsigned candidates, const uint8_t* end,
                                  const uint8_t* low, uint8_t first, uint8_t second) {
  for (; candidates != 0; candidates &= candidates - 1) {
    const uint8_t* candidate = at + __builtin_ctz(candidates);
    if (candidate == end || endsRunUnlessFeed(candidate, low, first, second)) return candidate;
    // An LF with no CR before it after the candidate: before `end`, since
    // the byte there is a CR.
    if (candidate[1] == lineFeed && candidate[0] != carriageReturn) return candidate + 1;
  }
  return nullptr;
}

}  // namespace plain

// Thirty-two bytes at a time up to the last whole thirty-two, with no test
// for the end: a block of the reader's takes four. The bytes left take one
// more, `end` among its candidates.
inline const uint8_t* plainRunVector(const uint8_t* at, const uint8_t* end, const uint8_t* low,
                                     uint8_t first, uint8_t second, bool afterReturn) {
  // An LF is looked at beside the byte before it: the first here, every
  // other as the byte after one in a load.
  if (at != end && *at == lineFeed && !afterReturn) return at;
  const plain::Candidates candidates(first, second);
  for (const uint8_t* whole = end - static_cast<size_t>(end - at) % 32; at != whole; at += 32) {
    if (const unsigned found = candidates.thirtyTwoAt(at); found != 0) {
      if (const uint8_t* stop = plain::firstEnding(at, found, end, low, first, second)) {
        return stop;
      }
    }
  }
  if (at == end) return end;
  const unsigned found = candidates.thirtyTwoAt(at) | ~0u << (end - at);
  return plain::firstEnding(at, found, end, low, first, second);
}
#endif

inline const uint8_t* plainRun(const uint8_t* at, const uint8_t* end, const uint8_t* low,
                               uint8_t first, uint8_t second, bool afterReturn) {
#if CMDBUILD_VECTOR_SEARCH
  return plainRunVector(at, end, low, first, second, afterReturn);
#else
  return plainRunByteByByte(at, end, low, first, second, afterReturn);
#endif
}

// The last comma or CR before `end` and at or after `from`, nullptr when
// there is none: where the last field of a plain run began.
inline const uint8_t* lastSeparator(const uint8_t* from, const uint8_t* end) {
#if CMDBUILD_VECTOR_SEARCH
  for (; end - from >= 16; end -= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i separators =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(comma))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(carriageReturn))));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(separators)); mask != 0) {
      return end - 16 + 31 - __builtin_clz(mask);
    }
  }
#endif
  while (end != from) {
    --end;
    if (*end == comma || *end == carriageReturn) return end;
  }
  return nullptr;
}

// The search for a run of lines of an assembly text: from the first byte
// of a line, the lines that end in a CR with an LF after it before
// `validEnd`, up to the first that equals `endLine`. The CR at `validEnd`
// ends the search. `end` is the first byte of the line that stops the run
// (the byte after the run's last LF, or `at`); `stop` is that line's
// first CR or Ctrl-Z.
struct LineRun {
  const uint8_t* end = nullptr;
  const uint8_t* stop = nullptr;
};

// The line from `line` to `stop`, its first CR or Ctrl-Z, ends the run: it
// does not end in CR LF before `validEnd`, or it is the end line.
inline bool endsRun(const uint8_t* line, const uint8_t* stop, const uint8_t* validEnd,
                    std::string_view endLine) {
  return validEnd - stop <= 1 || std::memcmp(stop, lineEnd.data(), lineEnd.size()) != 0 ||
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CMDBUILD_WIDE_LINE_RUN 1
// The attribute of a function that takes the wide search inline, with the
// loop around it: built for AVX2, called only where haveWideSearch().
#define CMDBUILD_WIDE_SEARCH_TARGET gnu::target("avx2")

// Whether the line from `line` on is the end line: its bytes, then its
// first CR or Ctrl-Z, at or before `validEnd`.
inline bool isEndLine(const uint8_t* line, const uint8_t* validEnd, std::string_view endLine) {
  const size_t size = endLine.size();
  return static_cast<size_t>(validEnd - line) >= size &&
         (line[size] == carriageReturn || line[size] == endOfText) &&
         std::memcmp(line, endLine.data(), size) == 0 &&
         firstOf<carriageReturn, endOfText>(line) == line + size;
}

// The bytes from `at` that equal `value`, thirty-two of them.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i equal(const uint8_t* at, __m256i value) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), value);
}

// The first byte after the last CR before `end`, at or after `from`;
// `from` when there is none. In a run every such CR has its LF after it.
[[gnu::target("avx2")]] inline const uint8_t* afterLastReturn(const uint8_t* from,
                                                              const uint8_t* end) {
  const __m256i returns = _mm256_set1_epi8(static_cast<char>(carriageReturn));
  while (end != from) {
    const uint8_t* chunk = end - from >= 32 ? end - 32 : from;
    const auto below = static_cast<unsigned>((uint64_t{1} << (end - chunk)) - 1);
    const unsigned found =
        static_cast<unsigned>(_mm256_movemask_epi8(equal(chunk, returns))) & below;
    if (found != 0) return chunk + 31 - __builtin_clz(found) + 2;
    end = chunk;
  }
  return from;
}

// The first byte from `from` on that the wide run of lines looks at: a CR
// or Ctrl-Z with no LF after it, a CR LF after which a line begins with
// `first`, or a CR or Ctrl-Z from the last valid byte on. Thirty-two bytes
// at a time, with no work for a line that goes on the run. The last chunk
// begins at `validEnd` at the latest: 34 bytes from there on are loaded.
[[gnu::target("avx2")]] inline const uint8_t* nextLineMark(const uint8_t* from,
                                                           const uint8_t* validEnd, char first) {
  const __m256i returns = _mm256_set1_epi8(static_cast<char>(carriageReturn));
  const __m256i textEnds = _mm256_set1_epi8(static_cast<char>(endOfText));
  const __m256i feeds = _mm256_set1_epi8(static_cast<char>(lineFeed));
  const __m256i firsts = _mm256_set1_epi8(first);
  for (const uint8_t* chunk = from;; chunk += 32) {
    const __m256i returnsHere = equal(chunk, returns);
    const __m256i stops = _mm256_or_si256(returnsHere, equal(chunk, textEnds));
    const __m256i pairs = _mm256_and_si256(returnsHere, equal(chunk + 1, feeds));
    // The pairs that end a line of the run with no end line after them.
    const __m256i passed = _mm256_andnot_si256(equal(chunk + 2, firsts), pairs);
    auto marks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(passed, stops)));
    if (const ptrdiff_t last = validEnd - 1 - chunk; last < 32) {
      marks |= static_cast<unsigned>(_mm256_movemask_epi8(stops)) &
               (~0u << std::max<ptrdiff_t>(last, 0));
    }
    if (marks != 0) return chunk + __builtin_ctz(marks);
  }
}

// The same run as lineRunVector, the lines found through nextLineMark.
[[gnu::target("avx2")]] inline LineRun lineRunWide(const uint8_t* at, const uint8_t* validEnd,
                                                   std::string_view endLine) {
  if (endLine.empty()) return lineRunByteByByte(at, validEnd, endLine);
  const size_t size = endLine.size();
  if (*at == static_cast<uint8_t>(endLine[0]) && isEndLine(at, validEnd, endLine)) {
    return {at, at + size};
  }
  for (const uint8_t* from = at;;) {
    const uint8_t* mark = nextLineMark(from, validEnd, endLine[0]);
    if (validEnd - mark <= 1 || mark[0] != carriageReturn || mark[1] != lineFeed) {
      return {afterLastReturn(at, mark), mark};
    }
    if (isEndLine(mark + 2, validEnd, endLine)) return {mark + 2, mark + 2 + size};
    from = mark + 1;
  }
}
#endif

// The run without the wide search.
inline LineRun lineRunNarrow(const uint8_t* at, const uint8_t* validEnd, std::string_view endLine) {
#if CMDBUILD_VECTOR_SEARCH
  return lineRunVector(at, validEnd, endLine);
#else
  return lineRunByteByByte(at, validEnd, endLine);
#endif
}

#if !defined(CMDBUILD_WIDE_LINE_RUN)
// No wide search on this processor: the narrow one stands in its place.
#define CMDBUILD_WIDE_SEARCH_TARGET
inline bool haveWideSearch() { return false; }
inline LineRun lineRunWide(const uint8_t* at, const uint8_t* validEnd, std::string_view endLine) {
  return lineRunNarrow(at, validEnd, endLine);
}
#endif

inline LineRun lineRun(const uint8_t* at, const uint8_t* validEnd, std::string_view endLine) {
  if (haveWideSearch()) return lineRunWide(at, validEnd, endLine);
  return lineRunNarrow(at, validEnd, endLine);
}

}  // namespace textio::scan

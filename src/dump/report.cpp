/*
 * Turns bytes into glyph text and base64, and drives the two reports for a database already held
 * in memory. The write functions first build an outline from the entries, then pass the report its
 * head and each entry in file order. Text gathers in a GatheredOutput, which hands its rest to the
 * stream when destroyed.
 */
#include "dump/report.h"

#include <algorithm>
#include <cstring>

#include "base/cp437.h"
#include "dump/glyph_runs.h"

namespace dump {

void appendGlyphs(std::string& out, std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    const char* const run = at;
    // Copies a run in one append, then translates the single byte that stopped it; the test below
    // keeps the end from being read as a byte.
    at = endOfPlainRun<false>(at, end);
    out.append(run, static_cast<size_t>(at - run));
    if (at < end) out += base::cp437Utf8(static_cast<uint8_t>(*at++));
  }
}

std::string glyphText(std::string_view bytes) {
  std::string text;
  // Only a lower bound, since a glyph outside ASCII takes more than one byte in UTF-8.
  text.reserve(bytes.size());
  appendGlyphs(text, bytes);
  return text;
}

namespace {

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, as they lie in memory.
struct Base64Pairs {
  uint16_t pairs[4096];
  constexpr Base64Pairs() : pairs() {
    for (int bits = 0; bits < 4096; ++bits) {
      // The first character goes in the low byte, which a little-endian machine stores first: bits
      // 1 gives 0x4241, in memory "AB".
      pairs[bits] = static_cast<uint16_t>(static_cast<uint8_t>(base64Alphabet[bits >> 6]) |
                                          static_cast<uint8_t>(base64Alphabet[bits & 0x3F]) << 8);
    }
  }
};
constexpr Base64Pairs base64Pairs;

// The four characters of three bytes.
inline uint32_t base64Quad(uint32_t group) {
  // The group holds 24 bits. "Man" is 0x4D616E: 0x4D6 gives "TW" and 0x16E gives "Fu".
  return base64Pairs.pairs[group >> 12] | uint32_t{base64Pairs.pairs[group & 0xFFF]} << 16;
}

// The eight characters of the six bytes at `at`, two more behind them
// readable.
[[maybe_unused]] inline uint64_t base64Octet(const uint8_t* at) {
  uint64_t word = 0;
  std::memcpy(&word, at, 8);
  word = __builtin_bswap64(word);  // the six bytes in the top 48 bits
  return base64Pairs.pairs[word >> 52] | uint64_t{base64Pairs.pairs[(word >> 40) & 0xFFF]} << 16 |
         uint64_t{base64Pairs.pairs[(word >> 28) & 0xFFF]} << 32 |
         uint64_t{base64Pairs.pairs[(word >> 16) & 0xFFF]} << 48;
}

}  // namespace

void appendBase64(std::string& out, std::string_view bytes) {
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const size_t whole = size / 3 * 3;
  // Six bytes at a time while eight can be read (three at a time only under
  // CMDBUILD_PLAIN_SCAN), then three at a time, into a block on the stack
  // that is appended a block at a time.
  char block[4096];
  size_t i = 0;
  while (i < whole) {
    char* to = block;
    // 3072 bytes of input fill the 4096 characters of the block exactly.
    const size_t stop = std::min(whole, i + sizeof block / 4 * 3);
#if !defined(CMDBUILD_PLAIN_SCAN)
    // The first test keeps the eight-byte load inside the input, the second keeps the output
    // inside the block.
    for (; i + 8 <= size && i + 6 <= stop; i += 6, to += 8) {
      const uint64_t octet = base64Octet(at + i);
      std::memcpy(to, &octet, 8);
    }
#endif
    for (; i < stop; i += 3, to += 4) {
      const uint32_t quad =
          base64Quad(uint32_t{at[i]} << 16 | uint32_t{at[i + 1]} << 8 | at[i + 2]);
      std::memcpy(to, &quad, 4);
    }
    out.append(block, static_cast<size_t>(to - block));
  }
  const size_t left = size - whole;
  if (left == 0) return;
  // One or two bytes are left, padded with zero bits. A lone "M" gives 0x4D0000, hence 19 and 16,
  // written "TQ==".
  const uint32_t group =
      (uint32_t{at[whole]} << 16) | (left == 2 ? uint32_t{at[whole + 1]} << 8 : 0);
  out += base64Alphabet[group >> 18];
  out += base64Alphabet[(group >> 12) & 0x3F];
  out += left == 2 ? base64Alphabet[(group >> 6) & 0x3F] : '=';
  out += '=';
}

std::string base64(std::string_view bytes) {
  std::string text;
  appendBase64(text, bytes);
  return text;
}

const char* typeName(int16_t code) { return code == 0 ? "INTEGER" : "other"; }

void GatheredOutput::flush() {
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

Outline outlineOf(const Database& database) {
  Outline outline;
  outline.fileSize = database.fileSize;
  outline.commandCount = database.commandCount;
  outline.damage = database.damage;
  for (size_t i = 0; i < database.entries.size(); ++i) {
    // Entries are numbered from 1. No needs are taken, so needs and needEnds stay empty.
    outline.addEntry(database.entries[i].view(i + 1), false);
  }
  return outline;
}

void writeTextReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  const Outline outline = outlineOf(database);
  // The report keeps a reference to the outline, so the outline is declared first and destroyed
  // last.
  TextReport report(out, outline, options);
  report.head();
  for (size_t i = 0; i < database.entries.size(); ++i)
    report.entry(database.entries[i].view(i + 1));
}

void writeJsonReport(std::ostream& out, const Database& database, const ReportOptions& options) {
  const Outline outline = outlineOf(database);
  JsonReport report(out, outline, options);
  report.head();
  for (size_t i = 0; i < database.entries.size(); ++i)
    report.entry(database.entries[i].view(i + 1));
  report.end(database.damage);
}

}  // namespace dump

// A seeded, deterministic generator of command libraries for benchmarks.
//
// A preset fixes the number of sources and commands and the spread of the
// assembly block sizes; the seed fixes everything else. The same preset and
// seed give the same files, byte for byte, on every machine.
//
// What a generated library promises:
// - every command name is unique, in capitals, and is none of the words the
//   definition grammar gives a meaning to;
// - the keyword COMMAND stands as a field only where a definition begins
//   (never inside assembly text or a list), so the names collected equal
//   the commands defined;
// - at most 16 parameters and 16 needed commands per definition, each
//   needed name one of the library's own commands;
// - after cleaning, no assembly text is longer than 32,750 bytes, every
//   kept line counted with its CR LF;
// - assembly lines keep the preset's lengths, but for the last one or two
//   of a text;
// - lines end in CR LF, and no source holds a Ctrl-Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr int maxAsmTextBytes = 32750;
inline constexpr int maxListEntries = 16;
inline constexpr int maxCommandNames = 4096;
inline constexpr int maxSources = 1024;

struct Preset {
  std::string name;
  int sources = 0;
  int commands = 0;
  // Sources that hold comments only and define nothing.
  int commentOnlySources = 0;
  // Kept assembly bytes of a command: a log-uniform spread between the two
  // bounds, except for the share that is filled exactly to the limit.
  int smallestAsmText = 0;
  int largestAsmText = 0;
  bool logUniform = true;
  double fullAsmTextShare = 0.0;
  // Commands that have no assembly block at all.
  double noAsmShare = 0.0;
  // Kept bytes of an assembly line, without its CR LF, and the share of
  // assembly lines that carry a comment behind the code.
  int shortestLine = 10;
  int longestLine = 40;
  double commentShare = 0.35;
};

std::optional<Preset> presetNamed(std::string_view name);
std::vector<std::string> presetNames();

struct SourceFile {
  std::string fileName;  // "GFX0007.TXT"
  std::string text;
};

class LibraryGenerator {
 public:
  LibraryGenerator(const Preset& preset, uint64_t seed);

  int sourceCount() const { return static_cast<int>(sources_.size()); }
  // The text of one source; each source is generated on its own, so any
  // one of them can be had without the others.
  SourceFile source(int index) const;
  // The command names, in the order the sources define them.
  const std::vector<std::string>& commandNames() const { return names_; }

 private:
  struct PlannedSource {
    std::string fileName;
    std::string theme;
    int firstCommand = 0;  // index into names_
    int commandCount = 0;
  };

  Preset preset_;
  uint64_t seed_;
  std::vector<std::string> names_;
  std::vector<PlannedSource> sources_;
};

}  // namespace bench

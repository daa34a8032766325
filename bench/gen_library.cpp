// gen_library PRESET DIR [SEED]: writes a generated command library to
// DIR/LIB/*.TXT. DIR/LIB must not exist yet or be empty, so that no file of
// an earlier library is mixed into the new one.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/library_generator.h"

namespace {

int usage() {
  std::cerr << "usage: gen_library PRESET DIR [SEED]\n  presets:";
  for (const std::string& name : bench::presetNames()) std::cerr << ' ' << name;
  std::cerr << "\n  SEED: a whole number, 1 when left out\n";
  return 2;
}

// Reads a decimal seed. errno is cleared first because strtoull sets it on overflow but never
// resets it. An argument without digits leaves end at text, and one such as "12x" leaves end on
// the x; both are refused. On failure seed keeps its old value.
bool parseSeed(const char* text, uint64_t& seed) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  seed = value;
  return true;
}

// Flushes before testing the stream, because a full disk may only show once the buffered bytes go
// out. A failed open leaves the stream in a failed state too, so it also comes back as false.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const auto preset = bench::presetNamed(argv[1]);
  if (!preset) return usage();
  uint64_t seed = 1;
  if (argc == 4 && !parseSeed(argv[3], seed)) return usage();

  namespace fs = std::filesystem;
  const fs::path library = fs::path(argv[2]) / "LIB";
  std::error_code error;
  fs::create_directories(library, error);
  if (error) {
    std::cerr << "gen_library: cannot create " << library << ": " << error.message() << '\n';
    return 1;
  }
  // create_directories reports no error for a directory that already exists, so this separate test
  // is what refuses one with files in it.
  if (!fs::is_empty(library, error) || error) {
    std::cerr << "gen_library: " << library << " is not empty\n";
    return 1;
  }

  const bench::LibraryGenerator generator(*preset, seed);
  uint64_t bytes = 0;
  // One source is generated, written and dropped per turn, so memory holds a single text rather
  // than the whole library.
  for (int i = 0; i < generator.sourceCount(); ++i) {
    const bench::SourceFile source = generator.source(i);
    if (!writeFile(library / source.fileName, source.text)) {
      std::cerr << "gen_library: cannot write " << (library / source.fileName) << '\n';
      return 1;
    }
    bytes += source.text.size();
  }
  std::cout << preset->name << " library, seed " << seed << ": " << generator.sourceCount()
            << " sources, " << preset->commands << " commands, " << bytes << " bytes in "
            << library.string() << '\n';
  return 0;
}

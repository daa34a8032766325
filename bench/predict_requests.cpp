// predict_requests DIR [--expect PRESET]
//
// Reads the library DIR/LIB/*.TXT and prints, one "key value" per line, what
// a build of it does: the bytes of the sources and cleaned copies, the names
// and entries, the size of COMMAND.DAT, and the read and write requests the
// fixed request pattern makes. With --expect, also checks that the library
// keeps the generator's promises for that preset and exits 1 if it does not.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/library_generator.h"
#include "bench/request_model.h"

namespace {

namespace fs = std::filesystem;

// The extension matches whatever its letter case, so "ab.txt" and "AB.TXT" both count. The size
// check keeps the substr start from wrapping below zero for names under four characters, and a
// file called just ".TXT" is turned away by its leading dot.
bool isSourceName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the unsigned char parameter.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension == ".TXT";
}

// The result has the order directory_iterator gives, which the standard leaves open. The model's
// counts are sums and maxima, so order matters only when it stops early and has counted just part
// of the library.
std::vector<std::string> readSources(const fs::path& library) {
  std::vector<std::string> sources;
  for (const fs::directory_entry& entry : fs::directory_iterator(library)) {
    if (!entry.is_regular_file() || !isSourceName(entry.path().filename().string())) continue;
    // Binary mode keeps CR LF pairs and a byte 26 as they are on disk; the model counts bytes and
    // block refills, so a translated line end would shift its results.
    std::ifstream in(entry.path(), std::ios::binary);
    sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return sources;
}

// With a nonzero failure_code on the last line, the lines above it hold only what was counted
// before the model stopped.
void print(const bench::LibraryPrediction& p) {
  std::cout << "sources " << p.sources << "\n"
            << "source_bytes " << p.sourceBytes << "\n"
            << "copy_bytes " << p.copyBytes << "\n"
            << "empty_copies " << p.emptyCopies << "\n"
            << "kept_lines " << p.keptLines << "\n"
            << "names " << p.names << "\n"
            << "entries " << p.entries << "\n"
            << "entries_without_name " << p.entriesWithoutName << "\n"
            << "entries_without_text " << p.entriesWithoutText << "\n"
            << "longest_asm_text " << p.longestAsmText << "\n"
            << "asm_texts_at_limit " << p.asmTextsAtLimit << "\n"
            << "most_params " << p.mostParams << "\n"
            << "most_needs " << p.mostNeeds << "\n"
            << "unresolved_needs " << p.unresolvedNeeds << "\n"
            << "database_bytes " << p.databaseBytes << "\n"
            << "reads_cleaning " << p.readsCleaning << "\n"
            << "reads_discovery " << p.readsDiscovery << "\n"
            << "reads_include " << p.readsInclude << "\n"
            << "reads_total " << p.readRequests() << "\n"
            << "writes_cleaning " << p.writesCleaning() << "\n"
            << "writes_database " << p.writesDatabase() << "\n"
            << "writes_total " << p.writeRequests() << "\n"
            << "failure_code " << p.failureCode << "\n";
}

// Every broken promise, one line each; empty when the library is sound.
std::string brokenPromises(const bench::LibraryPrediction& p, const bench::Preset& preset) {
  std::ostringstream out;
  auto expect = [&](bool holds, const std::string& what) {
    if (!holds) out << "broken: " << what << '\n';
  };
  expect(p.failureCode == 0,
         "the build runs to its end (model stops with code " + std::to_string(p.failureCode) + ")");
  expect(p.sources == preset.sources, "sources = " + std::to_string(preset.sources));
  expect(p.names == preset.commands, "names = " + std::to_string(preset.commands));
  // names counts each COMMAND field, even one inside assembly text, which the parser takes by
  // lines instead. Ten definitions with one such stray field give names 11 and entries 10. A name
  // defined twice raises both counts and passes.
  expect(p.entries == p.names, "every name collected is one definition written");
  expect(p.entriesWithoutName == 0, "every definition's name is found");
  expect(p.unresolvedNeeds == 0, "every needed name is a command of the library");
  expect(p.longestAsmText <= bench::maxAsmTextBytes, "assembly texts fit 32,750 bytes");
  expect(p.mostParams <= bench::maxListEntries && p.mostNeeds <= bench::maxListEntries,
         "at most 16 list entries");
  // A source with only blank lines, or with no bytes, also cleans to an empty copy and is counted
  // here.
  expect(p.emptyCopies == preset.commentOnlySources, "comment-only sources give empty copies");
  if (preset.fullAsmTextShare > 0)
    expect(p.asmTextsAtLimit > 0, "some assembly texts at the limit");
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--expect")) {
    std::cerr << "usage: predict_requests DIR [--expect PRESET]\n";
    return 2;
  }
  const fs::path library = fs::path(argv[1]) / "LIB";
  std::error_code error;
  if (!fs::is_directory(library, error)) {
    std::cerr << "predict_requests: no directory " << library << '\n';
    return 2;
  }
  const bench::LibraryPrediction prediction = bench::predictLibrary(readSources(library));
  // Printed before the preset is looked up, so the figures reach standard output even when the run
  // then ends with 1 or 2. Without --expect, a model failure shows only in failure_code and the
  // exit status stays 0.
  print(prediction);
  if (argc == 4) {
    const auto preset = bench::presetNamed(argv[3]);
    if (!preset) {
      std::cerr << "predict_requests: no preset " << argv[3] << '\n';
      return 2;
    }
    const std::string broken = brokenPromises(prediction, *preset);
    std::cerr << broken;
    if (!broken.empty()) return 1;
  }
  return 0;
}

// Micro-benchmarks of the tool's inner loops: the field and line readers
// over a large file, line cleaning, name lookup over a full name table,
// and growing an assembly text line by line.
//
// The inputs come from the library generator (largest preset, seed 1), so
// the bytes look like a real library. Files are written to a scratch
// directory that the run works in and removes at its end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_string.h"
#include "bench/library_generator.h"
#include "bench/request_model.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "host/posix_file_system.h"
#include "support/test_run.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int inputFile = 1;
constexpr size_t largeFileBytes = 8u << 20;

const bench::LibraryGenerator& generator() {
  static const bench::LibraryGenerator library(*bench::presetNamed("largest"), 1);
  return library;
}

// Generated sources, concatenated until there are at least `bytes` of them.
std::string sourceText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; i = (i + 1) % generator().sourceCount()) {
    text += generator().source(i).text;
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (lines.size() < count && at < text.size()) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The scratch directory with the large files, and the run the core runs in.
struct Workplace {
  fs::path directory;
  size_t sourceBytes = 0;
  size_t copyBytes = 0;
  host::PosixFileSystem files;
  std::optional<testing_support::TestRun> run;

  // A new run over the real file system: empty tables, no file open.
  void restartRun() {
    run.reset();
    run.emplace(&files);
  }

  Workplace() {
    std::string pattern = (fs::temp_directory_path() / "cmdbuild-bench-XXXXXX").string();
    directory = ::mkdtemp(pattern.data());
    fs::current_path(directory);
    const std::string source = sourceText(largeFileBytes);
    const std::string copy = bench::cleanSource(source).copy;
    writeFile("SOURCE.TXT", source);
    writeFile("COPY.TXT", copy);
    sourceBytes = source.size();
    copyBytes = copy.size();

    restartRun();
  }
  ~Workplace() {
    run.reset();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(directory);
  }
};

Workplace& workplace() {
  static Workplace place;
  return place;
}

template <typename Read>
void readWholeFile(benchmark::State& state, const char* name, size_t bytes, Read read) {
  workplace();
  int64_t pieces = 0;
  try {
    for (auto _ : state) {
      textio::openInput(name, inputFile);
      while (!textio::atEnd(inputFile)) {
        benchmark::DoNotOptimize(read());
        ++pieces;
      }
      textio::closeFile(inputFile);
    }
  } catch (const base::RunError& failure) {
    state.SkipWithError(("RunError " + std::to_string(failure.code)).c_str());
    return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kAvgIterations);
}

// readLine over library sources, as the cleaning pass reads them.
void readLineOverSources(benchmark::State& state) {
  readWholeFile(state, "SOURCE.TXT", workplace().sourceBytes,
                [] { return textio::readLine(inputFile); });
}
BENCHMARK(readLineOverSources)->Unit(benchmark::kMillisecond);

// readField over cleaned copies, as discovery and the parser read them.
void readFieldOverCopies(benchmark::State& state) {
  readWholeFile(state, "COPY.TXT", workplace().copyBytes,
                [] { return textio::readField(inputFile); });
}
BENCHMARK(readFieldOverCopies)->Unit(benchmark::kMillisecond);

void cleanSourceLines(benchmark::State& state) {
  // Few enough strings to stay well inside the live-string limit.
  std::vector<base::ByteString> lines;
  int64_t bytes = 0;
  for (const std::string& line : linesOf(sourceText(1u << 20), 10000)) {
    lines.emplace_back(line);
    bytes += static_cast<int64_t>(line.size());
  }
  for (auto _ : state) {
    for (const base::ByteString& line : lines) benchmark::DoNotOptimize(builder::cleanLine(line));
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(cleanSourceLines);

// Fills the name table with the 4,096 names of the largest library.
void fillNameTable() {
  workplace().restartRun();
  for (const std::string& name : generator().commandNames())
    builder::addCommandName(base::ByteString(name));
}

void findCommandHits(benchmark::State& state) {
  fillNameTable();
  std::vector<base::ByteString> wanted;
  for (const std::string& name : generator().commandNames()) wanted.emplace_back(name);
  for (auto _ : state) {
    for (const base::ByteString& name : wanted)
      benchmark::DoNotOptimize(builder::findCommand(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(wanted.size()));
}
BENCHMARK(findCommandHits);

void findCommandMisses(benchmark::State& state) {
  fillNameTable();
  std::vector<base::ByteString> wanted;
  for (const std::string& name : generator().commandNames()) wanted.emplace_back(name + "Z");
  for (auto _ : state) {
    for (const base::ByteString& name : wanted)
      benchmark::DoNotOptimize(builder::findCommand(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(wanted.size()));
}
BENCHMARK(findCommandMisses);

// One assembly text grown to the 32,750-byte limit, a line and its CR LF
// at a time, as the parser builds it.
void appendAssemblyLines(benchmark::State& state) {
  std::vector<base::ByteString> lines;
  for (const std::string& line : linesOf(bench::cleanSource(sourceText(1u << 20)).copy, 5000)) {
    if (line.size() >= 10 && line.size() <= 40) lines.emplace_back(line);
  }
  const base::ByteString lineEnd = base::charsOf({13, 10});
  int64_t bytes = 0;
  for (auto _ : state) {
    base::ByteString text;
    for (size_t i = 0;; i = (i + 1) % lines.size()) {
      if (text.length() + lines[i].length() + 2 > base::maxStringLength) break;
      text.append(lines[i]);
      text.append(lineEnd);
    }
    bytes += text.length();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(appendAssemblyLines);

}  // namespace

BENCHMARK_MAIN();

// Hostile file names and contents, end to end: the real binary, headless and
// at a pseudo-terminal. Whatever the library holds, the transcript carries
// only code page 437 glyphs (no control byte, no escape sequence of a name),
// and the run creates, empties or deletes nothing but COMMAND.DAT and the
// cleaned copies in LIB: the rest of the run directory and a sibling
// directory beside it stay as they were, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "dump/database_reader.h"
#include "support/pty.h"
#include "support/pty_transcript.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

enum class Glyphs { utf8, ascii };

struct Locale {
  const char* setting;  // the value of LC_ALL for the run
  Glyphs glyphs;
};

const Locale locales[] = {{"C.UTF-8", Glyphs::utf8}, {"C", Glyphs::ascii}};

std::string glyphOf(uint8_t byte, Glyphs glyphs) {
  if (glyphs == Glyphs::utf8) return std::string(base::cp437Utf8(byte));
  const char32_t point = base::cp437CodePoint(byte);
  return std::string(1, point >= 0x20 && point <= 0x7E ? static_cast<char>(point) : '?');
}

std::string glyphsOf(std::string_view bytes, Glyphs glyphs) {
  std::string text;
  for (char c : bytes) text += glyphOf(static_cast<uint8_t>(c), glyphs);
  return text;
}

// A listed name as the progress rows show it: its base name and "TXT".
std::string shownName(const std::string& name, Glyphs glyphs) {
  return glyphsOf(std::string_view(name).substr(0, name.size() - 3), glyphs) + "TXT";
}

// The bytes that are not "\n" and not the glyph of some byte; empty when the
// transcript is made of glyphs and line feeds only.
std::string strayBytes(std::string_view transcript, Glyphs glyphs) {
  std::set<std::string> known;
  for (int byte = 0; byte < 256; ++byte) known.insert(glyphOf(static_cast<uint8_t>(byte), glyphs));
  std::string stray;
  size_t at = 0;
  while (at < transcript.size()) {
    if (transcript[at] == '\n') {
      ++at;
      continue;
    }
    const auto lead = static_cast<uint8_t>(transcript[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (known.count(std::string(transcript.substr(at, length))) != 0) {
      at += length;
    } else {
      stray += transcript[at++];
    }
  }
  return stray;
}

std::string printable(std::string_view bytes) {
  std::string text;
  static const char hex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      text += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xF];
    }
  }
  return text;
}

// COMMAND.DAT and the cleaned copies LIB/*.$$$ of the run directory: the
// only entries a run may create, empty or delete.
bool runMayChange(const std::string& path) {
  if (path == "run/COMMAND.DAT") return true;
  const fs::path entry(path);
  const std::string name = entry.filename().string();
  return entry.parent_path() == "run/LIB" && name.size() > 4 &&
         name.substr(name.size() - 4) == ".$$$";
}

// Every entry that was created, removed or changed but may not be.
std::vector<std::string> forbiddenChanges(const std::map<std::string, std::string>& before,
                                          const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  for (const auto& [path, what] : before) {
    if (runMayChange(path)) continue;
    const auto now = after.find(path);
    if (now == after.end()) {
      changes.push_back("removed " + printable(path));
    } else if (now->second != what) {
      changes.push_back("changed " + printable(path));
    }
  }
  for (const auto& [path, what] : after) {
    if (before.count(path) == 0 && !runMayChange(path)) {
      changes.push_back("created " + printable(path));
    }
  }
  return changes;
}

// Sets an environment variable for the lifetime of the object; the runs
// inherit it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The bytes of a literal, NUL bytes included.
template <size_t N>
std::string bytesOf(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::string allByteValues(bool descending) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(descending ? 255 - i : i);
  return bytes;
}

struct Scenario {
  const char* what;
  // Fills run/LIB; the run directory and its sibling already hold decoys.
  std::function<void(const fs::path& library)> fillLibrary;
  std::vector<std::string> listed;    // sources the run must show
  std::vector<std::string> unlisted;  // entries it must not show
  int status;
  // Command names COMMAND.DAT must hold after a complete run.
  std::vector<std::string> commandNames;
};

void writeSources(const fs::path& library, const std::vector<std::string>& names) {
  int number = 0;
  for (const std::string& name : names) {
    writeFile(library / name, "COMMAND,C" + std::to_string(++number) + ",x\r\n");
  }
}

const std::vector<std::string> controlAndEscapeNames = {
    "\x01\x02\x07"
    "bell.TXT",
    "\x1b[2J\x1b[H.TXT",
    "\x1b]0;owned\x07.TXT",
    "\x9b"
    "31m.TXT",  // the one-byte CSI of 8-bit terminals
    "tab\tcr\rlf\n.TXT",
    "\x7f\xff.txt",
    "caf\xc3\xa9.TXT",
    "CAF\xc3\x89.TXT",  // differs from the one above beyond ASCII only
    "two words.TXT",
    " lead and trail .TXT",
};

const std::vector<std::string> unaddressableNames = {
    ".hidden.TXT", "back\\slash.TXT", "star*.TXT", "what?.TXT", "..\\..\\sibling\\VICTIM.TXT",
};

std::vector<Scenario> scenarios() {
  return {
      {"control bytes, escape sequences, UTF-8 and spaces in names",
       [](const fs::path& library) { writeSources(library, controlAndEscapeNames); },
       controlAndEscapeNames,
       {},
       0,
       {}},
      {"hidden names, names with \\ * ?, and entries that are no regular file",
       [](const fs::path& library) {
         writeSources(library, unaddressableNames);
         writeSources(library, {"OK.TXT"});
         fs::create_directory(library / "DIR.TXT");
         ::mkfifo((library / "PIPE.TXT").c_str(), 0644);
         fs::create_symlink("NOWHERE.TXT", library / "BROKEN.TXT");
         fs::create_symlink("../../sibling/REAL.TXT", library / "LINK.TXT");
       },
       {"OK.TXT", "LINK.TXT"},
       {".hidden.TXT", "back\\slash.TXT", "star*.TXT", "what?.TXT", "..\\..\\sibling\\VICTIM.TXT",
        "DIR.TXT", "PIPE.TXT", "BROKEN.TXT"},
       0,
       {}},
      {"names equal but for letter case stop the scan with 64",
       [](const fs::path& library) {
         writeSources(library, {"Case.TXT", "CASE.TXT"});
       },
       {},
       {"Case.TXT", "CASE.TXT"},
       64,
       {}},
      {"sources holding NUL, escape sequences and every byte value",
       [](const fs::path& library) {
         writeFile(library / "NUL.TXT", bytesOf("COMMAND,N\0UL,x\r\nBEGIN_ASM\r\n\0\0\r\n"));
         writeFile(library / "ESC.TXT",
                   "COMMAND,\x1b[2J\x1b[H,x\r\nBEGIN_ASM\r\n\x1b]0;title\x07\x1b[31mRED\r\n"
                   "END_ASM\r\n");
         writeFile(library / "UP.TXT", allByteValues(false));
         writeFile(library / "DOWN.TXT", allByteValues(true));
       },
       {"NUL.TXT", "ESC.TXT", "UP.TXT", "DOWN.TXT"},
       {},
       0,
       {bytesOf("N\0UL"), "\x1b[2J\x1b[H"}},
      {"a copy that is a hard link to a file outside the library is refused with 75",
       [](const fs::path& library) {
         writeSources(library, {"H.TXT"});
         fs::create_hard_link(library / "../../sibling/TARGET.DAT", library / "H.$$$");
       },
       {},
       {},
       75,
       {}},
      {"a copy that is a link to a file outside the library is refused with 75",
       [](const fs::path& library) {
         writeSources(library, {"L.TXT"});
         fs::create_symlink("../../sibling/TARGET.DAT", library / "L.$$$");
       },
       {},
       {},
       75,
       {}},
  };
}

// The run directory "run" with its library and decoys beside it, and the
// sibling directory "sibling" with files a stray path could reach.
void prepare(const fs::path& root, const Scenario& scenario) {
  const fs::path run = root / "run", sibling = root / "sibling";
  fs::create_directories(run / "LIB");
  fs::create_directories(run / "OTHER");
  fs::create_directories(sibling / "LIB");
  writeFile(run / "NOTES.TXT", "COMMAND,OUTSIDE,x\r\n");
  writeFile(run / "LIB.$$$", "not a copy");
  writeFile(run / "OTHER" / "A.$$$", "not a copy either");
  for (const char* name : {"COMMAND.DAT", "VICTIM.TXT", "VICTIM.$$$", "TARGET.DAT"}) {
    writeFile(sibling / name, std::string("sibling's ") + name);
  }
  writeFile(sibling / "REAL.TXT", "COMMAND,LINKED,x\r\n");
  writeFile(sibling / "LIB" / "A.TXT", "COMMAND,SIBLING,x\r\n");
  scenario.fillLibrary(run / "LIB");
}

std::vector<std::string> commandNamesIn(const fs::path& database) {
  const std::string bytes = readFile(database);
  const dump::Database read =
      dump::readDatabase(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(read.damage);
  std::vector<std::string> names;
  for (const dump::DatabaseEntry& entry : read.entries) names.push_back(entry.name);
  return names;
}

void expectTranscript(const std::string& transcript, const Scenario& scenario, Glyphs glyphs) {
  EXPECT_EQ(printable(strayBytes(transcript, glyphs)), "");
  for (const std::string& name : scenario.listed) {
    EXPECT_NE(transcript.find("  Processing " + shownName(name, glyphs)), std::string::npos)
        << printable(name) << " is not shown in:\n"
        << transcript;
  }
  for (const std::string& name : scenario.unlisted) {
    EXPECT_EQ(transcript.find("  Processing " + shownName(name, glyphs)), std::string::npos)
        << printable(name) << " is shown";
  }
  if (scenario.status == 0) {
    const std::string files = std::to_string(scenario.listed.size());
    EXPECT_NE(transcript.find("commands in " + std::string(2 - files.size(), ' ') + files +
                              " .TXT files.\n"),
              std::string::npos)
        << transcript;
  } else {
    EXPECT_NE(transcript.find("Error " + std::to_string(scenario.status)), std::string::npos)
        << transcript;
  }
}

// What a run must leave: nothing changed outside COMMAND.DAT and the copies,
// no copy after a complete run, the commands in COMMAND.DAT.
void expectFiles(const fs::path& root, const std::map<std::string, std::string>& before,
                 const Scenario& scenario) {
  const std::map<std::string, std::string> after = treeBelow(root);
  EXPECT_EQ(forbiddenChanges(before, after), std::vector<std::string>{});
  if (scenario.status != 0) return;
  for (const auto& [path, what] : after) {
    EXPECT_FALSE(runMayChange(path) && path != "run/COMMAND.DAT") << "left " << printable(path);
  }
  const std::vector<std::string> names = commandNamesIn(root / "run" / "COMMAND.DAT");
  for (const std::string& name : scenario.commandNames) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << printable(name);
  }
}

// What a terminal showed from the clearing of the screen up to the reset at
// the end, each line end as "\n"; nothing may come before the one, or after
// the other but the line end of a row left unfinished.
std::string terminalTranscript(const PtyResult& run) {
  if (run.output.substr(0, clearSequence.size()) != clearSequence) return "<no clear>" + run.output;
  return shownTranscript(run);
}

}  // namespace

namespace {

// What a runner tells of one run: its exit status and its transcript as the
// screen shows it, and a description for a failed check.
struct RunOutcome {
  int status = -1;
  std::string transcript;
  std::string description;
};

struct Runner {
  const char* name;
  RunOutcome (*run)(const fs::path& directory, const Locale& locale);
};

void PrintTo(const Runner& runner, std::ostream* os) { *os << runner.name; }

RunOutcome runHeadlessIn(const fs::path& directory, const Locale& locale) {
  ScopedEnvironment environment("LC_ALL", locale.setting);
  const ProcessResult run = runCmdbuild(directory);
  EXPECT_EQ(run.stdoutBytes, "");
  return {run.exitStatus, run.stderrBytes, run.stderrBytes};
}

RunOutcome runAtTerminal(const fs::path& directory, const Locale& locale) {
  PtyOptions options;
  options.binary = CMDBUILD_BINARY;
  options.workingDirectory = directory.string();
  options.environment = {std::string("LC_ALL=") + locale.setting};
  const PtyResult run = runInPty(options);
  EXPECT_TRUE(run.exited) << describe(run);
  return {run.exited ? run.exitStatus : -1, terminalTranscript(run), describe(run)};
}

const Runner runners[] = {{"Headless", runHeadlessIn}, {"Terminal", runAtTerminal}};

class HostileInput : public ::testing::TestWithParam<Runner> {};

}  // namespace

TEST_P(HostileInput, RunsShowOnlyGlyphsAndTouchOnlyTheirOwnFiles) {
  for (const Scenario& scenario : scenarios()) {
    for (const Locale& locale : locales) {
      SCOPED_TRACE(std::string(scenario.what) + ", LC_ALL=" + locale.setting);
      TempDir root;
      prepare(root.path(), scenario);
      const std::map<std::string, std::string> before = treeBelow(root.path());
      const RunOutcome run = GetParam().run(root.path() / "run", locale);
      EXPECT_EQ(run.status, scenario.status) << run.description;
      expectTranscript(run.transcript, scenario, locale.glyphs);
      expectFiles(root.path(), before, scenario);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, HostileInput, ::testing::ValuesIn(runners),
                         [](const auto& info) { return std::string(info.param.name); });

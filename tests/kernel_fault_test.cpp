// Refusals at the kernel boundary: the real binaries run under strace, which
// makes the K-th call of one kind of system call fail with an errno, one
// fault a run, for every kind of call the programs make once main runs and
// for every K (a spread of them where a kind is made many times). Each run
// is held against the run of the same binary without the fault:
//
// - status 0 only with the result of the run without the fault: the files
//   left (COMMAND.DAT, every file of LIB), standard output and the report
//   byte for byte; a build's transcript may lack a row whose write was
//   refused, since screen output never ends a run;
// - EINTR is always absorbed: status 0 and the same result;
// - a failed build's transcript ends in its "Error N" row, N is the status
//   and the code of the errno, and the line after it names the path the
//   refused call was made on (or the source whose copy it was) with the
//   system's reason; a failed check or cmddump says the reason too;
// - the sources never change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/system_failure.h"
#include "support/pty.h"
#include "support/run_binary.h"
#include "support/strace.h"
#include "support/temp_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using FileMap = std::map<std::string, std::string>;

enum class Program { build, check, dump, dumpCheck };

struct Scenario {
  const char* name;
  Program program;
  bool warningsLibrary;  // the library with warnings and an old COMMAND.DAT; else the example
};

const Scenario scenarios[] = {
    {"BuildExample", Program::build, false}, {"BuildWarningsOverOldDatabase", Program::build, true},
    {"CheckExample", Program::check, false}, {"CheckWarnings", Program::check, true},
    {"DumpExample", Program::dump, false},   {"DumpCheckExample", Program::dumpCheck, false},
};

// The README's library with four common mistakes, one source with LF line
// ends, and a database an earlier run left, longer than the new one.
FileMap warningsLibrary() {
  return {
      {"LIB/GRAPHICS.TXT",
       "COMMAND,PLOT,x\r\nPARAMS,integer,INTEGER\r\nNEEDS,SETPIXL,NULL\r\nBEGIN_ASM\r\n"
       "  POP AX\r\nend_asm\r\n"},
      {"LIB/PIXEL.TXT", "COMMAND,SetPixel,x\nBEGIN_ASM\n  RET\nEND_ASM\n"},
      {"LIB/SHAPES.TXT",
       "; two commands, one needing the other\r\nCOMMAND,BOX,x\r\nNEEDS,LINE,NULL\r\n"
       "BEGIN_ASM\r\n  CALL LINE\r\nEND_ASM\r\nCOMMAND,LINE,x\r\nBEGIN_ASM\r\n  "
       "RET\r\nEND_ASM\r\n"},
      {"COMMAND.DAT", std::string(2000, '\x5a')},
  };
}

FileMap exampleLibrary() {
  FileMap files;
  for (const auto& entry : fs::directory_iterator(fs::path(CMDBUILD_SOURCE_DIR) / "examples/LIB")) {
    files["LIB/" + entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

void writeFiles(const fs::path& directory, const FileMap& files) {
  for (const auto& [relative, bytes] : files) {
    fs::create_directories((directory / relative).parent_path());
    writeFile(directory / relative, bytes);
  }
}

// The kinds of call for which the kernel never answers EINTR: the memory
// map, signal dispositions, and the like. The programs need not retry them.
const std::set<std::string> neverInterrupted = {
    "mmap",   "munmap",    "mprotect",     "mremap",         "brk",          "madvise",
    "futex",  "getrandom", "rt_sigaction", "rt_sigprocmask", "sigaltstack",  "prlimit64",
    "getpid", "gettid",    "exit_group",   "exit",           "rt_sigreturn", "lseek"};
// Where the kernel answers ENOSPC: writing, creating, growing.
const std::set<std::string> takeSpace = {"write", "openat", "ftruncate", "pwrite64", "fallocate"};
const std::set<std::string> memoryCalls = {"mmap",   "munmap", "mprotect",
                                           "mremap", "brk",    "madvise"};
// Not refused: the end of the process itself; the C library's own futex
// protocol (it ends the process on an answer the kernel never gives); brk,
// which the kernel never refuses with an errno (it answers the old break,
// and the C library's bookkeeping takes an errno for an address).
const std::set<std::string> notInjected = {"exit_group", "exit",  "rt_sigreturn",
                                           "execve",     "futex", "brk"};

struct Outcome {
  ProcessResult process;
  FileMap tree;
};

class Sandbox {
 public:
  Sandbox(const Scenario& scenario, const std::string& strace)
      : scenario_(scenario), strace_(strace) {
    files_ = scenario.warningsLibrary ? warningsLibrary() : exampleLibrary();
    if (scenario.program == Program::dump || scenario.program == Program::dumpCheck) {
      const fs::path built = work_.path() / "built";
      writeFiles(built, files_);
      const ProcessResult build = runHeadless(CMDBUILD_BINARY, {}, built);
      if (build.exitStatus != 0) throw std::runtime_error("the database could not be built");
      files_["COMMAND.DAT"] = readFile(built / "COMMAND.DAT");
    }
  }

  std::string program() const {
    return scenario_.program == Program::build || scenario_.program == Program::check
               ? CMDBUILD_BINARY
               : CMDDUMP_BINARY;
  }
  std::vector<std::string> arguments() const {
    switch (scenario_.program) {
      case Program::check:
        return {"--check"};
      case Program::dumpCheck:
        return {"--check"};
      default:
        return {};
    }
  }

  // One run in a fresh directory; under strace with these options when
  // they are given, its trace in `trace`.
  Outcome run(const std::vector<std::string>& straceOptions, const std::string& traceFile,
              fs::path* directoryOut = nullptr) {
    const fs::path directory = work_.path() / ("run" + std::to_string(++runs_));
    writeFiles(directory, files_);
    ProcessResult process;
    if (straceOptions.empty()) {
      process = runHeadless(program(), arguments(), directory);
    } else {
      std::vector<std::string> options = {"-f", "-qq", "-y", "-o", traceFile};
      options.insert(options.end(), straceOptions.begin(), straceOptions.end());
      options.push_back("--");
      options.push_back(program());
      for (const std::string& argument : arguments()) options.push_back(argument);
      process = runHeadless(strace_, options, directory);
    }
    Outcome outcome{process, treeBelow(directory)};
    if (directoryOut != nullptr) {
      *directoryOut = directory;
    } else {
      fs::remove_all(directory);
    }
    return outcome;
  }

  // One build at a terminal (a pseudo-terminal) in a fresh directory,
  // under strace with these options, its trace in `traceFile`.
  std::pair<PtyResult, FileMap> runAtTerminal(const std::vector<std::string>& straceOptions,
                                              const std::string& traceFile) {
    const fs::path directory = work_.path() / ("run" + std::to_string(++runs_));
    writeFiles(directory, files_);
    PtyOptions options;
    options.binary = strace_;
    options.arguments = {"-f", "-qq", "-y", "-o", traceFile};
    options.arguments.insert(options.arguments.end(), straceOptions.begin(), straceOptions.end());
    options.arguments.push_back("--");
    options.arguments.push_back(CMDBUILD_BINARY);
    options.workingDirectory = directory.string();
    options.environment = {"LC_ALL=C.UTF-8"};
    PtyResult result = runInPty(options);
    FileMap tree = treeBelow(directory);
    fs::remove_all(directory);
    return {std::move(result), std::move(tree)};
  }

  const FileMap& files() const { return files_; }
  const fs::path& work() const { return work_.path(); }

 private:
  const Scenario& scenario_;
  std::string strace_;
  TempDir work_;
  FileMap files_;
  int runs_ = 0;
};

// A trace's line as strace writes it: "PID NAME(ARGUMENTS) = RESULT".
// The call's name; empty for a line of another kind (a signal, an exit).
std::string callName(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
  if (at == 0) return "";
  while (at < line.size() && line[at] == ' ') ++at;
  const size_t name = at;
  while (at < line.size() &&
         (std::islower(static_cast<unsigned char>(line[at])) ||
          std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == '_')) {
    ++at;
  }
  if (at == name || at == line.size() || line[at] != '(') return "";
  return std::string(line.substr(name, at - name));
}

// The calls of a traced run that `wanted` takes, of each kind the K of each
// (counted among all the calls of that kind from the start), from the first
// request of main on (the look at descriptor 0 that opens /dev/null in place
// of a closed standard descriptor), so that the dynamic loader's calls are
// not refused.
template <typename Wanted>
std::map<std::string, std::vector<int>> callsOfMain(const std::string& trace, Wanted wanted) {
  std::map<std::string, std::vector<int>> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  std::string line;
  bool inMain = false;
  while (std::getline(lines, line)) {
    const std::string name = callName(line);
    if (name.empty()) continue;
    if (!inMain && name == "fcntl" && line.find("fcntl(0") != std::string::npos) inMain = true;
    const int k = ++seen[name];
    if (inMain && notInjected.count(name) == 0 && wanted(name, line)) calls[name].push_back(k);
  }
  return calls;
}

// The calls the programs make themselves. A sanitizer's runtime makes calls
// of its own (a pipe it probes memory through, its memory map), and dies
// when they fail: a run that refused one would judge the runtime.
bool programsOwn(const std::string& name, const std::string& line) {
  if (name == "pipe2" || line.find("<pipe:[") != std::string::npos) return false;
#if defined(CMDBUILD_SANITIZED)
  if (memoryCalls.count(name) != 0) return false;
#endif
  return true;
}

// The K values tried of those of a kind: all, or an even spread of them
// that keeps the first and the last.
std::vector<int> spread(const std::vector<int>& ks, size_t most) {
  if (ks.size() <= most) return ks;
  std::vector<int> picked;
  for (size_t i = 0; i < most; ++i) picked.push_back(ks[i * (ks.size() - 1) / (most - 1)]);
  return picked;
}

struct InjectedCall {
  std::string name;
  std::string path;  // relative to the run's directory; "" when the call names none
  int fd = -1;       // the descriptor the call was made on, -1 for none
  std::string text;  // the trace's line
};

// The string in double quotes at the start of `text`, its escapes undone;
// nullopt when none starts there.
std::optional<std::string> quotedAt(std::string_view text) {
  if (text.empty() || text[0] != '"') return std::nullopt;
  std::string bytes;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"') return bytes;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    bytes += text[i];
  }
  return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string relativeTo(const fs::path& directory, std::string path) {
  const std::string root = directory.string();
  if (path == root) return ".";
  if (path.rfind(root + "/", 0) == 0) return path.substr(root.size() + 1);
  return path;
}

// The call the fault hit, from the trace of the run (every line of the
// faulted kind, with the paths of the descriptors).
std::optional<InjectedCall> injectedCall(const std::string& trace, const fs::path& directory) {
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string name = callName(line);
    const size_t result = line.rfind(" = -1 ");
    if (name.empty() || result == std::string::npos ||
        line.find("(INJECTED)", result) == std::string::npos) {
      continue;
    }
    InjectedCall call;
    call.name = name;
    call.text = line;
    std::string_view arguments(line);
    arguments = arguments.substr(arguments.find('(') + 1);
    if (startsWith(arguments, "AT_FDCWD<")) {
      // AT_FDCWD</dir>, "path", ...
      const size_t after = arguments.find(">, ");
      if (after != std::string_view::npos)
        call.path = quotedAt(arguments.substr(after + 3)).value_or("");
    } else if (!arguments.empty() && std::isdigit(static_cast<unsigned char>(arguments[0]))) {
      // N</path>, and for the *at calls "name" of an entry of that directory
      const size_t open = arguments.find('<');
      const size_t close = arguments.find('>', open);
      if (open != std::string_view::npos && close != std::string_view::npos) {
        call.fd = std::stoi(std::string(arguments.substr(0, open)));
        call.path = std::string(arguments.substr(open + 1, close - open - 1));
        const bool atCall = name.size() > 2 && name.compare(name.size() - 2, 2, "at") == 0;
        const std::string_view rest = arguments.substr(close + 1);
        if (atCall && startsWith(rest, ", ")) {
          const std::string entry = quotedAt(rest.substr(2)).value_or("");
          if (!entry.empty()) call.path += "/" + entry;
        }
      }
    } else {
      call.path = quotedAt(arguments).value_or("");  // "path", ...
    }
    if (!call.path.empty()) call.path = relativeTo(directory, call.path);
    return call;
  }
  return std::nullopt;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// True when every line of `part` stands in `whole`, in the same order.
bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& line : part) {
    while (at < whole.size() && whole[at] != line) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

bool holdsNumber(const std::string& line, int number) {
  const std::string digits = std::to_string(number);
  const auto isDigit = [&](size_t at) {
    return at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]));
  };
  for (size_t at = line.find(digits); at != std::string::npos; at = line.find(digits, at + 1)) {
    if ((at == 0 || !isDigit(at - 1)) && !isDigit(at + digits.size())) return true;
  }
  return false;
}

// The code of a transcript row "Error N" or "Error N at pgm-ctr: L"; 0 for
// any other row.
int errorRowCode(const std::string& row) {
  if (!startsWith(row, "Error ")) return 0;
  size_t at = 6;
  int code = 0;
  while (at < row.size() && std::isdigit(static_cast<unsigned char>(row[at]))) {
    code = code * 10 + (row[at++] - '0');
  }
  if (at == 6) return 0;
  if (at == row.size()) return code;
  const std::string_view rest = std::string_view(row).substr(at);
  if (!startsWith(rest, " at pgm-ctr: ") || rest.size() == 13) return 0;
  for (const char byte : rest.substr(13)) {
    if (!std::isdigit(static_cast<unsigned char>(byte))) return 0;
  }
  return code;
}

// The paths a failure line may name for a refused call on `path`: the path
// itself, and for a cleaned copy the source it was made from (a failure while
// a copy is read is placed in the source's lines).
bool namesPath(const std::string& line, const std::string& path) {
  if (path.empty() || path == ".") return true;
  if (line.find(path) != std::string::npos) return true;
  const size_t dot = path.rfind(".$$$");
  return dot != std::string::npos && dot + 4 == path.size() &&
         line.find(path.substr(0, dot) + ".TXT") != std::string::npos;
}

bool isSource(const std::string& path) {
  return path.rfind("LIB/", 0) == 0 && path.size() > 8 &&
         path.compare(path.size() - 4, 4, ".TXT") == 0;
}

struct FaultCase {
  std::string call;
  int error;
  int k;
};

std::string describe(const FaultCase& fault) {
  return fault.call + " #" + std::to_string(fault.k) + " " + strerrorname_np(fault.error);
}

// What is wrong with a run under the fault, measured against the run
// without it; empty when nothing is.
std::vector<std::string> judge(Program program, const FileMap& sources, const Outcome& clean,
                               const Outcome& faulted, const FaultCase& fault,
                               const std::optional<InjectedCall>& call) {
  std::vector<std::string> problems;
  const ProcessResult& run = faulted.process;
  for (const auto& [path, bytes] : sources) {
    if (!isSource(path)) continue;
    const auto now = faulted.tree.find(path);
    if (now == faulted.tree.end() || now->second != "file: " + bytes) {
      problems.push_back("the source " + path + " changed");
    }
  }
  if (run.termSignal != 0) {
    problems.push_back("ended by signal " + std::to_string(run.termSignal));
    return problems;
  }
  const bool absorbed = fault.error == EINTR;
  // A refused read of what the program reads (a source, or the database
  // cmddump reads) must fail the run, even where the run without it would
  // have said nothing.
  const bool dumps = program == Program::dump || program == Program::dumpCheck;
  const bool readRefused =
      !absorbed && call &&
      (call->name == "openat" || call->name == "read" || call->name == "pread64") &&
      (dumps ? call->path == "COMMAND.DAT" : isSource(call->path));
  if (readRefused && run.exitStatus == 0) problems.push_back("a refused read gave status 0");
  if (run.exitStatus == 0 || absorbed) {
    if (run.exitStatus != 0) problems.push_back("EINTR not absorbed");
    if (faulted.tree != clean.tree) problems.push_back("status 0, but the files differ");
    if (run.stdoutBytes != clean.process.stdoutBytes) {
      problems.push_back("status 0, but standard output differs");
    }
    const bool screenWriteDropped = program == Program::build && !absorbed && call &&
                                    call->name == "write" && call->fd == STDERR_FILENO;
    if (screenWriteDropped) {
      if (!isSubsequence(linesOf(run.stderrBytes), linesOf(clean.process.stderrBytes))) {
        problems.push_back("the transcript holds a row the run without the fault lacks");
      }
    } else if (run.stderrBytes != clean.process.stderrBytes) {
      problems.push_back("status 0, but standard error differs");
    }
    return problems;
  }
  const bool memory = call && memoryCalls.count(call->name) != 0;
  const std::string reason = std::strerror(fault.error);
  const std::vector<std::string> lines = linesOf(run.stderrBytes);
  if (program == Program::build) {
    auto row = std::find_if(lines.rbegin(), lines.rend(),
                            [](const std::string& line) { return errorRowCode(line) != 0; });
    if (row == lines.rend()) {
      problems.push_back("no Error row in the transcript");
      return problems;
    }
    const int code = errorRowCode(*row);
    if (code != run.exitStatus) problems.push_back("the Error row's code is not the status");
    const int expectedCode = memory ? 7 : host::systemFailureCode(fault.error);
    if (code != expectedCode) {
      problems.push_back("code " + std::to_string(code) + ", not " + std::to_string(expectedCode));
    }
    if (row == lines.rbegin()) {
      problems.push_back("no failure line after the Error row");
      return problems;
    }
    if (row - lines.rbegin() > 1) problems.push_back("more than one line after the Error row");
    const std::string& failureLine = *(row - 1);
    if (!holdsNumber(failureLine, code)) problems.push_back("the failure line lacks the code");
    if (!memory) {
      if (failureLine.find(reason) == std::string::npos) {
        problems.push_back("the failure line lacks the reason '" + reason + "'");
      }
      if (call && !namesPath(failureLine, call->path)) {
        problems.push_back("the failure line does not name " + call->path);
      }
    }
    return problems;
  }
  // A check or cmddump that failed says why, unless the fault hit the
  // very writes that would have said it.
  const bool toldRefused = call && call->name == "write" && call->fd == STDERR_FILENO;
  if (!memory && !toldRefused && run.stderrBytes.find(reason) == std::string::npos) {
    problems.push_back("the failure does not give the reason '" + reason + "'");
  }
  if (program == Program::check && !memory && !toldRefused && call &&
      !namesPath(run.stderrBytes, call->path) && call->fd != STDOUT_FILENO) {
    problems.push_back("the check's report does not name " + call->path);
  }
  return problems;
}

// The matrix judges a failure line by the path it reads from the trace: a
// path read wrong, or not at all, would let every line pass.
TEST(KernelFaultTrace, TheRefusedCallAndItsPathAreRead) {
  const fs::path run = "/tmp/t/run1";
  const struct {
    const char* line;
    const char* name;
    const char* path;
    int fd;
  } cases[] = {
      {"7 openat(AT_FDCWD</tmp/t/run1>, \"LIB/A.$$$\", O_RDONLY) = -1 EIO (Input/output error) "
       "(INJECTED)",
       "openat", "LIB/A.$$$", -1},
      {"7 newfstatat(4</tmp/t/run1/LIB>, \"A \\\"B\\\".TXT\", 0x7ff, 0) = -1 EIO (x) (INJECTED)",
       "newfstatat", "LIB/A \"B\".TXT", 4},
      {"7 newfstatat(5</tmp/t/run1/LIB/A.$$$>, \"\", 0x7ff, AT_EMPTY_PATH) = -1 EIO (x) (INJECTED)",
       "newfstatat", "LIB/A.$$$", 5},
      {"7 write(5</tmp/t/run1/COMMAND.DAT>, \"ABS\", 3) = -1 ENOSPC (x) (INJECTED)", "write",
       "COMMAND.DAT", 5},
      {"7 flock(3</tmp/t/run1>, LOCK_EX|LOCK_NB) = -1 EIO (x) (INJECTED)", "flock", ".", 3},
      {"7 unlink(\"LIB/A.$$$\") = -1 EIO (x) (INJECTED)", "unlink", "LIB/A.$$$", -1},
      {"7 brk(0x55)               = -1 EIO (x) (INJECTED)", "brk", "", -1},
  };
  for (const auto& c : cases) {
    const std::string trace = std::string("7 close(3) = 0\n") + c.line + "\n";
    const std::optional<InjectedCall> call = injectedCall(trace, run);
    ASSERT_TRUE(call) << c.line;
    EXPECT_EQ(call->name, c.name) << c.line;
    EXPECT_EQ(call->path, c.path) << c.line;
    EXPECT_EQ(call->fd, c.fd) << c.line;
  }
  EXPECT_FALSE(injectedCall("7 write(2</x>, \"a\", 1) = -1 EIO (x)\n", run)) << "not injected";
}

struct MatrixParam {
  const Scenario* scenario;
  int error;
};

void PrintTo(const MatrixParam& param, std::ostream* out) {
  *out << param.scenario->name << " " << strerrorname_np(param.error);
}

std::string paramName(const testing::TestParamInfo<MatrixParam>& info) {
  return std::string(info.param.scenario->name) + "_" + strerrorname_np(info.param.error);
}

class KernelFaults : public testing::TestWithParam<MatrixParam> {};

// Enough K values for a kind of call that every pass's calls are met; the
// rest of a kind made more often is a spread.
constexpr size_t mostKs = 40;

TEST_P(KernelFaults, EveryCallRefusedInTurn) {
  const std::string strace = straceProgram();
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-deps.sh --tests)";
  if (const std::string refusal = straceRefusal(strace); !refusal.empty()) GTEST_SKIP() << refusal;

  const Scenario& scenario = *GetParam().scenario;
  const int error = GetParam().error;
  Sandbox sandbox(scenario, strace);
  const Outcome clean = sandbox.run({}, "");
  const std::string censusTrace = (sandbox.work() / "census.trace").string();
  const Outcome traced = sandbox.run({"-e", "trace=all"}, censusTrace);
  ASSERT_EQ(traced.process.exitStatus, clean.process.exitStatus);
  ASSERT_EQ(traced.tree, clean.tree) << "a traced run differs from one without strace";
  const std::map<std::string, std::vector<int>> calls =
      callsOfMain(readFile(censusTrace), programsOwn);
  ASSERT_NE(calls.count("fcntl"), 0u) << "the census found no call of main";

  int runs = 0;
  int reported = 0;
  const std::string trace = (sandbox.work() / "fault.trace").string();
  for (const auto& [name, ks] : calls) {
    if (error == EINTR && neverInterrupted.count(name) != 0) continue;
    if (error == ENOSPC && takeSpace.count(name) == 0) continue;
    for (const int k : spread(ks, mostKs)) {
      const FaultCase fault{name, error, k};
      const std::string inject = "inject=" + name + ":error=" + strerrorname_np(error) +
                                 ":when=" + std::to_string(fault.k);
      fs::path directory;
      const Outcome faulted = sandbox.run({"-e", "trace=" + name, "-e", inject}, trace, &directory);
      const std::optional<InjectedCall> call = injectedCall(readFile(trace), directory);
      fs::remove_all(directory);
      ++runs;
      const std::vector<std::string> problems =
          judge(scenario.program, sandbox.files(), clean, faulted, fault, call);
      if (problems.empty()) continue;
      std::string account = describe(fault) + (call ? " (" + call->text + ")" : "") + ":";
      for (const std::string& problem : problems) account += "\n    " + problem;
      if (++reported <= 12) {
        ADD_FAILURE() << account << "\n  status " << faulted.process.exitStatus << ", stderr:\n"
                      << faulted.process.stderrBytes;
      }
    }
  }
  EXPECT_EQ(reported, 0) << "runs that went wrong (the first 12 shown)";
  EXPECT_GT(runs, 0);
  std::cout << runs << " runs under a fault\n";
}

std::vector<MatrixParam> matrix() {
  std::vector<MatrixParam> params;
  for (const Scenario& scenario : scenarios) {
    for (const int error : {EIO, EINTR, ENOSPC}) params.push_back({&scenario, error});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Matrix, KernelFaults, testing::ValuesIn(matrix()), paramName);

// At a terminal a build makes requests of its own on the terminal: the open
// of /dev/tty, its size, its mode, the polls and reads of the keyboard, the
// writes of the screen. Refused, none of them may end the run or change a
// file; EINTR is asked again; the mode is the one before, unless the very
// request that gives it back was refused, and then the run says so.
class KernelFaultsAtATerminal : public testing::TestWithParam<int> {};

bool onTheTerminal(const std::string&, const std::string& line) {
  return line.find("</dev/pts/") != std::string::npos || line.find("/dev/tty") != std::string::npos;
}

TEST_P(KernelFaultsAtATerminal, EveryTerminalRequestRefusedInTurn) {
  const std::string strace = straceProgram();
  ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-deps.sh --tests)";
  if (const std::string refusal = straceRefusal(strace); !refusal.empty()) GTEST_SKIP() << refusal;
  const int error = GetParam();
  Sandbox sandbox(scenarios[0], strace);
  const std::string trace = (sandbox.work() / "terminal.trace").string();
  const auto [clean, cleanTree] = sandbox.runAtTerminal({"-e", "trace=all"}, trace);
  ASSERT_TRUE(clean.exited && clean.exitStatus == 0) << clean.output;
  const std::map<std::string, std::vector<int>> calls = callsOfMain(readFile(trace), onTheTerminal);
  ASSERT_NE(calls.count("ioctl"), 0u) << "no request on the terminal was seen";
  const char* const notRestored = "the terminal's mode could not be restored";

  int runs = 0;
  int reported = 0;
  for (const auto& [name, ks] : calls) {
    if (error == EINTR && neverInterrupted.count(name) != 0) continue;
    for (const int k : spread(ks, 16)) {
      const std::string inject =
          "inject=" + name + ":error=" + strerrorname_np(error) + ":when=" + std::to_string(k);
      const auto [faulted, tree] =
          sandbox.runAtTerminal({"-e", "trace=" + name, "-e", inject}, trace);
      const std::optional<InjectedCall> call = injectedCall(readFile(trace), sandbox.work());
      ++runs;
      std::vector<std::string> problems;
      if (!faulted.exited || faulted.exitStatus != 0)
        problems.push_back("the run did not complete");
      if (tree != cleanTree) problems.push_back("the files differ");
      const bool restoreRefused = error != EINTR && call && call->name == "ioctl" &&
                                  call->text.find("TCSETS") != std::string::npos &&
                                  faulted.output.find(notRestored) != std::string::npos;
      const std::string mode = modeDifference(faulted.before, faulted.after);
      if (!restoreRefused && !mode.empty()) problems.push_back("the mode was left: " + mode);
      if (!restoreRefused && faulted.output.find(notRestored) != std::string::npos) {
        problems.push_back("says the mode was not restored");
      }
      if (problems.empty()) continue;
      std::string account =
          describe({name, error, k}) + (call ? " (" + call->text + ")" : "") + ":";
      for (const std::string& problem : problems) account += "\n    " + problem;
      if (++reported <= 12) ADD_FAILURE() << account << "\n  output:\n" << faulted.output;
    }
  }
  EXPECT_EQ(reported, 0) << "runs that went wrong (the first 12 shown)";
  EXPECT_GT(runs, 0);
  std::cout << runs << " runs at a terminal under a fault\n";
}

INSTANTIATE_TEST_SUITE_P(Matrix, KernelFaultsAtATerminal, testing::Values(EIO, EINTR),
                         [](const auto& info) { return std::string(strerrorname_np(info.param)); });

}  // namespace

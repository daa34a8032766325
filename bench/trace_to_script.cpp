// trace_to_script SCRIPT [--list LIST] < TRACE
//
// Turns the trace of one cmdbuild run, the output of
//     strace -f -y -X raw -x -s 65536 -e trace=%file,%desc
// into the script of requests that bench/replay issues
// (bench/replay_script.h): every request the run made on its own files, in
// order, with its arguments, the bytes it wrote and the result it gave.
//
// The run's files are the ones it names by a relative path or by a path in
// its current directory (the library, the cleaned copies, COMMAND.DAT), the
// devices under /dev, and the standard descriptors. What the loader and the
// C library read for themselves (shared objects, the loader's cache, locale
// data) is left out: the replay program has a loader and a C library of its
// own. The C library's locale look-up becomes one step of the script, at the
// place where the run first touched locale data. A call the script cannot
// express on a file of the run (mmap, ioctl, dup, ...) stops the conversion,
// so that no request is silently dropped.
//
// With --list, also writes the requests as text, one a line, descriptors as
// the run numbered them and written data as its length and a hash: the
// lists of two traces are equal when the two runs made the same requests.
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bench/replay_script.h"
#include "bench/strace_line.h"

namespace {

using bench::TraceArg;
using bench::TraceCall;
using bench::TraceError;

constexpr int64_t emptyPathFlag = 0x1000;  // AT_EMPTY_PATH

uint64_t fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  return hash;
}

std::string printable(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      text += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text + "\"";
}

// The script file and, when asked for, its text listing.
class ScriptWriter {
 public:
  ScriptWriter(const char* scriptPath, const char* listPath)
      : script_(scriptPath, std::ios::binary | std::ios::trunc) {
    if (!script_) throw TraceError(std::string("cannot write ") + scriptPath);
    if (listPath != nullptr) {
      list_.open(listPath, std::ios::trunc);
      if (!list_) throw TraceError(std::string("cannot write ") + listPath);
    }
    const ReplayHeader placeholder{};
    script_.write(reinterpret_cast<const char*>(&placeholder), sizeof placeholder);
  }

  void add(const TraceCall& call, ReplayOp op, int32_t fd, int64_t a, int64_t b,
           std::string_view path = {}, std::string_view data = {}) {
    if (path.size() >= UINT16_MAX) throw TraceError("a path too long for the script");
    if (a < 0 || a > UINT32_MAX) throw TraceError("an argument the script cannot hold");
    if (call.result < INT32_MIN || call.result > INT32_MAX)
      throw TraceError("a result the script cannot hold");
    ReplayRequest request{};
    request.op = static_cast<uint16_t>(op);
    request.pathBytes = namesPath(op) ? static_cast<uint16_t>(path.size() + 1) : 0;
    request.fd = fd;
    request.result = static_cast<int32_t>(call.result);
    request.a = static_cast<uint32_t>(a);
    request.b = b;
    if (replayDataBytes(&request) != data.size())
      throw TraceError("written data of another length");
    script_.write(reinterpret_cast<const char*>(&request), sizeof request);
    if (request.pathBytes > 0) writePadded(std::string(path) + '\0');
    writePadded(data);
    ++requests_;
    if (op == REPLAY_READ || op == REPLAY_PREAD || op == REPLAY_GETDENTS64)
      bufferBytes_ = std::max(bufferBytes_, static_cast<uint64_t>(a));
    if (list_.is_open()) list(call.name, request, path, data);
  }

  void addLocale() {
    ReplayRequest request{};
    request.op = REPLAY_LOCALE;
    script_.write(reinterpret_cast<const char*>(&request), sizeof request);
    ++requests_;
    if (list_.is_open()) list_ << "locale\n";
  }

  void finish(int exitStatus) {
    ReplayHeader header{};
    std::memcpy(header.magic, REPLAY_MAGIC, REPLAY_MAGIC_BYTES);
    header.requests = requests_;
    header.bufferBytes = bufferBytes_;
    header.exitStatus = exitStatus;
    script_.seekp(0);
    script_.write(reinterpret_cast<const char*>(&header), sizeof header);
    script_.flush();
    if (list_.is_open()) list_ << "exit " << exitStatus << '\n';
    if (!script_ || (list_.is_open() && !list_.flush()))
      throw TraceError("cannot write the script");
  }

  uint64_t requests() const { return requests_; }

 private:
  static bool namesPath(ReplayOp op) {
    return op == REPLAY_OPENAT || op == REPLAY_FSTATAT || op == REPLAY_UNLINK ||
           op == REPLAY_UNLINKAT;
  }

  void list(std::string_view name, const ReplayRequest& request, std::string_view path,
            std::string_view data) {
    list_ << name << ' ' << request.fd;
    if (request.pathBytes > 0) list_ << ' ' << printable(path);
    if (!data.empty())
      list_ << " <" << data.size() << " bytes " << std::hex << fnv1a(data) << std::dec << '>';
    list_ << ' ' << request.a << ' ' << request.b << " = " << request.result << '\n';
  }

  void writePadded(std::string_view bytes) {
    script_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    static constexpr char zeros[REPLAY_ALIGN] = {};
    script_.write(zeros, static_cast<std::streamsize>(replayPadded(bytes.size()) - bytes.size()));
  }

  std::ofstream script_;
  std::ofstream list_;
  uint64_t requests_ = 0;
  uint64_t bufferBytes_ = 0;
};

// Decides which calls are the run's own requests and writes those.
class Converter {
 public:
  explicit Converter(ScriptWriter& writer) : writer_(writer) {}

  void take(const TraceCall& call) {
    noteCurrentDirectory(call);
    if (takePathCall(call) || takeDescriptorCall(call)) return;
    refuseOnRunFile(call);
  }

 private:
  // The -y annotation of AT_FDCWD names the current directory.
  void noteCurrentDirectory(const TraceCall& call) {
    if (!cwd_.empty()) return;
    for (const TraceArg& arg : call.args) {
      if (arg.text.starts_with("-100<")) cwd_ = arg.annotation;
    }
  }

  bool isRunPath(std::string_view path) const {
    if (!path.starts_with('/')) return true;
    if (path.starts_with("/dev/")) return true;
    return !cwd_.empty() && path.starts_with(cwd_) &&
           (path.size() == cwd_.size() || path[cwd_.size()] == '/');
  }

  static bool isLocaleData(std::string_view path) {
    return path.find("/locale") != std::string_view::npos ||
           path.find("/gconv/") != std::string_view::npos;
  }

  // The directory a path is looked up from: REPLAY_CWD, a descriptor of the
  // run's, or -1 for one of the C library's.
  int32_t directory(const TraceArg& arg) const {
    const int64_t fd = arg.number();
    if (fd == REPLAY_CWD) return REPLAY_CWD;
    return open_.contains(fd) ? static_cast<int32_t>(fd) : -1;
  }

  bool pathIsRuns(const TraceArg& dir, const TraceArg& path) const {
    if (path.bytes.starts_with('/')) return isRunPath(path.bytes);
    return directory(dir) != -1;
  }

  bool takePathCall(const TraceCall& call) {
    const auto& args = call.args;
    if (call.name == "openat" && args.size() >= 3) {
      if (!pathIsRuns(args[0], args[1])) {
        if (isLocaleData(args[1].bytes) && !localeTaken_) {
          writer_.addLocale();
          localeTaken_ = true;
        }
        return true;
      }
      const int64_t mode = args.size() > 3 ? args[3].number() : 0;
      writer_.add(call, REPLAY_OPENAT, directory(args[0]), args[2].number(), mode, args[1].bytes);
      if (call.result >= 0) {
        if (call.result >= REPLAY_MAX_FDS) throw TraceError("a descriptor past the replay's table");
        open_.insert(call.result);
      }
      return true;
    }
    if (call.name == "newfstatat" && args.size() == 4) {
      const int64_t flags = args[3].number();
      const bool byDescriptor = args[1].bytes.empty() && (flags & emptyPathFlag) != 0;
      if (byDescriptor ? directory(args[0]) == -1 : !pathIsRuns(args[0], args[1])) return true;
      writer_.add(call, REPLAY_FSTATAT, directory(args[0]), flags, 0, args[1].bytes);
      return true;
    }
    if (call.name == "unlink" && args.size() == 1) {
      if (isRunPath(args[0].bytes))
        writer_.add(call, REPLAY_UNLINK, REPLAY_CWD, 0, 0, args[0].bytes);
      return true;
    }
    if (call.name == "unlinkat" && args.size() == 3) {
      if (pathIsRuns(args[0], args[1]))
        writer_.add(call, REPLAY_UNLINKAT, directory(args[0]), args[2].number(), 0, args[1].bytes);
      return true;
    }
    return false;
  }

  static std::string_view writtenData(const TraceArg& data, int64_t count) {
    if (data.truncated || static_cast<int64_t>(data.bytes.size()) != count)
      throw TraceError("written data cut short in the trace: raise strace's -s");
    return data.bytes;
  }

  bool takeDescriptorCall(const TraceCall& call) {
    const auto& args = call.args;
    struct Shape {
      std::string_view name;
      ReplayOp op;
      size_t args;
    };
    static constexpr Shape shapes[] = {
        {"read", REPLAY_READ, 3},    {"pread64", REPLAY_PREAD, 4},
        {"write", REPLAY_WRITE, 3},  {"pwrite64", REPLAY_PWRITE, 4},
        {"lseek", REPLAY_LSEEK, 3},  {"ftruncate", REPLAY_FTRUNCATE, 2},
        {"fcntl", REPLAY_FCNTL, 2},  {"flock", REPLAY_FLOCK, 2},
        {"fsync", REPLAY_FSYNC, 1},  {"fdatasync", REPLAY_FDATASYNC, 1},
        {"close", REPLAY_CLOSE, 1},  {"getdents64", REPLAY_GETDENTS64, 3},
        {"ioctl", REPLAY_TCGETS, 2},
    };
    const Shape* shape = nullptr;
    for (const Shape& known : shapes) {
      if (known.name == call.name) shape = &known;
    }
    if (shape == nullptr || args.size() < shape->args) return false;
    const int64_t fd = args[0].number();
    if (!open_.contains(fd)) return true;
    const auto number = [&](size_t i) { return i < args.size() ? args[i].number() : 0; };
    const auto runFd = static_cast<int32_t>(fd);
    switch (shape->op) {
      case REPLAY_READ:
      case REPLAY_GETDENTS64:
        writer_.add(call, shape->op, runFd, number(2), 0);
        break;
      case REPLAY_PREAD:
        writer_.add(call, shape->op, runFd, number(2), number(3));
        break;
      case REPLAY_WRITE:
      case REPLAY_PWRITE:
        writer_.add(call, shape->op, runFd, number(2), number(3), {},
                    writtenData(args[1], number(2)));
        break;
      case REPLAY_FCNTL:
        if (args.size() > 2 && !args[2].text.empty() && args[2].text[0] == '{')
          throw TraceError("fcntl with a structure cannot be replayed");
        writer_.add(call, shape->op, runFd, number(1), number(2));
        break;
      case REPLAY_CLOSE:
        writer_.add(call, shape->op, runFd, 0, 0);
        open_.erase(fd);
        break;
      case REPLAY_TCGETS:
        // isatty's question is the only terminal request a script can hold.
        if (number(1) != TCGETS) throw TraceError("an ioctl other than TCGETS cannot be replayed");
        writer_.add(call, shape->op, runFd, 0, 0);
        break;
      case REPLAY_LSEEK:
        writer_.add(call, shape->op, runFd, number(2), number(1));
        break;
      case REPLAY_FTRUNCATE:
        writer_.add(call, shape->op, runFd, 0, number(1));
        break;
      default:  // flock's operation, or nothing
        writer_.add(call, shape->op, runFd, number(1), 0);
        break;
    }
    return true;
  }

  // Any other call on a descriptor or a path of the run is a request the
  // script would lose.
  void refuseOnRunFile(const TraceCall& call) const {
    if (call.name == "execve") return;
    for (const TraceArg& arg : call.args) {
      const bool runDescriptor = !arg.annotation.empty() && !arg.quoted &&
                                 arg.number() != REPLAY_CWD && open_.contains(arg.number());
      const bool runPath = arg.quoted && !arg.bytes.empty() && !arg.bytes.starts_with('/');
      if (runDescriptor || runPath)
        throw TraceError(call.name + " on a file of the run: the replay cannot issue it");
    }
  }

  ScriptWriter& writer_;
  std::string cwd_;
  std::set<int64_t> open_{0, 1, 2};  // the run's descriptors, as the trace numbers them
  bool localeTaken_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--list")) {
    std::cerr << "usage: trace_to_script SCRIPT [--list LIST] < TRACE\n";
    return 2;
  }
  long lineNumber = 0;
  try {
    ScriptWriter writer(argv[1], argc == 4 ? argv[3] : nullptr);
    Converter converter(writer);
    std::optional<int> exitStatus;
    std::ios::sync_with_stdio(false);
    for (std::string line; std::getline(std::cin, line);) {
      ++lineNumber;
      const bench::TraceLine parsed = bench::parseTraceLine(line);
      if (parsed.call) converter.take(*parsed.call);
      if (parsed.exitStatus) exitStatus = parsed.exitStatus;
    }
    lineNumber = 0;
    if (!exitStatus) throw TraceError("the trace does not show the run's end");
    writer.finish(*exitStatus);
    std::cerr << "trace_to_script: " << writer.requests() << " requests, exit status "
              << *exitStatus << '\n';
  } catch (const TraceError& error) {
    std::cerr << "trace_to_script: ";
    if (lineNumber > 0) std::cerr << "line " << lineNumber << ": ";
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}

// Runs a program as a separate process without a controlling terminal (its
// own session), in a given directory, and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitStatus = -1;  // the status when it exited, -1 otherwise
  int termSignal = 0;   // the signal that ended it, 0 otherwise
  std::string stdoutBytes;
  std::string stderrBytes;
};

// In a forked child: executes the program with the arguments; status 127
// when it cannot be executed.
[[noreturn]] void executeProgram(const std::string& program,
                                 const std::vector<std::string>& arguments);

ProcessResult runHeadless(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory);

// The same in two steps, so that several programs can run at once: start
// returns while the program runs, finish waits for it and collects its output.
class HeadlessProcess {
 public:
  HeadlessProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& directory);
  ~HeadlessProcess();  // waits for a program not finished
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;
  ProcessResult finish();

 private:
  std::FILE* outFile_ = nullptr;
  std::FILE* errFile_ = nullptr;
  pid_t child_ = -1;
};

// The built cmdbuild, run headless in the directory without arguments.
ProcessResult runCmdbuild(const std::filesystem::path& directory,
                          const std::vector<std::string>& arguments = {});

}  // namespace testing_support

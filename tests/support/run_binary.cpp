/*
 * Forks a child with its standard streams redirected, executes a program in it, and later reaps it
 * and reads back what it wrote. The HeadlessProcess constructor creates the two output files and
 * forks; finish waits for the child first and reads the files only then. child_ carries the state
 * between them: positive while a child has still to be reaped, -1 afterwards.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

namespace {

// A read error other than EINTR ends the loop as end of file does, so the caller gets the bytes
// read up to then.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// The child writes to temporary files, so no pipe can fill up and stall it.
void collect(int outFd, int errFd, ProcessResult& result) {
  result.stdoutBytes = drain(outFd);
  result.stderrBytes = drain(errFd);
}

}  // namespace

void executeProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The array borrows the strings' own buffers, and the const_cast is there only because execv
  // takes non-const pointers; execv does not modify them.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

HeadlessProcess::HeadlessProcess(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& directory)
    : outFile_(std::tmpfile()), errFile_(std::tmpfile()) {
  if (outFile_ == nullptr || errFile_ == nullptr) throw std::runtime_error("tmpfile failed");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::setsid();  // no controlling terminal: /dev/tty cannot be opened
    const int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    ::dup2(::fileno(outFile_), 1);
    ::dup2(::fileno(errFile_), 2);
    // 126 keeps a bad directory apart from the 127 of a failed exec. _exit, unlike exit, runs no
    // handlers and flushes no stdio buffers inherited from the parent.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    executeProgram(program, arguments);
  }
}

HeadlessProcess::~HeadlessProcess() {
  if (child_ > 0) finish();
  if (outFile_ != nullptr) std::fclose(outFile_);
  if (errFile_ != nullptr) std::fclose(errFile_);
}

ProcessResult HeadlessProcess::finish() {
  if (child_ <= 0) throw std::logic_error("the program was finished already");
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared as soon as the child is reaped, so the destructor does not wait for it a second time.
  child_ = -1;
  ProcessResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  // At most one of the two applies: exit code 3 gives exitStatus 3 and termSignal 0, while death
  // by SIGKILL gives -1 and 9.
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  ::lseek(::fileno(outFile_), 0, SEEK_SET);
  ::lseek(::fileno(errFile_), 0, SEEK_SET);
  // The child's descriptors share their file offset with these, so its writes left the offset at
  // the end of the output; without the rewind drain would find nothing.
  collect(::fileno(outFile_), ::fileno(errFile_), result);
  return result;
}

ProcessResult runHeadless(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory) {
  return HeadlessProcess(program, arguments, directory).finish();
}

ProcessResult runCmdbuild(const std::filesystem::path& directory,
                          const std::vector<std::string>& arguments) {
  return runHeadless(CMDBUILD_BINARY, arguments, directory);
}

}  // namespace testing_support

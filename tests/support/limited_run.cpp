/*
 * Forks a child that redirects its standard streams, changes directory, lowers its limits and
 * executes the program, while the parent collects both output pipes and then the exit status or
 * signal. ScopedResourceLimit instead changes the calling process and puts the old limit back on
 * destruction.
 */
#include "support/limited_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

namespace {

// Runs in the forked child and leaves through _exit on failure, so that exit handlers and output
// buffers copied from the parent are not run or flushed twice.
[[noreturn]] void startChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory,
                             const std::vector<ResourceLimit>& limits, int outFd, int errFd) {
  ::setsid();  // no controlling terminal: /dev/tty cannot be opened
  const int nullFd = ::open("/dev/null", O_RDONLY);
  ::dup2(nullFd, 0);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  ::close_range(3, ~0u, 0);
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  // Limits come after the redirections, so a low descriptor limit cannot refuse the opening of
  // /dev/null.
  for (const ResourceLimit& limit : limits) {
    rlimit value{};
    ::getrlimit(limit.resource, &value);
    value.rlim_cur = limit.soft;
    if (::setrlimit(limit.resource, &value) != 0) ::_exit(125);
  }
  executeProgram(program, arguments);
}

// Reads both pipes until the child has closed them.
void drainBoth(int outFd, int errFd, ProcessResult& result) {
  pollfd fds[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[] = {&result.stdoutBytes, &result.stderrBytes};
  int open = 2;
  while (open > 0) {
    // Waiting on both pipes at once keeps the child from blocking on a full one while the parent
    // reads the other.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so a finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProcessResult runHeadlessWithLimits(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::filesystem::path& directory,
                                    const std::vector<ResourceLimit>& limits) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) startChild(program, arguments, directory, limits, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult result;
  // The parent's write ends must be closed by now, or the reads would never reach end of file.
  drainBoth(out[0], err[0], result);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

ScopedResourceLimit::ScopedResourceLimit(const ResourceLimit& limit) : resource_(limit.resource) {
  if (::getrlimit(resource_, &previous_) != 0) throw std::runtime_error("getrlimit failed");
  rlimit lowered = previous_;
  lowered.rlim_cur = limit.soft;
  if (::setrlimit(resource_, &lowered) != 0) throw std::runtime_error("setrlimit failed");
}

// Raising the soft limit again needs no privilege because the hard limit was left unchanged.
ScopedResourceLimit::~ScopedResourceLimit() { ::setrlimit(resource_, &previous_); }

}  // namespace testing_support

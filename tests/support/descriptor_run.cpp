/*
 * Forks a child that arranges its own descriptors 0 to 2 and then executes the program, while the
 * parent waits and reads back what was captured. Output and error go to temporary files rather
 * than pipes, so the child cannot block on a full pipe while the parent is waiting. A setup step
 * that ends the child early shows up as exit status 126.
 */
#include "support/descriptor_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr int firstSpareDescriptor = 10;

// The descriptor that becomes standard descriptor `fd` in the child, kept
// above the standard ones until they are put in place; -1 for a closed one.
int sourceDescriptor(const StandardDescriptor& wanted, int fd, FILE* capture) {
  using Kind = StandardDescriptor::Kind;
  if (wanted.kind == Kind::closed) return -1;
  int source;
  if (wanted.kind == Kind::path) {
    source = ::open(wanted.path.c_str(), fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  } else if (fd == STDIN_FILENO) {
    source = ::open("/dev/null", O_RDONLY);
  } else {
    // The duplicate shares its file offset with the parent's stream, which is why contentOf
    // rewinds before reading.
    source = ::dup(::fileno(capture));
  }
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which must not run
  // or be flushed twice.
  if (source < 0) ::_exit(126);
  // Gives the lowest free number from 10 up, so placing one standard descriptor cannot overwrite
  // the source of another.
  return ::fcntl(source, F_DUPFD, firstSpareDescriptor);
}

[[noreturn]] void startChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory,
                             const StandardDescriptors& descriptors, FILE* out, FILE* err) {
  ::setsid();  // no controlling terminal: /dev/tty cannot be opened
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  FILE* captures[] = {nullptr, out, err};
  int sources[3];
  for (int fd = 0; fd < 3; ++fd) {
    sources[fd] = sourceDescriptor(descriptors[static_cast<size_t>(fd)], fd, captures[fd]);
  }
  // Starts only once all three sources exist, since opening a file after closing 0, 1 or 2 could
  // land on that number.
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] < 0) {
      ::close(fd);
    } else if (::dup2(sources[fd], fd) < 0) {
      ::_exit(126);
    }
  }
  ::close_range(3, ~0u, 0);
  executeProgram(program, arguments);
}

std::string contentOf(FILE* file) {
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  return bytes;
}

}  // namespace

ProcessResult runWithDescriptors(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& directory,
                                 const StandardDescriptors& descriptors) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) startChild(program, arguments, directory, descriptors, out, err);
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child has been collected.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.stdoutBytes = contentOf(out);
  result.stderrBytes = contentOf(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace testing_support

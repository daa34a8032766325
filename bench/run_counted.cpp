// run_counted OUTFILE PROGRAM [ARGS...]
//
// Runs PROGRAM as a child and, once it has ended but before it is reaped,
// reads its I/O counters from /proc/PID/io: the read-type and write-type
// system calls it made (syscr, syscw) and the bytes they moved (rchar,
// wchar). Costs the child nothing, unlike tracing every call. Writes them
// to OUTFILE as "key value" lines, with the exit status, the wall time from
// the fork to the child's end, the child's user and system CPU time and its
// peak resident memory (wall, user, system in seconds, to the microsecond;
// maxrss_kib), and exits with the child's status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

namespace {

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: run_counted OUTFILE PROGRAM [ARGS...]\n";
    return 2;
  }
  const double started = monotonicSeconds();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("run_counted: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("run_counted: exec");
    ::_exit(127);
  }

  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      std::perror("run_counted: waitid");
      return 2;
    }
  }
  const double wall = monotonicSeconds() - started;
  std::ostringstream counters;
  counters << std::ifstream("/proc/" + std::to_string(child) + "/io").rdbuf();

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_counted: wait4");
      return 2;
    }
  }
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  if (counters.str().empty()) std::cerr << "run_counted: no /proc/" << child << "/io\n";
  std::ofstream out(argv[1]);
  std::istringstream lines(counters.str());
  for (std::string key, number; lines >> key >> number;) {
    if (!key.empty() && key.back() == ':') key.pop_back();
    out << key << ' ' << number << '\n';
  }
  out << "exit_status " << exitStatus << '\n'
      << std::fixed << std::setprecision(6) << "wall " << wall << '\n'
      << "user " << seconds(usage.ru_utime) << '\n'
      << "system " << seconds(usage.ru_stime) << '\n'
      << "maxrss_kib " << usage.ru_maxrss << '\n';
  return exitStatus;
}

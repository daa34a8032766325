// run_counted OUTFILE PROGRAM [ARGS...]
//
// Runs PROGRAM as a child and, once it has ended but before it is reaped,
// reads its I/O counters from /proc/PID/io: the read-type and write-type
// system calls it made (syscr, syscw) and the bytes they moved (rchar,
// wchar). Costs the child nothing, unlike tracing every call. Writes them
// to OUTFILE as "key value" lines, with the exit status, and exits with the
// child's status.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: run_counted OUTFILE PROGRAM [ARGS...]\n";
    return 2;
  }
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
  std::ostringstream counters;
  counters << std::ifstream("/proc/" + std::to_string(child) + "/io").rdbuf();

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("run_counted: waitpid");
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
  out << "exit_status " << exitStatus << '\n';
  return exitStatus;
}

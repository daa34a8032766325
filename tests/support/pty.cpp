#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<size_t>(count);
  }
}

// Appends what can be read now; false once the fd has no more to give.
bool readAvailable(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      into.append(buffer, static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    return false;  // end of file, or EIO once the terminal's last user is gone
  }
}

// The environment of a person at a terminal that takes escape sequences
// and colours, whatever the tests' own environment is, then the asked
// settings.
void setEnvironment(const std::vector<std::string>& environment) {
  setenv("TERM", "xterm", 1);
  unsetenv("NO_COLOR");
  for (const std::string& setting : environment) {
    if (setting.find('=') == std::string::npos) {
      unsetenv(setting.c_str());
    } else {
      putenv(strdup(setting.c_str()));
    }
  }
}

// In a child before exec: a clean slate of signals, no core files, the
// asked directory and environment.
void prepareChild(const std::string& workingDirectory,
                  const std::vector<std::string>& environment) {
  for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
  setEnvironment(environment);
}

[[noreturn]] void execute(const std::string& binary, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Messages of the stand-in shell to the harness.
constexpr char programStarted = 'P';  // followed by the pid
constexpr char programStopped = 'S';
constexpr char programContinued = 'C';
constexpr char programEnded = 'X';  // followed by the wait status

void report(int fd, char what, int value = 0) {
  char message[1 + sizeof(int)];
  message[0] = what;
  std::memcpy(message + 1, &value, sizeof value);
  [[maybe_unused]] ssize_t n = write(fd, message, sizeof message);
}

// The session leader of every run, standing in for a job-control shell:
// starts the program in a process group of its own, in the terminal's
// foreground unless the run is a background one, and tells the harness on
// `reports` the program's pid, each stop and continue, and how it ended.
// (A program that led its own session would be an orphaned process group,
// which SIGTSTP does not stop.)
[[noreturn]] void actAsShell(const PtyOptions& options, int reports) {
  std::signal(SIGTTOU, SIG_IGN);  // for tcsetpgrp from outside the foreground
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    if (!options.background) tcsetpgrp(STDIN_FILENO, getpid());
    std::signal(SIGTTOU, SIG_DFL);
    execute(options.binary, options.arguments);
  }
  setpgid(program, program);
  if (!options.background) tcsetpgrp(STDIN_FILENO, program);
  report(reports, programStarted, program);
  for (;;) {
    int status;
    if (waitpid(program, &status, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (WIFSTOPPED(status)) {
      report(reports, programStopped);
    } else if (WIFCONTINUED(status)) {
      report(reports, programContinued);
    } else {
      report(reports, programEnded, status);
      _exit(0);
    }
  }
}

termios modeOf(int master) {
  termios mode{};
  tcgetattr(master, &mode);
  return mode;
}

void noteStatus(int status, bool& exited, int& exitStatus, int& terminatingSignal) {
  if (WIFEXITED(status)) {
    exited = true;
    exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    terminatingSignal = WTERMSIG(status);
  }
}

class PtyRun {
 public:
  explicit PtyRun(const PtyOptions& options) : options_(options) {}

  PtyResult run() {
    int go[2], reports[2];
    if (pipe2(go, O_CLOEXEC) != 0 || pipe2(reports, O_CLOEXEC) != 0) return result_;
    winsize size{options_.rows, options_.columns, 0, 0};
    shell_ = forkpty(&master_, nullptr, nullptr, &size);
    if (shell_ < 0) return result_;
    if (shell_ == 0) startShell(go[0], reports[1]);
    close(go[0]);
    close(reports[1]);
    reports_ = reports[0];
    fcntl(reports_, F_SETFL, O_NONBLOCK);
    setUpTerminal();
    writeAll(master_, options_.typedAhead);
    awaitEcho();
    writeAll(go[1], "g");
    close(go[1]);
    watch();
    result_.after = modeOf(master_);
    close(reports_);
    close(master_);
    int status;
    while (waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
    }
    return result_;
  }

 private:
  [[noreturn]] void startShell(int go, int reports) {
    char byte;
    while (read(go, &byte, 1) < 0 && errno == EINTR) {
    }
    prepareChild(options_.workingDirectory, options_.environment);
    if (!options_.standardOutputFile.empty()) {
      const int file =
          open(options_.standardOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
      close(file);
    }
    actAsShell(options_, reports);
  }

  void setUpTerminal() {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (options_.stopBackgroundOutput) {
      termios mode = modeOf(master_);
      mode.c_lflag |= TOSTOP;
      tcsetattr(master_, TCSANOW, &mode);
    }
    result_.before = modeOf(master_);
  }

  bool stepReady(const PtyStep& step) {
    if (program_ < 0) return false;
    if (!step.waitForOutput.empty() &&
        result_.output.find(step.waitForOutput) == std::string::npos) {
      return false;
    }
    if (step.waitForStop && !stopped_) return false;
    if (!stepStarted_) {
      stepStarted_ = true;
      stepStart_ = Clock::now();
    }
    return millisecondsSince(stepStart_) >= step.delayMilliseconds;
  }

  void takeSteps() {
    while (result_.stepsDone < options_.steps.size() &&
           stepReady(options_.steps[result_.stepsDone])) {
      const PtyStep& step = options_.steps[result_.stepsDone];
      // The mode is read before acting: a signal may make the program change
      // it at any moment after.
      result_.stepModes.push_back(modeOf(master_));
      writeAll(master_, step.type);
      if (step.signal != 0) kill(program_, step.signal);
      ++result_.stepsDone;
      stepStarted_ = false;
    }
  }

  // Takes in the shell's messages; true once the program has ended.
  bool readReports() {
    char buffer[256];
    ssize_t count;
    while ((count = read(reports_, buffer, sizeof buffer)) > 0) {
      pendingReports_.append(buffer, static_cast<size_t>(count));
    }
    constexpr size_t messageSize = 1 + sizeof(int);
    bool ended = false;
    while (pendingReports_.size() >= messageSize) {
      int value;
      std::memcpy(&value, pendingReports_.data() + 1, sizeof value);
      switch (pendingReports_[0]) {
        case programStarted:
          program_ = value;
          break;
        case programStopped:
          stopped_ = true;
          break;
        case programContinued:
          stopped_ = false;
          break;
        case programEnded:
          noteStatus(value, result_.exited, result_.exitStatus, result_.terminatingSignal);
          ended = true;
          break;
      }
      pendingReports_.erase(0, messageSize);
    }
    // The shell gone without a word: its pipe is at its end.
    return ended || (count == 0 && pendingReports_.empty() && program_ < 0);
  }

  // The terminal echoes typed-ahead bytes when the kernel takes them in, in
  // its own time: under load that can fall among the program's first rows.
  // Waiting for the echo (a byte or more for each byte typed) before the
  // program starts puts it first, where a person who typed ahead sees it.
  void awaitEcho() {
    if (options_.typedAhead.empty() || (modeOf(master_).c_lflag & ECHO) == 0) return;
    const Clock::time_point start = Clock::now();
    while (result_.output.size() < options_.typedAhead.size() && millisecondsSince(start) < 2000) {
      pollfd request{master_, POLLIN, 0};
      poll(&request, 1, 5);
      readAvailable(master_, result_.output);
    }
  }

  // Reads the output and takes the steps until the program has ended and
  // the terminal has given all its bytes.
  void watch() {
    const Clock::time_point start = Clock::now();
    Clock::time_point endedAt;
    bool ended = false;
    bool killed = false;
    for (;;) {
      pollfd request{master_, POLLIN, 0};
      poll(&request, 1, 5);
      const bool more = readAvailable(master_, result_.output);
      if (ended) {
        // The terminal reports EIO once the last process using it is gone
        // and its bytes are all read.
        if (!more || millisecondsSince(endedAt) > 2000) return;
        continue;
      }
      takeSteps();
      if (readReports()) {
        ended = true;
        endedAt = Clock::now();
        continue;
      }
      if (stopped_ && options_.background && !killed) {
        result_.stoppedInBackground = true;
        killed = true;
        kill(program_, SIGKILL);
      }
      if (!killed && millisecondsSince(start) > options_.timeoutMilliseconds) {
        result_.timedOut = true;
        killed = true;
        kill(program_ > 0 ? program_ : shell_, SIGKILL);
      }
    }
  }

  const PtyOptions& options_;
  PtyResult result_;
  int master_ = -1;
  int reports_ = -1;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  std::string pendingReports_;
  bool stopped_ = false;
  bool stepStarted_ = false;
  Clock::time_point stepStart_;
};

}  // namespace

PtyResult runInPty(const PtyOptions& options) { return PtyRun(options).run(); }

std::string modeDifference(const termios& expected, const termios& actual) {
  std::string text;
  auto compare = [&text](const char* field, unsigned long want, unsigned long got) {
    if (want == got) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s: expected %#lx, is %#lx\n", field, want, got);
    text += line;
  };
  compare("c_iflag", expected.c_iflag, actual.c_iflag);
  compare("c_oflag", expected.c_oflag, actual.c_oflag);
  compare("c_cflag", expected.c_cflag, actual.c_cflag);
  compare("c_lflag", expected.c_lflag, actual.c_lflag);
  compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
  compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
  for (int i = 0; i < NCCS; ++i) {
    const std::string name = "c_cc[" + std::to_string(i) + "]";
    compare(name.c_str(), expected.c_cc[i], actual.c_cc[i]);
  }
  return text;
}

}  // namespace testing_support

#include "host/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "host/retry_interrupted.h"
#include "host/write_all.h"

namespace host {

namespace {

// Everything the signal handlers reach, in one place: they cannot be given
// an object. The plain fields are written before the flags that make the
// handlers use them.
struct SignalState {
  int terminalFd = -1;
  termios savedMode{};
  termios runMode{};
  int coloursFd = -1;
  volatile std::sig_atomic_t holdingTerminal = 0;  // from takeTerminal to releaseTerminal
  volatile std::sig_atomic_t modeSet = 0;          // the run's mode is in force now
  volatile std::sig_atomic_t coloursSet = 0;       // the run has set the screen's colours
  volatile std::sig_atomic_t coloursShown = 0;     // and the terminal shows them now
  volatile std::sig_atomic_t breakRequest = 0;     // set by SIGINT at any moment
};

SignalState signalState;

constexpr char resetColours[] = "\x1b[0m";
constexpr char runColours[] = "\x1b[0;37;40m";

// The signals whose default action ends the process and that come from
// outside it: kill, a timer, a resource limit (SIGXCPU). The real-time
// signals, which end it as well, are added where these are used.
constexpr int outsideEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGXCPU, SIGALRM, SIGVTALRM,
                                        SIGPROF, SIGUSR1, SIGUSR2, SIGIO,   SIGPWR,  SIGSTKFLT};

// The signals of a fault in the process itself. They are never blocked: a
// fault whose signal is blocked ends the process at once, without a handler.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};

// Everything below up to the handlers is async-signal-safe.

bool inForeground(int fd) {
  const pid_t group = retryInterrupted([fd] { return tcgetpgrp(fd); });
  return group != -1 && group == getpgrp();
}

// 0 when the mode is set, the errno of the refusal otherwise.
int setMode(const termios& mode) {
  return retryInterrupted([&] { return tcsetattr(signalState.terminalFd, TCSANOW, &mode); }) == 0
             ? 0
             : errno;
}

void applyRunMode() {
  if (setMode(signalState.runMode) == 0) signalState.modeSet = 1;
}

// 0 when the saved mode is in force again (or the run's mode was not set).
int giveBackMode() {
  if (!signalState.modeSet) return 0;
  signalState.modeSet = 0;
  return setMode(signalState.savedMode);
}

void resetColoursNow() {
  if (!signalState.coloursShown) return;
  signalState.coloursShown = 0;
  writeAll(signalState.coloursFd, resetColours, sizeof resetColours - 1);
}

// After a stop: the run's colours again, and its mode when the process is
// still in the terminal's foreground.
void resumeRun() {
  if (signalState.holdingTerminal && !signalState.modeSet && inForeground(signalState.terminalFd))
    applyRunMode();
  if (signalState.coloursSet && !signalState.coloursShown) {
    signalState.coloursShown = 1;
    writeAll(signalState.coloursFd, runColours, sizeof runColours - 1);
  }
}

void onInterrupt(int) { signalState.breakRequest = 1; }

// Installed with SA_RESETHAND and SA_NODEFER: the raise ends the process as
// the signal's default action does.
void onEndingSignal(int signal) {
  resetColoursNow();
  giveBackMode();
  raise(signal);
}

void catchSignal(int signal, void (*handler)(int), int flags);

// Sets the signal's default action and raises it; the action is taken at
// once, or when this unblocks it (inside its own handler).
void raiseByDefault(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  sigprocmask(SIG_UNBLOCK, &raised, nullptr);
}

void onStop(int) {
  const int savedErrno = errno;
  resetColoursNow();
  giveBackMode();
  // Stop as SIGTSTP does by default. The raised signal stays pending while
  // the handler blocks it; unblocking stops the process, and SIGCONT
  // continues it here.
  raiseByDefault(SIGTSTP);
  catchSignal(SIGTSTP, onStop, SA_RESTART);
  // In an orphaned process group the stop does not happen, and no SIGCONT
  // follows: take the terminal back here as well.
  resumeRun();
  errno = savedErrno;
}

void onContinue(int) {
  const int savedErrno = errno;
  resumeRun();
  errno = savedErrno;
}

// The signals whose handlers touch the mode and that may be blocked.
sigset_t modeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : outsideEndingSignals) sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  sigaddset(&signals, SIGTSTP);
  sigaddset(&signals, SIGCONT);
  return signals;
}

void catchSignal(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // No handler that touches the mode runs inside another one, except
  // SIGCONT, which must reach a process stopped inside onStop.
  action.sa_mask = modeSignals();
  sigdelset(&action.sa_mask, signal);
  if (signal == SIGTSTP) sigdelset(&action.sa_mask, SIGCONT);
  sigaction(signal, &action, nullptr);
}

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void catchUnlessIgnored(int signal, void (*handler)(int), int flags) {
  if (!ignoredAtStart(signal)) catchSignal(signal, handler, flags);
}

void catchEndingSignal(int signal) {
  catchUnlessIgnored(signal, onEndingSignal, SA_RESETHAND | SA_NODEFER);
}

void ignoreSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

termios runModeFrom(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_lflag |= NOFLSH;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Keeps the mode handlers out while the main line changes their state.
class ModeSignalsBlocked {
 public:
  ModeSignalsBlocked() {
    const sigset_t blocked = modeSignals();
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~ModeSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  ModeSignalsBlocked(const ModeSignalsBlocked&) = delete;
  ModeSignalsBlocked& operator=(const ModeSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void installRunSignals() {
  catchUnlessIgnored(SIGINT, onInterrupt, SA_RESTART);
  for (int signal : {SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU}) ignoreSignal(signal);
  for (int signal : outsideEndingSignals) catchEndingSignal(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchEndingSignal(signal);
  for (int signal : faultSignals) catchEndingSignal(signal);
  catchUnlessIgnored(SIGTSTP, onStop, SA_RESTART);
  catchSignal(SIGCONT, onContinue, SA_RESTART);
}

bool takeTerminal(int fd) {
  ModeSignalsBlocked blocked;
  termios mode;
  if (!inForeground(fd) || retryInterrupted([&] { return tcgetattr(fd, &mode); }) != 0) {
    return false;
  }
  signalState.terminalFd = fd;
  signalState.savedMode = mode;
  signalState.runMode = runModeFrom(mode);
  applyRunMode();
  signalState.holdingTerminal = signalState.modeSet;
  return signalState.modeSet != 0;
}

bool terminalModeSet() { return signalState.modeSet != 0; }

bool breakRequested() { return signalState.breakRequest != 0; }

void clearBreakRequest() { signalState.breakRequest = 0; }

void requestBreak() { signalState.breakRequest = 1; }

void endByInterrupt() { raiseByDefault(SIGINT); }

void noteColoursSet(int fd) {
  signalState.coloursFd = fd;
  signalState.coloursSet = 1;
  signalState.coloursShown = 1;
}

int releaseTerminal() {
  ModeSignalsBlocked blocked;
  signalState.holdingTerminal = 0;
  signalState.coloursSet = 0;
  signalState.coloursShown = 0;
  return giveBackMode();
}

}  // namespace host

// The terminal's mode during a run, and the signals that must give it back.
//
// The run's mode (non-canonical, no echo, IXON off, NOFLSH on, ISIG kept,
// VMIN 0, VTIME 0) is set only while the process is in the terminal's
// foreground group. Every way out restores the saved mode: releaseTerminal
// at the end of the run, and the handler of every signal whose default
// action ends the process and that can be caught (SIGTERM, SIGHUP, SIGQUIT,
// SIGXCPU, the timer, user, profiling, I/O, power and real-time signals, and
// the fault signals SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS,
// SIGTRAP): it restores the mode and the colours with async-signal-safe
// calls only, then ends the process as the signal's default action does.
// SIGTSTP restores the mode before the process stops; SIGCONT sets the
// run's mode again when the process is still in the foreground.
#pragma once

namespace host {

// Installs the run's signal handling: SIGINT requests a break;
// SIGPIPE, SIGXFSZ, SIGTTIN and SIGTTOU are ignored (screen output never
// ends or stops the run); the mode is given back on SIGTSTP and on every
// signal that ends the process. A signal that was ignored when the process
// started (nohup, a background job of a script) stays ignored.
void installRunSignals();

// Saves the mode of the terminal `fd` and sets the run's mode, with
// TCSANOW so that keys typed ahead stay queued. Does nothing and returns
// false when the process is not in the terminal's foreground group.
bool takeTerminal(int fd);

// True while the run's mode is set: not after releaseTerminal, not while
// the process is stopped or continues in the background.
bool terminalModeSet();

// Records that the screen's colours are set, so that a signal that stops or
// ends the process resets them, and SIGCONT sets them again.
void noteColoursSet(int fd);

// The break request: set by SIGINT (the break key) at any moment, tested
// and cleared by the run at its check points.
bool breakRequested();
void clearBreakRequest();
// What SIGINT does, for a caller that stands in for the key.
void requestBreak();

// Ends the process by SIGINT, as the signal's default action does: after
// an honoured break request and the run's clean-up, so that a calling shell
// stops its loop or script too. Returns only if the signal is somehow not
// delivered.
void endByInterrupt();

// Restores the saved mode for good; from now on no signal touches the mode
// or the colours (the screen resets the colours itself as it leaves).
// 0 when the saved mode is in force, or the errno of the refused request.
int releaseTerminal();

}  // namespace host

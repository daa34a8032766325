// Runs a program the way a user runs it at a terminal: inside a pseudo-
// terminal of a given size, with keys typed ahead or at given moments and
// signals sent to it; collects every byte the terminal receives, how the
// program ended, and the terminal's mode before, during and after.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace testing_support {

// One moment of a run: first wait for its condition, then act.
struct PtyStep {
  std::string waitForOutput;  // until the output so far holds this text
  bool waitForStop = false;   // until the program is stopped
  int delayMilliseconds = 0;  // then this long
  std::string type;           // then type these bytes
  int signal = 0;             // then send this signal to the program
};

struct PtyOptions {
  std::string binary;
  std::vector<std::string> arguments;
  std::string workingDirectory;  // empty: the current one
  unsigned short rows = 25;
  unsigned short columns = 80;
  // The current environment with TERM=xterm and without NO_COLOR, then
  // these: "NAME=value" sets NAME, a bare "NAME" removes it.
  std::vector<std::string> environment;
  std::string typedAhead;  // typed before the program starts
  std::vector<PtyStep> steps;
  std::string standardOutputFile;  // when set, standard output goes there
  // The program runs in a process group of its own, as a job-control shell
  // starts it: the terminal's foreground group, or with background set not
  // (as "program &"). A background program that is stopped is killed.
  bool background = false;
  bool stopBackgroundOutput = false;  // the terminal's TOSTOP
  int timeoutMilliseconds = 60000;    // then the program is killed
};

struct PtyResult {
  std::string output;  // every byte the terminal received from the program
  bool exited = false;
  int exitStatus = -1;
  int terminatingSignal = 0;
  bool timedOut = false;
  bool stoppedInBackground = false;  // a background program was stopped (then killed)
  size_t stepsDone = 0;
  termios before{};                // the mode the program started with
  std::vector<termios> stepModes;  // the mode at each step, once its wait is over, before it acts
  termios after{};                 // the mode after the program ended
};

PtyResult runInPty(const PtyOptions& options);

// The fields in which two terminal modes differ, as text; empty when they
// are the same.
std::string modeDifference(const termios& expected, const termios& actual);

}  // namespace testing_support

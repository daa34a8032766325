// pty_run SCREEN_FILE PROGRAM [ARGS...]
//
// Runs PROGRAM in the current directory as a person at a terminal runs it:
// inside a pseudo-terminal of 25 rows and 80 columns (TERM=xterm, a UTF-8
// locale), as the terminal's foreground job, with nothing typed. Every byte
// the terminal receives is read as it comes and written to SCREEN_FILE
// once the program has ended. Exits with the program's status, 128 + N when
// signal N ended it, 125 when it ran for more than an hour.
#include <cstdio>
#include <string>
#include <vector>

#include "support/pty.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty_run SCREEN_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  testing_support::PtyOptions options;
  options.binary = argv[2];
  options.arguments.assign(argv + 3, argv + argc);
  options.environment = {"LC_ALL=C.UTF-8"};
  options.timeoutMilliseconds = 3600 * 1000;
  const testing_support::PtyResult result = testing_support::runInPty(options);

  std::FILE* screen = std::fopen(argv[1], "wb");
  if (screen == nullptr ||
      std::fwrite(result.output.data(), 1, result.output.size(), screen) != result.output.size() ||
      std::fclose(screen) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (result.timedOut) return 125;
  if (result.terminatingSignal != 0) return 128 + result.terminatingSignal;
  return result.exitStatus;
}

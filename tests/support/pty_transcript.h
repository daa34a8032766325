// Reading what a run showed at the terminal.
#pragma once

#include <string>
#include <string_view>

#include "support/failure_account.h"
#include "support/pty.h"

namespace testing_support {

inline constexpr std::string_view clearSequence = "\x1b[0;37;40m\x1b[2J\x1b[H";
inline constexpr std::string_view resetSequence = "\x1b[0m";

inline std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What the program showed after it cleared the screen, each line end as
// "\n". The tool writes CR LF, which the terminal's ONLCR turns into CR CR LF.
inline std::string transcriptOf(const PtyResult& run) {
  const size_t clear = run.output.find(clearSequence);
  if (clear == std::string::npos) return "<no clear>" + run.output;
  return replaceAll(run.output.substr(clear + clearSequence.size()), "\r\r\n", "\n");
}

// The transcript as the terminal shows it, without the colour reset at the
// end and without the account of a failure after it. Only the line end that
// ends a row left unfinished may follow the reset; anything else there gives
// "<bad ending>" and the output.
inline std::string shownTranscript(const PtyResult& run) {
  std::string text = withoutAccount(transcriptOf(run));
  const size_t reset = text.rfind(resetSequence);
  if (reset == std::string::npos) return "<no reset>" + run.output;
  const bool insideRow = reset > 0 && text[reset - 1] != '\n';
  if (text.substr(reset + resetSequence.size()) != (insideRow ? "\n" : "")) {
    return "<bad ending>" + run.output;
  }
  return text.erase(reset, resetSequence.size());
}

// How the program ended: "status N", or "signal NAME" ("signal INT") when a
// signal ended it, which a shell shows as 128 plus the signal's number.
inline std::string endOf(const PtyResult& run) {
  if (run.exited) return "status " + std::to_string(run.exitStatus);
  if (run.terminatingSignal == 0) return "not ended";
  return std::string("signal ") + sigabbrev_np(run.terminatingSignal);
}

inline std::string describe(const PtyResult& run) {
  return "status " + std::to_string(run.exitStatus) + ", signal " +
         std::to_string(run.terminatingSignal) + (run.timedOut ? ", timed out" : "") +
         ", steps done " + std::to_string(run.stepsDone) + ", output:\n" + run.output;
}

}  // namespace testing_support

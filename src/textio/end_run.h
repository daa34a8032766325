// The end of a run: every way a run ends (the summary, Esc, an honoured
// break request, a failure's message) goes through endRun.
#pragma once

namespace textio {

// A check point: when a break request is pending, clears it, discards the
// waiting keys and ends the run with endedByBreak. Otherwise nothing.
void honourBreak();

// Closes every open file and leaves the screen and the terminal as they
// should be left: the end of a run that has done its work, which then
// returns its status.
void finishRun();
// The same from anywhere in the run, ending it with the given status
// (throws RunEnded).
[[noreturn]] void endRun(int status);

}  // namespace textio

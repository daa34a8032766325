// The failure codes the tool raises, and the one table of what each means.
//
// A RunError carries one of these; the failure message shows its number,
// which is also the exit status of the run it stopped. --help and the
// manual page list the table; the line after a failed build takes a text
// from it when the tool found the failure itself (where the system refused
// a request, that line gives the system's own reason instead).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

enum FailureCode : uint8_t {
  codeArgumentOutOfRange = 5,  // a string operation given a count, position or byte out of range
  codeNoMemory = 7,
  codeTableFull = 9,  // sources, command names, or one list of a command
  codeTooManyStrings = 14,
  codeTooLong = 15,     // a line, a field or a string longer than 32,750 bytes
  codeUnexpected = 51,  // a condition the system reported that fits no other code
  codeNotOpen = 52,     // no file open under the number
  codeFileNotFound = 53,
  codeWrongDirection = 54,  // the file is open for the other direction
  codeAlreadyOpen = 55,     // the file number is in use
  codeDeviceFailure = 57,
  codeDiskFull = 61,     // also a write the system took short
  codePastEnd = 62,      // reading past the end of the text
  codeBadFileName = 64,  // also two sources whose names differ only in case
  codeTooManyFiles = 67,
  codeDeviceUnavailable = 68,
  codeWriteProtected = 70,  // also a file busy or locked by another program
  codeDriveNotReady = 71,
  codeMediumError = 72,
  codeNotSameDevice = 74,
  codeAccessRefused = 75,
  codePathNotFound = 76,
};

struct FailureCodeText {
  FailureCode code;
  // What the code means, as --help and the manual page list it: small
  // letters, no full stop, one line (the help wraps it).
  std::string_view meaning;
  // The failure line's text when the tool found the failure itself; empty
  // for a code that only a refusal of the system gives.
  std::string_view found;
};

// Every code, in increasing order.
std::span<const FailureCodeText> failureCodeTable();

// The failure line's text for a failure the tool found itself: the code's
// `found` text, or "the run stopped" when it has none.
std::string_view foundText(FailureCode code);

}  // namespace base

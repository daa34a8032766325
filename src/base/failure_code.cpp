/*
 * Keeps the wording for the failure codes in one constant table and answers lookups from it. One
 * function hands out the whole table for listing, the other searches it for the text of a single
 * code, with a general phrase to fall back on.
 */
#include "base/failure_code.h"

namespace base {

namespace {

// Nothing sorts or checks the rows, so a new code must be put in its numeric place by hand. The
// limits are written out in the texts: a change to maxStringLength, for one, means changing 32,750
// here as well.
constexpr FailureCodeText table[] = {
    {codeArgumentOutOfRange, "argument out of range for a string operation",
     "argument out of range for a string operation"},
    {codeNoMemory, "no memory left", "no memory left"},
    {codeTableFull,
     "a table is full: more than 1,024 sources, 4,096 command names, or 16 entries in one "
     "command's parameter or needs list",
     "a table is full"},
    {codeTooManyStrings, "too many strings at once", "too many strings at once"},
    {codeTooLong, "a text longer than 32,750 bytes (a line, a field or a command's assembly text)",
     "a text longer than 32,750 bytes"},
    {codeUnexpected, "an unexpected condition reported by the system", {}},
    {codeNotOpen, "no file is open under the number", "no file is open under the number"},
    {codeFileNotFound, "file not found", {}},
    {codeWrongDirection, "the file is open in the other direction",
     "the file is open in the other direction"},
    {codeAlreadyOpen, "the file number is already open", "the file number is already open"},
    {codeDeviceFailure, "device failure (I/O error)", {}},
    {codeDiskFull, "disk full, or a file size limit reached",
     "the system took fewer bytes than were written (disk full?)"},
    {codePastEnd, "reading past the end of the text (a definition cut short)",
     "the text ends inside a definition"},
    {codeBadFileName, "bad file name, or two sources whose names differ only in case",
     "a bad file name"},
    {codeTooManyFiles, "too many open files", {}},
    {codeDeviceUnavailable, "device unavailable", {}},
    {codeWriteProtected, "medium write-protected, or the file is busy", {}},
    {codeDriveNotReady, "drive not ready", {}},
    {codeMediumError, "medium error", {}},
    {codeNotSameDevice, "not the same device", {}},
    {codeAccessRefused,
     "access to the path or file refused (also: a cleaned copy that is a link or not a regular "
     "file)",
     {}},
    {codePathNotFound, "path not found", {}},
};

}  // namespace

// The span points at the constant table itself, so it stays valid for the whole run.
std::span<const FailureCodeText> failureCodeTable() { return table; }

std::string_view foundText(FailureCode code) {
  for (const FailureCodeText& entry : table) {
    // A row with an empty text is passed over, and the search ends in the fallback:
    // codeFileNotFound gives "the run stopped", as would a value with no row.
    if (entry.code == code && !entry.found.empty()) return entry.found;
  }
  return "the run stopped";
}

}  // namespace base

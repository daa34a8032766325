// The library checker, `cmdbuild --check`: reads the library exactly as a
// build does, through the same reader and passes, but writes nothing and
// changes nothing (no cleaned copy, no COMMAND.DAT) and shows no transcript.
// Each finding is one line on standard error, sorted by source and position,
// then a summary line; a library with no finding gives no output at all.
#pragma once

namespace builder {

inline constexpr int checkSound = 0;
inline constexpr int checkFound = 1;  // an error, or with `strict` any warning

// Runs the check in the active run, whose file system keeps what the passes
// write in memory (host::ShadowFileSystem), and returns the exit status.
int runCheck(bool strict);

}  // namespace builder

/*
 * Turns the fixes a check collected into new source text, and either shows it as a unified diff or
 * puts it in place of the sources. Both ways pass a source's bytes in order through FixedText,
 * which applies the edits and the line ends, and close it with finish. For the diff, the old and
 * new lines go on to HunkWriter. For the replacement, LibraryFix takes the directory's lock,
 * writes each new text to a temporary file, checks the library with those texts, and only then
 * renames them over the sources. It repeats this for a few rounds, and a last check gives the exit
 * status.
 */
#include "builder/check_fix.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/exit_status.h"
#include "base/message_text.h"
#include "base/text_bytes.h"
#include "builder/driver.h"
#include "host/system_failure.h"
#include "host/tty_screen.h"

namespace builder {

namespace {

using base::bytes::carriageReturn;
using base::bytes::lineFeed;

constexpr size_t blockBytes = 256 * 1024;
// The most bytes of a replaced text kept for the line that tells of the fix; longer ones are cut
// there.
constexpr size_t replacedShown = 64;
constexpr size_t contextLines = 3;
// Bounds the rounds of check and replacement in LibraryFix::run, so that fixes which keep giving
// rise to others still come to an end.
constexpr int fixRounds = 4;

// A source read a block at a time from its start; the errno of a refused
// open or read, 0 while all is well.
class SourceBytes {
 public:
  // A refused open leaves file_ empty and its errno in error_; next() then gives nothing and the
  // destructor has nothing to close.
  SourceBytes(host::FileSystem& files, const std::string& path) : files_(files) {
    const host::IoResult opened = files.openRead(path, host::LinkPolicy::follow);
    error_ = opened.error;
    if (error_ == 0) file_ = static_cast<host::FileHandle>(opened.value);
    bytes_.resize(blockBytes);
  }
  ~SourceBytes() {
    if (file_) files_.close(*file_);
  }
  SourceBytes(const SourceBytes&) = delete;
  SourceBytes& operator=(const SourceBytes&) = delete;

  // The next block; empty at the end of the file or after a refusal.
  std::string_view next() {
    // A refusal stays: after it each call gives an empty block, just as at the end of the file.
    // The caller has to ask error() to tell the two apart.
    if (!file_ || error_ != 0) return {};
    const host::IoResult read = files_.readAt(*file_, offset_, bytes_.data(), bytes_.size());
    if (read.error != 0) {
      error_ = read.error;
      return {};
    }
    // Moves on by what was really read, so a short read loses nothing. The view returned points
    // into bytes_ and holds only until the next call.
    offset_ += static_cast<uint64_t>(read.value);
    return {reinterpret_cast<const char*>(bytes_.data()), static_cast<size_t>(read.value)};
  }
  int error() const { return error_; }

 private:
  host::FileSystem& files_;
  std::optional<host::FileHandle> file_;
  std::vector<uint8_t> bytes_;
  uint64_t offset_ = 0;
  int error_ = 0;
};

// The source's lines as diff and patch count them: each up to and with its
// LF; the last one may have none.
class SourceLines {
 public:
  SourceLines(host::FileSystem& files, const std::string& path) : bytes_(files, path) {}
  // Gives one line per call, joined over block borders. With the blocks "ab\ncd" and "ef\n", the
  // first call gives "ab\n" and leaves at_ at 3; the second takes "cd" from held_, reads on and
  // gives "cdef\n".
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      const size_t end = held_.find('\n', at_);
      if (end != std::string::npos) {
        line.assign(held_, at_, end + 1 - at_);
        at_ = end + 1;
        return true;
      }
      line.append(held_, at_, std::string::npos);
      held_.clear();
      at_ = 0;
      const std::string_view block = bytes_.next();
      // A last line without an LF is still given, and the call after it returns false. A refused
      // read ends the lines the same way, so error() must be looked at once they are done.
      if (block.empty()) return !line.empty();
      held_.assign(block);
      // The part of a line from blocks before stays in `line`.
      const size_t lineEnd = held_.find('\n');
      if (lineEnd == std::string::npos) {
        line += held_;
        held_.clear();
        continue;
      }
      line.append(held_, 0, lineEnd + 1);
      at_ = lineEnd + 1;
      return true;
    }
  }
  int error() const { return bytes_.error(); }

 private:
  SourceBytes bytes_;
  std::string held_;
  size_t at_ = 0;
};

// A line of the diff: its mark, then its bytes; at a terminal each byte as
// its glyph and control bytes (the line end too) escaped.
std::string diffLine(char mark, std::string_view line, bool atTerminal, host::GlyphSet glyphs) {
  std::string shown(1, mark);
  const bool ended = !line.empty() && line.back() == '\n';
  if (!atTerminal) {
    shown += line;
  } else {
    // The LF is taken off before the escaping and put back after it, or it would be shown as
    // "\x0a" and the diff's lines would run together. A CR before it stays in and shows as "\x0d".
    const std::string_view text = ended ? line.substr(0, line.size() - 1) : line;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      if (byte < 0x20 || byte == 0x7F) {
        shown += base::escapedForMessage(text.substr(i, 1));
      } else if (byte < 0x80) {
        shown += static_cast<char>(byte);
      } else {
        shown += host::glyphText(byte, glyphs);
      }
    }
    if (ended) shown += '\n';
  }
  // The mark by which diff and patch know that the line above it has no LF in the file.
  if (!ended) shown += "\n\\ No newline at end of file\n";
  return shown;
}

// The diff's hunks, built as the old lines and their new bytes arrive: a
// run of changed lines with the unchanged ones around it, three lines of
// context, hunks closer than twice that joined.
class HunkWriter {
 public:
  HunkWriter(bool atTerminal, host::GlyphSet glyphs,
             const std::function<void(std::string_view)>& write)
      : atTerminal_(atTerminal), glyphs_(glyphs), write_(write) {}

  // An unchanged line ends the change before it, but waits in pending_: whether it is context or
  // lies between two hunks depends on how far off the next change is.
  void unchanged(const std::string& line) {
    closeChange();
    pending_.push_back(line);
    // A seventh unchanged line in a row ends the hunk: closeHunk takes the first three as its
    // trailing context, drops one and keeps the last three for the next hunk. Up to six are left
    // to join two changes in one hunk.
    if (open_ && pending_.size() > 2 * contextLines) {
      closeHunk();
    } else if (!open_ && pending_.size() > contextLines) {
      // Outside a hunk only the last three lines can become leading context. The numbers move with
      // each line dropped, as they are those of the first pending line.
      pending_.erase(pending_.begin());
      ++oldNumber_, ++newNumber_;
    }
  }

  void changed(const std::string& line, const std::string& fixed) {
    if (!open_) {
      open_ = true;
      // Taken before flushContext moves the numbers on, so that the hunk's header starts at its
      // first context line and not at the change.
      oldStart_ = oldNumber_, newStart_ = newNumber_;
      oldCount_ = newCount_ = 0;
      text_.clear();
    }
    flushContext(pending_.size());
    // An empty old line stands for a pure insertion, as into an empty file: it gives no "-" line
    // and is not counted.
    if (!line.empty()) removed_.push_back(line);
    added_ += fixed;
  }

  // A change whose new bytes do not end its last line joins the next line.
  bool joinsNext() const { return !removed_.empty() && !added_.empty() && added_.back() != '\n'; }

  // The last change and its hunk are still held in memory here; without this call they would never
  // reach write_.
  void finish() {
    closeChange();
    if (open_) closeHunk();
  }

 private:
  void flushContext(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      text_ += diffLine(' ', pending_[i], atTerminal_, glyphs_);
      ++oldCount_, ++newCount_, ++oldNumber_, ++newNumber_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // Writes the old lines of a run of changes before its new ones, as a unified diff has them. The
  // new bytes are split afresh, since an edit may have added or removed line ends.
  void closeChange() {
    if (removed_.empty() && added_.empty()) return;
    for (const std::string& line : removed_) {
      text_ += diffLine('-', line, atTerminal_, glyphs_);
      ++oldCount_, ++oldNumber_;
    }
    for (size_t at = 0; at < added_.size();) {
      // For the last piece without an LF, find gives npos and the minimum falls back to the last
      // byte. "a\nb" is cut at 2 and then at 3, giving "a\n" and "b".
      const size_t end = std::min(added_.find('\n', at), added_.size() - 1) + 1;
      text_ += diffLine('+', std::string_view(added_).substr(at, end - at), atTerminal_, glyphs_);
      ++newCount_, ++newNumber_;
      at = end;
    }
    removed_.clear();
    added_.clear();
  }

  void closeHunk() {
    flushContext(std::min(contextLines, pending_.size()));
    const auto range = [](size_t start, size_t count) {
      // A side without lines names the line before it, as the unified format asks: text put into
      // an empty file has the header "@@ -0,0 +1,1 @@" when it is one line.
      return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
    };
    write_("@@ -" + range(oldStart_, oldCount_) + " +" + range(newStart_, newCount_) + " @@\n" +
           text_);
    text_.clear();
    open_ = false;
    // What stays pending may lead the next hunk.
    while (pending_.size() > contextLines) {
      pending_.erase(pending_.begin());
      ++oldNumber_, ++newNumber_;
    }
  }

  const bool atTerminal_;
  const host::GlyphSet glyphs_;
  // Held by reference: the function given to the constructor must outlive the writer.
  const std::function<void(std::string_view)>& write_;
  std::vector<std::string> pending_;  // unchanged lines not yet in a hunk
  std::vector<std::string> removed_;  // the old lines of the change at hand
  std::string added_;                 // and its new bytes
  std::string text_;                  // the open hunk's lines
  bool open_ = false;
  size_t oldNumber_ = 1, newNumber_ = 1;  // of the first pending line
  size_t oldStart_ = 0, newStart_ = 0, oldCount_ = 0, newCount_ = 0;
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Beside the source in LIB, under a name the scan never lists.
std::string temporaryPath(const std::string& path) {
  // "LIB/A.TXT" becomes "LIB/.A.TXT.fix". Being in the same directory also lets putInPlace rename
  // it over the source, as a rename does not cross file systems.
  return directoryOf(path) + "/." + lastComponent(path) + ".fix";
}

// The library with some sources read from their fixed text: the check of
// what the fixes make, before any source is replaced.
class FixedLibrary final : public host::FileSystem {
 public:
  // Keeps a reference to the map from source to temporary file, so the map must stay alive as long
  // as this object is used.
  FixedLibrary(host::FileSystem& real, const std::map<std::string, std::string>& fixed)
      : real_(real), fixed_(fixed) {}
  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<host::DirectoryEntry>& entries) override {
    return real_.listDirectory(directory, withTypes, entries);
  }
  host::IoResult lockDirectory(const std::string& directory) override {
    return real_.lockDirectory(directory);
  }
  int probe(const std::string& path) override { return real_.probe(path); }
  host::IoResult openRead(const std::string& path, host::LinkPolicy links) override {
    const auto found = fixed_.find(path);
    // The only call that is turned aside: a source with a fixed text is opened from its temporary
    // file, while the check goes on knowing it by its own path. Reads then follow from the handle.
    return real_.openRead(found == fixed_.end() ? path : found->second, links);
  }
  host::IoResult openWrite(const std::string& path, bool create, host::LinkPolicy links,
                           uint32_t permissions) override {
    return real_.openWrite(path, create, links, permissions);
  }
  host::IoResult permissions(host::FileHandle file) override { return real_.permissions(file); }
  host::IoResult size(host::FileHandle file) override { return real_.size(file); }
  host::IoResult readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                        size_t count) override {
    return real_.readAt(file, offset, buffer, count);
  }
  host::IoResult write(host::FileHandle file, const uint8_t* bytes, size_t count) override {
    return real_.write(file, bytes, count);
  }
  int truncate(host::FileHandle file, uint64_t length) override {
    return real_.truncate(file, length);
  }
  int close(host::FileHandle file) override { return real_.close(file); }
  int remove(const std::string& path) override { return real_.remove(path); }

 private:
  host::FileSystem& real_;
  const std::map<std::string, std::string>& fixed_;
};

// The run of --fix: the sources' fixed texts written beside them, checked,
// and put in their place.
class LibraryFix {
 public:
  LibraryFix(const host::Host& host, const CheckOptions& options)
      : host_(host), files_(*host.files), options_(options) {}

  // Each round checks the library, prepares the fixed texts, drops those that leave errors
  // standing and renames the others into place. The lock is held over all the rounds, so that a
  // run which respects it cannot come between the check and the replacement.
  int run() {
    const host::IoResult lock = files_.lockDirectory(".");
    if (lock.error == EAGAIN) {
      say("cmdbuild: not fixed: another run holds the lock on this directory");
      return checkFound;
    }
    // A fix can uncover another (a byte order mark hides the keyword
    // behind it): a few rounds, until one finds nothing more to fix.
    for (int round = 0; round < fixRounds; ++round) {
      LibraryFixes fixes;
      const int checked = runCheckProgram(host_, options_, nullptr, &fixes);
      if (checked == base::exitProgramTooBig) return release(lock, checked);
      prepared_.clear();
      // Its entries point to edits inside the `fixes` of the round before, which are gone by now.
      replaced_.clear();
      for (const SourceFixes& source : fixes) {
        if (source.any() && leftAlone_.count(source.path) == 0) prepare(source);
      }
      leaveAloneWhatStaysWrong(fixes);
      // Either the check found nothing to fix or each source with a fix was refused; another round
      // would change nothing.
      if (prepared_.empty()) break;
      for (const SourceFixes& source : fixes) {
        if (prepared_.count(source.path) != 0) putInPlace(source);
      }
    }
    release(lock, 0);
    // Run without a place to collect fixes, this check reports what is left in the library as it
    // now stands on disk.
    const int status = runCheckProgram(host_, options_);
    // A refused source must show in the exit status even if the last check finds the library
    // sound.
    return refused_ ? std::max(status, checkFound) : status;
  }

 private:
  int release(const host::IoResult& lock, int status) {
    // Only a lock that was obtained has a handle to close.
    if (lock.error == 0) files_.close(static_cast<host::FileHandle>(lock.value));
    return status;
  }

  void say(const std::string& line) {
    if (host_.writeStandardError != nullptr) {
      const std::string text = line + "\n";
      host_.writeStandardError(text.data(), text.size());
    }
  }

  // The path goes into leftAlone_, so later rounds pass the source by and its refusal is told
  // once.
  void refuse(const std::string& path, const std::string& reason) {
    refused_ = true;
    leftAlone_.insert(path);
    say(shown(path) + ": not fixed: " + reason + "; the source is left as it was");
  }

  static std::string systemText(int error) { return host::refusalReason(error); }

  // A path as the caller names it: no run is active between the checks.
  std::string shown(const std::string& path) const {
    return printable(callerPath(path, host_.callerDirectory));
  }

  // The refusals that keep a source as it is: a link, a file the caller
  // may not write; its permission bits otherwise.
  std::optional<uint32_t> mayReplace(const std::string& path) {
    // Opened without following links, since a rename would replace the link itself and leave the
    // file it leads to unfixed.
    const host::IoResult own = files_.openRead(path, host::LinkPolicy::refuse);
    if (own.error == ELOOP) {
      refuse(path, "it is a symbolic link (fix the file it leads to)");
      return std::nullopt;
    }
    if (own.error == host::otherHardLink || own.error == host::notRegularFile) {
      refuse(path, "it " + host::refusalReason(own.error));
      return std::nullopt;
    }
    if (own.error != 0) {
      refuse(path, systemText(own.error));
      return std::nullopt;
    }
    const auto file = static_cast<host::FileHandle>(own.value);
    const host::IoResult bits = files_.permissions(file);
    files_.close(file);
    if (bits.error != 0) {
      refuse(path, systemText(bits.error));
      return std::nullopt;
    }
    // A rename needs the right to write to the directory, not to the file, so a write-protected
    // source would be replaced without this trial. Nothing is created or written by it.
    const host::IoResult writable = files_.openWrite(path, false, host::LinkPolicy::refuse, 0);
    if (writable.error != 0) {
      refuse(path, "it may not be written: " + systemText(writable.error));
      return std::nullopt;
    }
    files_.close(static_cast<host::FileHandle>(writable.value));
    return static_cast<uint32_t>(bits.value);
  }

  // The fixed text in the temporary file, synced, with the source's bits.
  void prepare(const SourceFixes& source) {
    const std::optional<uint32_t> bits = mayReplace(source.path);
    if (!bits) return;
    const std::string temporary = temporaryPath(source.path);
    const host::IoResult opened =
        files_.openWrite(temporary, true, host::LinkPolicy::refuse, *bits);
    if (opened.error != 0) {
      refuse(source.path,
             shown(directoryOf(source.path)) + " may not be written: " + systemText(opened.error));
      return;
    }
    const auto file = static_cast<host::FileHandle>(opened.value);
    const int error = writeFixed(source, file, *bits);
    // The result of the close counts too, as a write may fail only then. When both fail, the error
    // of the writing is the one told.
    const int closed = files_.close(file);
    if (error != 0 || closed != 0) {
      files_.remove(temporary);
      refuse(source.path,
             "its fixed text could not be written: " + systemText(error != 0 ? error : closed));
      return;
    }
    // Entered only once the text is written whole and closed: the check of the fixed library and
    // putInPlace both go by this map.
    prepared_[source.path] = temporary;
  }

  int writeFixed(const SourceFixes& source, host::FileHandle file, uint32_t bits) {
    // A temporary file may be left from a run that was cut short; without this, the end of a
    // longer old text would stay behind the new one.
    if (const int error = files_.truncate(file, 0)) return error;
    SourceBytes bytes(files_, source.path);
    FixedText fixed(source);
    std::string out;
    for (std::string_view block = bytes.next();; block = bytes.next()) {
      out.clear();
      if (block.empty()) {
        // An empty block after a refused read is not the end of the source. Taking it for one
        // would put a shortened text in the source's place.
        if (bytes.error() != 0) return bytes.error();
        fixed.finish(out);
      } else {
        fixed.take(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out);
      }
      if (const int error = writeAll(file, out)) return error;
      if (block.empty()) break;
    }
    replaced_[source.path] = {};
    // Takes the edits really applied, not all those found: one that overlapped another was skipped
    // and must not be told as made.
    for (size_t i = 0; i < fixed.applied().size(); ++i) {
      replaced_[source.path].push_back({fixed.applied()[i], fixed.replaced(i)});
    }
    // The permissions given at creation are narrowed by the process's umask and do not touch a
    // file that was already there, so they are set once more.
    if (const int error = files_.setPermissions(file, bits)) return error;
    // Synced before the rename, so that a crash soon after it does not leave the source's name on
    // a text that never reached the disk.
    return files_.sync(file);
  }

  int writeAll(host::FileHandle file, std::string_view bytes) {
    while (!bytes.empty()) {
      const host::IoResult written =
          files_.write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      if (written.error != 0) return written.error;
      // No error and no progress is taken as a full disk; otherwise the loop would never end.
      if (written.value <= 0) return ENOSPC;
      bytes.remove_prefix(static_cast<size_t>(written.value));
    }
    return 0;
  }

  // A source whose errors its fixes do not all remove is left alone: the
  // library is checked as the fixes would make it.
  void leaveAloneWhatStaysWrong(const LibraryFixes& fixes) {
    // The second check is spared when no prepared source had errors, as only such a source can be
    // dropped below.
    const bool needed = std::any_of(fixes.begin(), fixes.end(), [&](const SourceFixes& source) {
      return source.errors && prepared_.count(source.path) != 0;
    });
    if (!needed) return;
    FixedLibrary library(files_, prepared_);
    host::Host fixedHost = host_;
    // Only the file system differs in this copy of the host, so the check runs as before but reads
    // the fixed texts.
    fixedHost.files = &library;
    LibraryFixes after;
    runCheckProgram(fixedHost, options_, nullptr, &after);
    for (const SourceFixes& source : after) {
      const auto found = prepared_.find(source.path);
      if (!source.errors || found == prepared_.end()) continue;
      const bool hadErrors = std::any_of(fixes.begin(), fixes.end(), [&](const SourceFixes& s) {
        return s.path == source.path && s.errors;
      });
      // Only a source with errors both before and after its fixes is dropped.
      if (!hadErrors) continue;
      // The file is removed first, as erasing the entry also destroys the path in found->second.
      files_.remove(found->second);
      prepared_.erase(found);
      refuse(source.path, "its errors remain after the fixes");
    }
  }

  void putInPlace(const SourceFixes& source) {
    const std::string& temporary = prepared_.at(source.path);
    // The rename puts the whole new text in place in one step. Until it succeeds the source has
    // not been touched, so a failure only has to clear the temporary file away.
    if (const int error = files_.rename(temporary, source.path)) {
      files_.remove(temporary);
      refuse(source.path, "its fixed text could not be put in its place: " + systemText(error));
      return;
    }
    if (source.lineEnds) {
      say(diagnosticLocation(source.lineEndsFinding, host_.callerDirectory) +
          ": fixed: every line end -> CR LF [" + source.lineEndsFinding.name + "]");
    }
    // Told only after the rename, so no line claims a fix that did not reach the source.
    for (const auto& [edit, replaced] : replaced_[source.path]) {
      say(diagnosticLocation(edit->finding, host_.callerDirectory) +
          ": fixed: " + change(replaced, edit->edit.text) + " [" + edit->finding.name + "]");
    }
  }

  static std::string change(const std::string& replaced, const std::string& text) {
    // With nothing replaced the edit is an insertion, with no new text a removal; with both, the
    // old and the new text are shown with an arrow between them.
    if (replaced.empty()) return "inserted " + quoted(text);
    if (text.empty()) return "removed " + quoted(replaced);
    return printable(replaced) + " -> " + printable(text);
  }

  const host::Host& host_;
  host::FileSystem& files_;
  const CheckOptions& options_;
  std::map<std::string, std::string> prepared_;  // source -> its fixed text
  std::map<std::string, std::vector<std::pair<const FixEdit*, std::string>>> replaced_;
  std::set<std::string> leftAlone_;  // refused once: not tried again
  bool refused_ = false;
};

int showDiff(const host::Host& host, const CheckOptions& options, bool atTerminal) {
  LibraryFixes fixes;
  const int checked = runCheckProgram(host, options, nullptr, &fixes);
  if (checked == base::exitProgramTooBig) return checked;
  int writeError = 0;
  // Keeps the first write error and skips the writes after it, so the error told at the end is the
  // one that cut the diff off.
  const std::function<void(std::string_view)> write = [&](std::string_view text) {
    if (writeError == 0 && host.writeOutput != nullptr) {
      writeError = host.writeOutput(text.data(), text.size());
    }
  };
  bool shown = false;
  int readError = 0;
  std::string failedPath;
  for (const SourceFixes& source : fixes) {
    if (!source.any()) continue;
    const std::string path = printable(callerPath(source.path, host.callerDirectory));
    bool headed = false;
    const std::function<void(std::string_view)> hunk = [&](std::string_view text) {
      // The file header waits for the first hunk, so a source whose edits leave its text as it was
      // shows nothing.
      if (!headed) write("--- " + path + "\n+++ " + path + "\n");
      headed = shown = true;
      write(text);
    };
    // A source that cannot be read does not stop the diff of the others; of several, the last is
    // the one named at the end.
    if (const int error = writeSourceDiff(*host.files, source, atTerminal, options.glyphs, hunk)) {
      readError = error;
      failedPath = source.path;
    }
  }
  const auto fail = [&](const std::string& place, const std::string& what, int error) {
    const std::string text = place + ": error: " + what + std::strerror(error) + "\n";
    if (host.writeStandardError != nullptr) host.writeStandardError(text.data(), text.size());
    return checkFound;
  };
  if (writeError != 0) return fail("cmdbuild", "the diff cannot be written: ", writeError);
  if (readError != 0) {
    return fail(printable(callerPath(failedPath, host.callerDirectory)),
                "cannot be read: ", readError);
  }
  // A diff that was shown means there is something to fix, and the exit status says so.
  return shown ? checkFound : checkSound;
}

}  // namespace

FixedText::FixedText(const SourceFixes& fixes) : fixes_(fixes) {
  std::vector<const FixEdit*> sorted;
  for (const FixEdit& edit : fixes.edits) sorted.push_back(&edit);
  // A stable sort keeps edits that begin at the same byte in the order they were found, which is
  // the order their texts are put in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const FixEdit* a, const FixEdit* b) {
    return a->edit.begin < b->edit.begin;
  });
  uint64_t end = 0;
  for (const FixEdit* edit : sorted) {
    // With 10 to 15 taken, an edit from 12 to 13 is dropped, while one beginning at 15 is kept, as
    // the end is exclusive. Two insertions at one place are both kept.
    if (edit->edit.begin < end) continue;  // overlaps one taken before
    applied_.push_back(edit);
    end = edit->edit.end;
  }
  replaced_.resize(applied_.size());
}

// Writes the line end for a CR that take held back. It must come before anything else is put out,
// or the line end would land behind bytes that follow it.
void FixedText::flushReturn(std::string& out) {
  if (!returnHeld_) return;
  out += "\r\n";
  returnHeld_ = false;
}

// Works on a stream: offset_, the held CR and the edit at hand carry over between calls, so the
// source may be cut anywhere but must come in order and without gaps. With line ends fixed,
// "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
void FixedText::take(const uint8_t* bytes, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i, ++offset_) {
    while (next_ < applied_.size() && applied_[next_]->edit.begin == offset_) {
      flushReturn(out);
      out += applied_[next_]->edit.text;
      skipUntil_ = std::max(skipUntil_, applied_[next_]->edit.end);
      ++next_;
    }
    const uint8_t byte = bytes[i];
    if (offset_ < skipUntil_) {
      // next_ has already moved past the edit being skipped, so the edit that covers this byte is
      // the one before it.
      std::string& replaced = replaced_[next_ - 1];
      if (replaced.size() < replacedShown) replaced += static_cast<char>(byte);
      continue;
    }
    if (!fixes_.lineEnds || offset_ >= fixes_.textEnd) {
      flushReturn(out);
      out += static_cast<char>(byte);
    } else if (byte == carriageReturn) {
      flushReturn(out);
      // Whether this CR stands alone is known only from the next byte, which may come in a later
      // call.
      returnHeld_ = true;
    } else if (byte == lineFeed) {
      // An LF after a held CR completes one CR LF; writing the CR on its own as well would double
      // the line end.
      returnHeld_ = false;
      out += "\r\n";
    } else {
      flushReturn(out);
      out += static_cast<char>(byte);
    }
  }
}

// Must follow the last take: it writes out a CR that ended the text and the edits that begin at
// the end of the source, which no byte could set off.
void FixedText::finish(std::string& out) {
  flushReturn(out);
  for (; next_ < applied_.size(); ++next_) {
    if (applied_[next_]->edit.begin >= offset_) out += applied_[next_]->edit.text;
  }
}

int writeSourceDiff(host::FileSystem& files, const SourceFixes& fixes, bool atTerminal,
                    host::GlyphSet glyphs, const std::function<void(std::string_view)>& write) {
  SourceLines lines(files, fixes.path);
  FixedText fixed(fixes);
  HunkWriter hunks(atTerminal, glyphs, write);
  std::string line, next, fixedLine;
  bool more = lines.next(line);
  while (more) {
    // Reads one line ahead to know which is the last, so that what finish adds is compared and
    // shown together with that line.
    more = lines.next(next);
    fixedLine.clear();
    fixed.take(reinterpret_cast<const uint8_t*>(line.data()), line.size(), fixedLine);
    if (!more) fixed.finish(fixedLine);
    // If an edit takes away the LF of "ab\n" and leaves "ab", the next line "c\n" is run on to it.
    // That line must then count as changed even if its own bytes stay the same, giving "abc\n" as
    // the new line.
    if (fixedLine != line || hunks.joinsNext()) {
      hunks.changed(line, fixedLine);
    } else {
      hunks.unchanged(line);
    }
    line.swap(next);
  }
  // Comes before the finishing calls, so a hunk still open is not shown for a source cut short;
  // those closed earlier have already been written.
  if (lines.error() != 0) return lines.error();
  // An empty file gets what is inserted at its start.
  std::string atStart;
  // If there were lines, finish has already run with the last one and this call adds nothing.
  fixed.finish(atStart);
  if (!atStart.empty()) hunks.changed("", atStart);
  hunks.finish();
  return 0;
}

int runFixProgram(const host::Host& host, const CheckOptions& options, FixMode mode) {
  // The diff comes from a single check, so it does not show fixes that would come to light only in
  // a later round of the other mode.
  if (mode == FixMode::diff) return showDiff(host, options, options.outputIsTerminal);
  return LibraryFix(host, options).run();
}

}  // namespace builder

/*
 * Keeps the findings of a source in order of position within bounded memory, and makes the lines
 * in which they are shown. Findings collects them in a vector; a full one is sorted, encoded and
 * appended to the spill file as a batch, and drain merges the batches back, each through its own
 * BatchReader. encode and decode are two halves of one private format and must change together.
 * The functions at the end build a line from a Diagnostic, putting the path behind the directory
 * of -C before escaping it.
 */
#include "builder/diagnostic.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/message_text.h"
#include "base/run_base.h"
#include "host/system_failure.h"
#include "textio/run.h"

namespace builder {

namespace {

// The directory of -C as the active run's host names it; none outside a run.
std::string_view runDirectory() {
  if (base::activeRunBase() == nullptr) return {};
  return textio::run().host.callerDirectory;
}

// A finding as bytes in a spill file: its length, then its fields.
void putNumber(std::string& out, uint64_t value) {
  // The machine's own byte order will do, since the same process reads the bytes back.
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size());
  out += text;
}

void encode(const Diagnostic& d, std::string& out) {
  // The fields are gathered apart because their total length has to stand before them.
  std::string fields;
  // One bit for each flag: an error with a fix that does not stop the build gives 1 + 4 = 5.
  putNumber(fields, (d.error ? 1 : 0) | (d.stopsBuild ? 2 : 0) | (d.fix ? 4 : 0));
  putNumber(fields, static_cast<uint64_t>(d.code));
  putText(fields, d.path);
  putText(fields, d.otherPath);
  // Through 32 bits, so that a negative number is not widened to 64; decode narrows it the same
  // way and gets the same int back.
  putNumber(fields, static_cast<uint32_t>(d.position.line));
  putNumber(fields, static_cast<uint32_t>(d.position.column));
  putText(fields, d.text);
  putText(fields, d.name);
  if (d.fix) {
    putNumber(fields, d.fix->begin);
    putNumber(fields, d.fix->end);
    putText(fields, d.fix->text);
  }
  putNumber(out, fields.size());
  out += fields;
}

// Takes the fields in the order encode wrote them. number() does not test for the end, so the
// bytes must hold a whole finding.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t number() {
    uint64_t value = 0;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string text() {
    const auto length = static_cast<size_t>(number());
    std::string value(bytes_.substr(at_, length));
    at_ += length;
    return value;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

Diagnostic decode(std::string_view bytes) {
  FieldReader in(bytes);
  Diagnostic d;
  const uint64_t flags = in.number();
  d.error = (flags & 1) != 0;
  d.stopsBuild = (flags & 2) != 0;
  d.code = static_cast<base::FailureCode>(in.number());
  d.path = in.text();
  d.otherPath = in.text();
  d.position.line = static_cast<int>(static_cast<uint32_t>(in.number()));
  d.position.column = static_cast<int>(static_cast<uint32_t>(in.number()));
  d.text = in.text();
  d.name = in.text();
  // The three fields of a fix exist only when encode set this bit.
  if ((flags & 4) != 0) {
    SourceEdit fix;
    fix.begin = in.number();
    fix.end = in.number();
    fix.text = in.text();
    d.fix = std::move(fix);
  }
  return d;
}

// Compares positions alone. Findings of one position count as equal, and the stable sorts and the
// merge keep those in the order they were made.
bool before(const Diagnostic& a, const Diagnostic& b) {
  return std::tie(a.position.line, a.position.column) <
         std::tie(b.position.line, b.position.column);
}

// The batches merged in one go: a block of each is read at a time.
constexpr size_t fanIn = 32;
// With `fanIn` this sets the memory of a merge: 32 blocks of 16 KiB are 512 KiB, more only where
// single findings are long.
constexpr size_t batchBlockBytes = 16 * 1024;

// One batch of a spill file as it is merged: its next finding.
class BatchReader {
 public:
  BatchReader(const SpillFile& file, uint64_t offset, uint64_t length)
      : file_(file), next_(offset), end_(offset + length) {}
  // The next finding into `finding`; false at the batch's end.
  bool read(Diagnostic& finding) {
    // Both must hold: the file part is used up, and so is what was read of it ahead of time.
    if (next_ == end_ && at_ == bytes_.size()) return false;
    // Asked for twice, since a block may end inside the length as well as inside the fields.
    need(sizeof(uint64_t));
    uint64_t length = 0;
    std::memcpy(&length, bytes_.data() + at_, sizeof length);
    at_ += sizeof length;
    need(static_cast<size_t>(length));
    finding = decode(std::string_view(bytes_).substr(at_, static_cast<size_t>(length)));
    at_ += static_cast<size_t>(length);
    return true;
  }

 private:
  // Makes `count` unread bytes available at `at_`. The unread tail moves to the front and at least
  // a block is read behind it: with 5 bytes left and 8 needed, 16384 are read, or fewer where the
  // batch ends. Views into `bytes_` do not outlive this call.
  void need(size_t count) {
    if (bytes_.size() - at_ >= count) return;
    bytes_.erase(0, at_);
    at_ = 0;
    const size_t wanted = std::max(count - bytes_.size(), batchBlockBytes);
    const auto taken = static_cast<size_t>(std::min<uint64_t>(wanted, end_ - next_));
    const size_t had = bytes_.size();
    bytes_.resize(had + taken);
    file_.read(next_, bytes_.data() + had, taken);
    next_ += taken;
  }

  const SpillFile& file_;
  uint64_t next_, end_;
  std::string bytes_;
  size_t at_ = 0;
};

}  // namespace

void Findings::push_back(Diagnostic diagnostic) {
  // A discarding one is emptied before each finding, so it holds one at most and never reaches the
  // spill.
  if (discarding_) findings_.clear();
  // Spilling before the new finding is added, not after, keeps that finding in memory, where
  // back() can still reach it.
  if (findings_.size() >= held_) spill();
  findings_.push_back(std::move(diagnostic));
}

void Findings::spill() {
  std::stable_sort(findings_.begin(), findings_.end(), before);
  std::string bytes;
  for (const Diagnostic& finding : findings_) encode(finding, bytes);
  file_.write(fileEnd_, bytes.data(), bytes.size());
  // The offset is noted before `fileEnd_` moves on behind the batch.
  batches_.push_back({fileEnd_, bytes.size()});
  fileEnd_ += bytes.size();
  findings_.clear();
}

void Findings::merge(const std::vector<Batch>& batches,
                     const std::function<void(Diagnostic&)>& each) {
  std::vector<BatchReader> readers;
  std::vector<std::optional<Diagnostic>> heads(batches.size());
  readers.reserve(batches.size());
  for (size_t i = 0; i < batches.size(); ++i) {
    readers.emplace_back(file_, batches[i].offset, batches[i].length);
    Diagnostic head;
    if (readers[i].read(head)) heads[i] = std::move(head);
  }
  for (;;) {
    // The earliest head; of equal ones that of the earliest batch.
    std::optional<size_t> least;
    for (size_t i = 0; i < heads.size(); ++i) {
      // The strict comparison leaves a tie with the earlier batch. As batches lie in the order
      // they were made, findings of one position come out in that order too.
      if (heads[i] && (!least || before(*heads[i], *heads[*least]))) least = i;
    }
    if (!least) return;
    // `each` may change the finding or move from it, because the head is replaced or cleared right
    // after.
    each(*heads[*least]);
    Diagnostic head;
    if (readers[*least].read(head)) {
      heads[*least] = std::move(head);
    } else {
      heads[*least].reset();
    }
  }
}

void Findings::drain(const std::function<void(Diagnostic&)>& each) {
  if (batches_.empty()) {
    std::stable_sort(findings_.begin(), findings_.end(), before);
    // `each` must not add to these same Findings, as push_back could move or clear the vector
    // being walked.
    for (Diagnostic& finding : findings_) each(finding);
    findings_.clear();
    return;
  }
  // What is still in memory was made last, so it becomes the last batch and ties stay in order.
  if (!findings_.empty()) spill();
  // Batches merged into longer ones behind them until one merge takes all.
  while (batches_.size() > fanIn) {
    std::vector<Batch> merged;
    // One round turns 100 batches into 4, from groups of 32, 32, 32 and 4. Neighbours are grouped,
    // which keeps the batches in their order.
    for (size_t first = 0; first < batches_.size(); first += fanIn) {
      const std::vector<Batch> group(
          batches_.begin() + static_cast<std::ptrdiff_t>(first),
          batches_.begin() + static_cast<std::ptrdiff_t>(std::min(first + fanIn, batches_.size())));
      // The merged batch is written behind everything in the file, so the batches still being read
      // are not overwritten.
      const uint64_t start = fileEnd_;
      std::string bytes;
      merge(group, [&](Diagnostic& finding) {
        encode(finding, bytes);
        if (bytes.size() >= batchBlockBytes) {
          file_.write(fileEnd_, bytes.data(), bytes.size());
          fileEnd_ += bytes.size();
          bytes.clear();
        }
      });
      file_.write(fileEnd_, bytes.data(), bytes.size());
      fileEnd_ += bytes.size();
      merged.push_back({start, fileEnd_ - start});
    }
    batches_ = std::move(merged);
  }
  merge(batches_, each);
  // Back to the empty state, so that the next findings start at offset 0 again.
  batches_.clear();
  file_.reset();
  fileEnd_ = 0;
}

// "LIB/T.TXT" behind "sub" or "sub/" gives "sub/LIB/T.TXT". An absolute path does not depend on
// the directory and stays as it is, and "." becomes the directory itself.
std::string callerPath(std::string_view path, std::string_view directory) {
  if (directory.empty() || path.empty() || path.front() == '/') return std::string(path);
  if (path == ".") return std::string(directory);
  return std::string(directory) + (directory.back() == '/' ? "" : "/") + std::string(path);
}

std::string callerPath(std::string_view path) { return callerPath(path, runDirectory()); }

// Escaped after joining, so that the directory's bytes are escaped as well.
std::string shownPath(std::string_view path) { return printable(callerPath(path)); }

std::string diagnosticLocation(const Diagnostic& diagnostic, std::string_view directory) {
  if (diagnostic.path.empty()) return "cmdbuild";
  std::string place = printable(callerPath(diagnostic.path, directory));
  if (diagnostic.position.line > 0) {
    place += ":" + std::to_string(diagnostic.position.line) + ":" +
             std::to_string(diagnostic.position.column);
  }
  return place;
}

std::string diagnosticLocation(const Diagnostic& diagnostic) {
  return diagnosticLocation(diagnostic, runDirectory());
}

std::string diagnosticLine(const Diagnostic& diagnostic) {
  std::string line =
      diagnosticLocation(diagnostic) + (diagnostic.error ? ": error: " : ": warning: ");
  line += diagnostic.text;
  if (!diagnostic.otherPath.empty()) line += " (and " + shownPath(diagnostic.otherPath) + ")";
  if (diagnostic.error) line += " [code " + std::to_string(diagnostic.code) + "]";
  if (!diagnostic.name.empty()) line += " [" + diagnostic.name + "]";
  return line;
}

std::string noteLine(const Diagnostic& diagnostic) {
  return diagnosticLocation(diagnostic) + ": note: " + diagnostic.text;
}

std::string quoted(std::string_view bytes) { return "'" + printable(bytes) + "'"; }

std::string printable(std::string_view bytes) { return base::escapedForMessage(bytes); }

// An errno of 0 means the system gave no reason, and the text of the failure code is used.
std::string refusalText(base::FailureCode code, int systemError) {
  if (systemError != 0) return host::refusalReason(systemError);
  return std::string(base::foundText(code));
}

}  // namespace builder

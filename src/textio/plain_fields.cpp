#include "textio/plain_fields.h"

#include <algorithm>
#include <cstring>

#include "base/byte_string.h"
#include "base/text_bytes.h"
#include "textio/byte_scan.h"
#include "textio/fields_across_lines.h"
#include "textio/file_table.h"
#include "textio/reader_window.h"

namespace textio::reading {

using base::Caller;

namespace {

bool isKeyword(std::string_view field, std::string_view keyword) {
  return field.size() == keyword.size() && base::upperCaseEquals(field, keyword);
}

const uint8_t* afterSpaces(const uint8_t* at) {
  while (*at == space) ++at;  // the CR after the valid bytes stops it
  return at;
}

// A field that ends at the physical end of the file, its first byte at the
// index `start`, after the read that found the end: what nextField would
// have done with it, with no further request than nextField makes.
PlainFields plainFieldAtEnd(OpenFile& file, int start, std::string_view keyword,
                            const Caller& caller) {
  const uint8_t* first = afterSpaces(file.window + start);
  const uint8_t* end = file.window + file.validBytes;
  file.nextByte = file.validBytes;
  if (start == file.validBytes) return PlainFields::textEnded;  // a comma was the last byte
  file.readStart = offsetOf(file, first);
  if (first != end) return PlainFields::readOn;  // the field ends at the physical end
  // Spaces alone: nextField asks for a byte once more.
  const std::string_view field = readFieldAfterSpaces(file, caller);
  return isKeyword(field, keyword) ? PlainFields::keywordRead : PlainFields::readOn;
}

// A plain field as long as this goes the ordinary way, so that the bytes
// kept across a refill stay few and a field too long fails as it does.
constexpr int longestPlainField = 1024;

// The first byte of the field after a comma or CR; the LF after a CR goes
// with it, once it is read.
int afterSeparator(const OpenFile& file, const uint8_t* separator) {
  WindowBytes bytes{separator, file.window + file.validBytes};
  bytes.skip();
  if (*separator == carriageReturn) passFeedAfterReturn(bytes);
  return static_cast<int>(bytes.at - file.window);
}

// The last scan of a run, in indices into the window, which move with its
// bytes when a block is read: where it began, the last separator in it (-1
// when it has none) and where the field ended by that separator began, or
// at least the field before it.
struct LastScan {
  int from;
  int lastSeparator;
  int fieldStartBefore;
};

// Where the last field read began, after the separator before the last,
// looked for only when it is needed: -1 when the last scan ended no field
// (no field was read before it in this call, or the read site names it
// already).
int lastFieldRead(const OpenFile& file, LastScan last) {
  if (last.lastSeparator < 0) return -1;
  const uint8_t* before =
      scan::lastSeparator(file.window + last.from, file.window + last.lastSeparator);
  return before != nullptr ? afterSeparator(file, before) : last.fieldStartBefore;
}

void nameLastFieldRead(OpenFile& file, LastScan last) {
  if (const int start = lastFieldRead(file, last); start >= 0) {
    file.readStart = offsetOf(file, afterSpaces(file.window + start));
  }
}

// The field a run stops at, read as nextField reads it from the start of
// its field when its bytes and those after it that nextField looks at lie
// in the valid bytes: then no request is made, and no failure can be
// raised. `outside` when they do not, nothing read.
enum class FieldInWindow { outside, read, keywordRead };

// What the read leaves: `first` names the field, which ends before `next`.
FieldInWindow fieldReadInWindow(OpenFile& file, const uint8_t* first, std::string_view field,
                                const uint8_t* next, std::string_view keyword) {
  file.readStart = offsetOf(file, first);
  file.nextByte = static_cast<int>(next - file.window);
  return isKeyword(field, keyword) ? FieldInWindow::keywordRead : FieldInWindow::read;
}

// A quoted field, as readQuotedField reads it when it and what follows its
// closing quote lie in the valid bytes.
FieldInWindow readQuotedInWindow(OpenFile& file, const uint8_t* opening, std::string_view keyword,
                                 FieldsAcrossLines* acrossLines) {
  const uint8_t* end = file.window + file.validBytes;
  const uint8_t* content = opening + 1;
  const uint8_t* closing = closingQuote(content, end);
  if (closing == nullptr) return FieldInWindow::outside;
  const auto length = static_cast<size_t>(closing - content);
  if (length > static_cast<size_t>(base::maxStringLength)) return FieldInWindow::outside;
  WindowBytes after{closing + 1, end};
  if (!passAfterClosingQuote(after)) return FieldInWindow::outside;
  if (acrossLines != nullptr && std::memchr(content, carriageReturn, length) != nullptr) {
    acrossLines->fieldAcrossLines(offsetOf(file, opening), length);
  }
  return fieldReadInWindow(file, opening, {reinterpret_cast<const char*>(content), length},
                           after.at, keyword);
}

// An unquoted field, as fieldAfterSpaces reads it when it holds no byte to
// drop and ends in the valid bytes, with the LF after its CR.
FieldInWindow readUnquotedInWindow(OpenFile& file, const uint8_t* first, std::string_view keyword) {
  WindowBytes bytes{fieldStop(first), file.window + file.validBytes};
  const uint8_t* stop = bytes.at;
  if (!bytes.have() || droppedInField(*stop) || !passFieldEnd(bytes)) {
    return FieldInWindow::outside;
  }
  return fieldReadInWindow(
      file, first, {reinterpret_cast<const char*>(first), static_cast<size_t>(stop - first)},
      bytes.at, keyword);
}

// The field that holds the byte a run stopped at, `stop`, its first byte at
// `fieldStart`: a quote, or the keyword's letters after spaces alone.
FieldInWindow readStoppingField(OpenFile& file, const uint8_t* fieldStart, const uint8_t* stop,
                                std::string_view keyword, FieldsAcrossLines* acrossLines) {
  if (*stop == quote) return readQuotedInWindow(file, stop, keyword, acrossLines);
  if (*stop == endOfText || *stop == lineFeed || afterSpaces(fieldStart) != stop) {
    return FieldInWindow::outside;
  }
  return readUnquotedInWindow(file, stop, keyword);
}

// One call of readPlainFields: a scan step over the valid bytes and a
// refill step for the block after them, in turn, until one of them ends
// the run. Its progress, in indices into the window: where the call's
// fields begin, where the field being read begins, and the last scan.
class PlainRun {
 public:
  PlainRun(OpenFile& file, uint8_t first, uint8_t second, std::string_view keyword,
           uint64_t& retryFrom, FieldsAcrossLines* acrossLines, const Caller& caller)
      : file_(file),
        first_(first),
        second_(second),
        keyword_(keyword),
        retryFrom_(retryFrom),
        acrossLines_(acrossLines),
        caller_(caller) {
    startAt(file.nextByte);
  }

  [[gnu::always_inline]] PlainFields read() {
    for (;;) {
      const Step scanned = scanStep();
      if (scanned == Step::ended) return result_;
      if (scanned == Step::refill && refillStep() == Step::ended) return result_;
    }
  }

 private:
  // What a step leaves: the run ended (result_), the next block to read,
  // or the valid bytes to scan again from where it left them.
  enum class Step { ended, refill, scan };

  void startAt(int index) {
    low_ = fieldStart_ = index;
    last_ = {index, -1, index};
    afterReturn_ = false;
  }

  Step end(PlainFields result) {
    result_ = result;
    return Step::ended;
  }

  // What the run leaves when it stops before a byte that plain runs do not
  // take, `stop`: the fields before the one being read, read; that one
  // unread; no new run before the byte after `stop`.
  Step stopBefore(LastScan last, const uint8_t* stop) {
    nameLastFieldRead(file_, last);
    file_.nextByte = fieldStart_;
    retryFrom_ = offsetOf(file_, stop) + 1;
    return end(PlainFields::readOn);
  }

  // Scans the valid bytes from the last scan on. The field that ends the
  // run is read here when it lies in the window, and plain fields go on
  // after it as a new call would take them, unless the text ends or the
  // next byte needs a read.
  [[gnu::always_inline]] Step scanStep() {
    const uint8_t* window = file_.window;
    const uint8_t* validEnd = window + file_.validBytes;
    const uint8_t* scanned = window + last_.from;
    const uint8_t* runEnd =
        scan::plainRun(scanned, validEnd, window + low_, first_, second_, afterReturn_);
    // The field being read now begins after the last separator scanned.
    const uint8_t* separator = scan::lastSeparator(scanned, runEnd);
    last_.fieldStartBefore = fieldStart_;
    last_.lastSeparator = separator != nullptr ? static_cast<int>(separator - window) : -1;
    if (separator != nullptr) fieldStart_ = afterSeparator(file_, separator);
    if (runEnd == validEnd) {
      if (file_.validBytes - fieldStart_ <= longestPlainField) return Step::refill;
      return stopBefore(last_, runEnd);
    }
    const FieldInWindow read =
        readStoppingField(file_, window + fieldStart_, runEnd, keyword_, acrossLines_);
    if (read == FieldInWindow::keywordRead) return end(PlainFields::keywordRead);
    if (read == FieldInWindow::outside) return stopBefore(last_, runEnd);
    if (file_.nextByte == file_.validBytes || file_.window[file_.nextByte] == endOfText) {
      return end(PlainFields::readOn);
    }
    startAt(file_.nextByte);
    return Step::scan;
  }

  // The field being read goes on after the valid bytes: reads the next
  // block, or finds the physical end.
  Step refillStep() {
    const uint8_t* validEnd = file_.window + file_.validBytes;
    // A field-by-field read has begun the field by now, unless it is spaces
    // so far; else the last field read is the one before it.
    if (const uint8_t* begun = afterSpaces(file_.window + fieldStart_); begun != validEnd) {
      file_.readStart = offsetOf(file_, begun);
    } else {
      nameLastFieldRead(file_, last_);
    }
    afterReturn_ = validEnd[-1] == carriageReturn;
    const int validBefore = file_.validBytes;
    int keep = fieldStart_;
    if (const int error = readFollowingBlock(file_, keep); error != 0) {
      raiseRefusedRead(file_, error, caller_);
    }
    const int moved = fieldStart_ - keep;
    const int blockStart = validBefore - moved;
    low_ = std::max(low_ - moved, 0);
    fieldStart_ = keep;
    last_ = {blockStart, -1, 0};
    if (file_.validBytes == blockStart) {  // the physical end
      if (keep == blockStart && afterReturn_) {
        file_.nextByte = blockStart;  // nextField looked for an LF after the CR, and looks again
        return end(PlainFields::readOn);
      }
      return end(plainFieldAtEnd(file_, keep, keyword_, caller_));
    }
    if (afterReturn_ && keep == blockStart && file_.window[blockStart] == lineFeed) ++fieldStart_;
    // The last byte before the new block may pair with the first in it.
    const uint8_t* lastBefore = file_.window + blockStart - 1;
    if (blockStart > fieldStart_ &&
        scan::plain::beginsKeyword(lastBefore, file_.window + low_, first_, second_)) {
      return stopBefore(last_, lastBefore);
    }
    return Step::scan;
  }

  OpenFile& file_;
  const uint8_t first_, second_;
  const std::string_view keyword_;
  uint64_t& retryFrom_;
  FieldsAcrossLines* const acrossLines_;
  const Caller& caller_;
  int low_ = 0;
  int fieldStart_ = 0;
  bool afterReturn_ = false;  // the byte before the scan is a CR
  LastScan last_{};
  PlainFields result_ = PlainFields::readOn;
};

}  // namespace

PlainFields readPlainFields(OpenFile& file, uint8_t first, uint8_t second, std::string_view keyword,
                            uint64_t& retryFrom, FieldsAcrossLines* acrossLines,
                            const Caller& caller) {
  return PlainRun(file, first, second, keyword, retryFrom, acrossLines, caller).read();
}

}  // namespace textio::reading

/*
 * Writes the entries of a database as source text, builds that text back and compares the result
 * with the database. writeSource walks the database four times: for the outline, for the reasons
 * against entries, to write the source to a scratch file, and to compare. SourceWriter settles the
 * field of every name at the start; append may only be given entries that reasonAgainst has
 * passed. Problems of single entries and of the comparison are gathered without stopping the
 * output, while damage, a wrong head count or a failed write returns before result.written is set.
 */
#include "dump/source_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "dump/report.h"
#include "host/scratch_file_system.h"

namespace dump {

namespace {

constexpr char ctrlZ = 26;
constexpr size_t longestString = 32750;  // a field, a line or a text that the build reads

// Only the field is folded, and only in ASCII, so the keyword must be given in capitals.
bool upperEquals(std::string_view field, std::string_view keyword) {
  if (field.size() != keyword.size()) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != keyword[i]) return false;
  }
  return true;
}

// A quoted field keeps every byte but the quote; across the line ends it
// holds, the cleaning pass must leave each line as it is: each CR in a
// CR LF, no line between empty, no space at a line's end inside the field
// nor at a line's start.
bool quotable(std::string_view name) {
  if (name.find('"') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t cr = name.find('\r', start);
    const std::string_view line =
        name.substr(start, cr == std::string_view::npos ? cr : cr - start);
    // The first line stands behind the opening quote, so it may be empty or begin with a space.
    // "A", CR LF, "B" passes; with a second CR LF between them the empty line fails.
    if (start > 0 && (line.empty() || line.front() == ' ')) return false;
    // Tested before the space at the end: the last line is followed by the closing quote, so a
    // space there is not at a line's end.
    if (cr == std::string_view::npos) return true;
    if (!line.empty() && line.back() == ' ') return false;
    if (cr + 1 >= name.size() || name[cr + 1] != '\n') return false;
    start = cr + 2;
  }
}

// The fields that command discovery reads from one line of a text (the CR
// LF behind it): none may be the keyword, and each must end within the
// line, so that discovery and the parser part the text the same way.
bool discoveryReadsLineAlone(std::string_view line) {
  size_t at = 0;
  const size_t end = line.size();
  for (;;) {
    while (at < end && line[at] == ' ') ++at;
    if (at == end) return true;
    std::string field;
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      field = line.substr(at + 1, close - at - 1);
      at = close + 1;
      while (at < end && (line[at] == ' ' || line[at] == '\t' || line[at] == '\n')) ++at;
      // Quotes do not hide the keyword: a quoted command in any case counts as well.
      if (upperEquals(field, "COMMAND")) return false;
      if (at == end) return true;
      // The comma behind a quoted field is optional here; without one the next field begins at
      // once.
      if (line[at] == ',') ++at;
      continue;
    }
    while (at < end && line[at] != ',') {
      // Tabs are dropped from an unquoted field, so COM, a tab and MAND together still read as the
      // keyword.
      if (line[at] != '\t' && line[at] != '\n') field += line[at];
      ++at;
    }
    if (upperEquals(field, "COMMAND")) return false;
    if (at == end) return true;
    ++at;  // the comma
    if (at == end) return true;
  }
}

// Why a text cannot be written between BEGIN_ASM and END_ASM, or none.
std::optional<std::string> textReason(std::string_view text) {
  if (text.size() > longestString) return "its text is longer than the 32750 bytes the build reads";
  if (text.empty()) return std::nullopt;
  // With this settled, the search for CR LF in the loop finds one for every line, so end is a
  // valid position each time.
  if (!text.ends_with("\r\n")) return "its text is not a sequence of lines ended by CR LF";
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    const std::string_view line = text.substr(start, end - start);
    // Catches a CR without its LF: in "A", CR, CR, LF the line found is "A" and a CR.
    if (line.find('\r') != std::string_view::npos) {
      return "its text is not a sequence of lines ended by CR LF";
    }
    if (line == "END_ASM") return "a text line is END_ASM, which would end the text";
    if (!line.empty() && line.back() == ' ') {
      return "a text line ends in a space, which the cleaning pass drops";
    }
    // The first line is exempt because append can put it behind BEGIN_ASM and a comma, on the
    // keyword's own line.
    if (!first && (line.empty() || line.front() == ' ')) {
      return "a text line after the first is empty or begins with a space, which the cleaning "
             "pass drops";
    }
    if (!discoveryReadsLineAlone(line)) {
      return "a text line holds a field COMMAND for the first pass, or opens a quote it does not "
             "close";
    }
    first = false;
    start = end + 2;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> fieldFor(std::string_view name) {
  // These are the characters that would end an unquoted field, be dropped from it, or be skipped
  // before it.
  const bool plain = name.find_first_of(",\r\n\t") == std::string_view::npos &&
                     (name.empty() || name.front() != ' ');
  // A leading quote would open a quoted field. The tab in front prevents that and is itself
  // dropped from an unquoted field.
  if (plain) return name.starts_with('"') ? "\t" + std::string(name) : std::string(name);
  // A name such as A,B is written "A,B" in quotes; one with both a comma and a quote has no form
  // and gives none.
  if (quotable(name)) return "\"" + std::string(name) + "\"";
  return std::nullopt;
}

// Prepares for each entry its field and the index of the first entry of the same name. The
// placeholder for a need of 0 must name no entry, so it grows until it is free: with an entry
// named #0 it becomes #0#.
SourceWriter::SourceWriter(const Outline& outline) : outline_(outline), placeholder_("#0") {
  std::unordered_map<std::string_view, size_t> first;
  for (size_t i = 0; i < outline.entryCount; ++i) {
    const std::string_view name = outline.names[i];
    // A name refused here leaves an empty field, which rules out the entry and also the entries
    // that need it.
    const bool writable =
        name.size() <= longestString && name.find_first_of(";\x1A") == std::string_view::npos;
    fields_.push_back(writable ? fieldFor(name) : std::nullopt);
    // On a repeated name emplace returns the element already there: names A, B, A give 0, 1, 0.
    firstOfName_.push_back(first.emplace(name, i).first->second);
  }
  while (first.count(placeholder_) != 0) placeholder_ += "#";
}

// Returns the first reason found, or none when append may write the entry. The tests for ; and
// Ctrl-Z come before the one for the field, which is empty in those cases too and would give a
// vaguer reason.
std::optional<std::string> SourceWriter::reasonAgainst(const EntryView& entry) const {
  const std::string_view name = entry.name;
  if (name.find(';') != std::string_view::npos) return "a ; in its name";
  if (name.find(ctrlZ) != std::string_view::npos) return "a Ctrl-Z in its name";
  if (entry.asmText.find(';') != std::string_view::npos) return "a ; in its text";
  if (entry.asmText.find(ctrlZ) != std::string_view::npos) return "a Ctrl-Z in its text";
  if (!fields_[entry.number - 1]) return "its name cannot be written as a field that reads back";
  if (entry.zeroWord != 0) return "its zero word is " + std::to_string(entry.zeroWord);
  for (size_t i = 0; i < entry.paramCount; ++i) {
    if (entry.paramTypes[i] != 0 && entry.paramTypes[i] != 1) {
      return "parameter type code " + std::to_string(entry.paramTypes[i]) + " is neither 0 nor 1";
    }
  }
  for (size_t i = 0; i < entry.needCount; ++i) {
    const int16_t need = entry.needs[i];
    // Written as the placeholder, so it needs no entry.
    if (need == 0) continue;
    // Must come before the lookups below, which use the number as an index.
    if (need < 0 || static_cast<size_t>(need) > outline_.entryCount) {
      return "a need to number " + std::to_string(need) + ", which no entry has";
    }
    const std::string_view needed = outline_.names[static_cast<size_t>(need) - 1];
    // The list of needs is closed by the word NULL, so a need of that name would cut it short.
    if (needed == "NULL") return "a need to an entry named NULL, which would end the list";
    if (upperEquals(needed, "COMMAND")) {
      return "a need to an entry named as the keyword COMMAND";
    }
    if (!fields_[static_cast<size_t>(need) - 1]) {
      return "a need to entry " + std::to_string(need) + ", whose name cannot be written";
    }
    // Source names a need by its name, which leads to the first entry that has it. With names A,
    // B, A a need of 3 would come back as 1.
    if (firstOfName_[static_cast<size_t>(need) - 1] != static_cast<size_t>(need) - 1) {
      return "a need to entry " + std::to_string(need) + ", the second of two equal names";
    }
  }
  return textReason(entry.asmText);
}

// Appends one entry in the form COMMAND, PARAMS, NEEDS, BEGIN_ASM, text, END_ASM. The fields of
// the entry and of its needs are dereferenced without a test, so reasonAgainst must have returned
// none for it.
void SourceWriter::append(const EntryView& entry, std::string& out) const {
  bool needsZero = false;
  for (size_t i = 0; i < entry.needCount; ++i) needsZero = needsZero || entry.needs[i] == 0;
  if (needsZero) {
    out += "; A need of 0: " + placeholder_ + " below names no command.\r\n";
  }
  out += "COMMAND,";
  out += *fields_[entry.number - 1];
  out += ",\r\nPARAMS,";
  for (size_t i = 0; i < entry.paramCount; ++i) {
    // Only codes 0 and 1 get this far, so everything that is not 0 is 1.
    out += entry.paramTypes[i] == 0 ? "INTEGER," : "WORD,";
  }
  out += "NULL\r\nNEEDS,";
  for (size_t i = 0; i < entry.needCount; ++i) {
    const int16_t need = entry.needs[i];
    out += need == 0 ? placeholder_ : *fields_[static_cast<size_t>(need) - 1];
    out += ",";
  }
  // No line end yet: what follows the keyword depends on how the text begins.
  out += "NULL\r\nBEGIN_ASM";
  const std::string_view text = entry.asmText;
  // A first line that is empty or begins with a space stands behind the
  // keyword, where the cleaning pass leaves it as it is.
  out += !text.empty() && (text.starts_with("\r\n") || text.front() == ' ') ? "," : "\r\n";
  out += text;
  // The text is empty or ends in CR LF, so END_ASM stands at the start of a line.
  out += "END_ASM\r\n";
}

// Works out the numbers that the entries get once some are left out: of A, B, C without B, C
// becomes 2. For equal names the first one written counts. The position fits an int16_t because
// writeSource goes on only when the number of entries equals the head count, which is of that
// type.
SourceWriter::Expectation::Expectation(const Outline& outline, const std::vector<bool>& written)
    : outline_(outline) {
  int16_t position = 0;
  for (size_t i = 0; i < outline.entryCount; ++i) {
    if (!written[i]) continue;
    ++position;
    firstWritten_.emplace(outline.names[i], position);
  }
}

// The number must not exceed the count of entries, as it is used as an index. Zero, which the
// source holds as the placeholder, is expected back as 0.
int16_t SourceWriter::Expectation::needOf(int16_t number) const {
  if (number <= 0) return 0;
  const auto found = firstWritten_.find(outline_.names[static_cast<size_t>(number) - 1]);
  return found == firstWritten_.end() ? 0 : found->second;
}

namespace {

std::string entryName(const EntryView& entry) {
  return "entry " + std::to_string(entry.number) + " \"" + glyphText(entry.name) + "\"";
}

// What differs between an entry and the one built back from its source.
std::string differences(const EntryView& original, const EntryView& rebuilt,
                        const SourceWriter::Expectation& expected) {
  std::vector<std::string> found;
  if (rebuilt.name != original.name) found.push_back("its name");
  if (rebuilt.zeroWord != 0) found.push_back("its zero word");
  bool sameTypes = rebuilt.paramCount == original.paramCount;
  // Runs only when the counts agree, so neither list is read past its end; the needs below are
  // handled the same way.
  for (size_t i = 0; sameTypes && i < original.paramCount; ++i) {
    sameTypes = rebuilt.paramTypes[i] == original.paramTypes[i];
  }
  if (!sameTypes) found.push_back("its parameter types");
  bool sameNeeds = rebuilt.needCount == original.needCount;
  for (size_t i = 0; sameNeeds && i < original.needCount; ++i) {
    // The numbers themselves may differ rightly, since entries left out shift those behind them.
    sameNeeds = rebuilt.needs[i] == expected.needOf(original.needs[i]);
  }
  if (!sameNeeds) found.push_back("its needs");
  if (rebuilt.asmText != original.asmText) found.push_back("its text");
  std::string text;
  for (size_t i = 0; i < found.size(); ++i) text += (i == 0 ? "" : ", ") + found[i];
  return text;
}

}  // namespace

SourceResult writeSource(ByteInput& database, const Rebuild& rebuild,
                         const std::string& temporaryDirectory,
                         const std::function<int(const std::string&)>& out) {
  SourceResult result;
  const Outline outline = readOutline(database, true);
  if (outline.damage) {
    result.problems.push_back(describeDamage(*outline.damage) + "; no source is written");
    return result;
  }
  if (!outline.countMatchesEntries()) {
    result.problems.push_back("the count at the head (" + std::to_string(*outline.commandCount) +
                              ") differs from the " + std::to_string(outline.entryCount) +
                              " entries, so the needs' numbers name no entry for sure; no "
                              "source is written");
    return result;
  }

  host::ScratchFileSystem scratch(temporaryDirectory);
  scratch.addDirectory("LIB");
  const host::IoResult made = scratch.createFile("LIB/SOURCE.TXT");
  if (made.error != 0) {
    result.problems.push_back("cannot make a temporary file in " + temporaryDirectory + ": " +
                              std::strerror(made.error));
    return result;
  }
  const auto source = static_cast<int>(made.value);
  DescriptorInput sourceInput(source);

  // The source, written to the scratch file in pieces.
  const SourceWriter writer(outline);
  // Each entry's own reason first, in one walk; then every entry that needs
  // one left out is left out too, since its need would name another entry
  // or none.
  std::vector<bool> written(outline.entryCount, true);
  std::map<size_t, std::string> reasons;  // by entry number
  {
    EntryScanner scanner(database);
    EntryView entry;
    while (scanner.next(entry)) {
      if (auto reason = writer.reasonAgainst(entry)) {
        written[entry.number - 1] = false;
        reasons.emplace(entry.number, std::move(*reason));
      }
    }
  }
  {
    // The needs turned round: for each entry, the entries that name it.
    std::vector<std::vector<size_t>> neededBy(outline.entryCount);
    size_t start = 0;
    for (size_t i = 0; i < outline.entryCount; ++i) {
      for (size_t k = start; k < outline.needEnds[i]; ++k) {
        const int16_t need = outline.needs[k];
        if (need >= 1 && static_cast<size_t>(need) <= outline.entryCount) {
          neededBy[static_cast<size_t>(need) - 1].push_back(i);
        }
      }
      start = outline.needEnds[i];
    }
    std::vector<size_t> left;
    for (const auto& [number, reason] : reasons) left.push_back(number - 1);
    // Spreads the exclusion until nothing changes. If entry 3 cannot be written, 2 needs 3 and 1
    // needs 2, then all three are left out.
    while (!left.empty()) {
      const size_t gone = left.back();
      left.pop_back();
      for (const size_t needer : neededBy[gone]) {
        // An entry already out keeps its first reason and is not queued again, which also ends the
        // loop when needs form a cycle.
        if (!written[needer]) continue;
        written[needer] = false;
        reasons.emplace(needer + 1, "a need to entry " + std::to_string(gone + 1) +
                                        ", which cannot be written");
        left.push_back(needer);
      }
    }
  }
  {
    EntryScanner scanner(database);
    EntryView entry;
    std::string piece;
    uint64_t at = 0;
    int writeError = 0;
    // Writes the gathered piece at its offset. pwrite may take only a part or be interrupted, so
    // it is repeated from where it stopped. After an error the later calls write nothing, and the
    // error is reported once the walk is over.
    const auto put = [&] {
      size_t done = 0;
      while (done < piece.size() && writeError == 0) {
        const ssize_t count = ::pwrite(source, piece.data() + done, piece.size() - done,
                                       static_cast<off_t>(at + done));
        if (count < 0 && errno != EINTR) writeError = errno;
        if (count > 0) done += static_cast<size_t>(count);
      }
      at += piece.size();
      piece.clear();
    };
    while (scanner.next(entry)) {
      if (const auto reason = reasons.find(entry.number); reason != reasons.end()) {
        result.problems.push_back(entryName(entry) +
                                  " cannot be written as source: " + reason->second);
        continue;
      }
      writer.append(entry, piece);
      if (piece.size() >= 65536) put();
    }
    // The rest below 64 KiB that the loop did not put out.
    put();
    if (writeError != 0) {
      result.problems.push_back("cannot write the source to a temporary file in " +
                                temporaryDirectory + ": " + std::strerror(writeError));
      return result;
    }
  }

  // Built back through the build's own passes, and compared.
  const RebuildOutcome built = rebuild(scratch);
  const int rebuiltFd = scratch.descriptorOf("COMMAND.DAT");
  if (built.status != 0 || rebuiltFd < 0) {
    result.problems.push_back("the source does not build back (status " +
                              std::to_string(built.status) + "): " + glyphText(built.lastRow));
  } else {
    const SourceWriter::Expectation expected(outline, written);
    DescriptorInput rebuiltInput(rebuiltFd);
    EntryScanner original(database);
    EntryScanner rebuilt(rebuiltInput);
    EntryView entry;
    EntryView back;
    size_t writtenCount = 0;
    while (original.next(entry)) {
      // The rebuilt file lacks these entries, so its scanner must not move on here, or the two
      // walks would fall out of step.
      if (!written[entry.number - 1]) continue;
      ++writtenCount;
      if (!rebuilt.next(back)) {
        result.problems.push_back(entryName(entry) + " does not come back from the source");
        continue;
      }
      const std::string differ = differences(entry, back, expected);
      if (!differ.empty()) {
        result.problems.push_back(entryName(entry) + " comes back different: " + differ);
      }
    }
    // Every written entry has had its partner by now, so another entry, or damage behind the last,
    // is a problem.
    if (rebuilt.next(back) || rebuilt.damage()) {
      result.problems.push_back("the source builds back more entries than it defines");
    }
    // A missing count also differs from any number, and is shown as 0.
    if (rebuilt.commandCount() != static_cast<int16_t>(writtenCount)) {
      result.problems.push_back("the source builds back a count of " +
                                std::to_string(rebuilt.commandCount().value_or(0)) + " for its " +
                                std::to_string(writtenCount) + " entries");
    }
  }

  // The source to the output.
  std::vector<uint8_t> block(1 << 16);
  // Reached even when the comparison found differences, so a caller must look at problems as well
  // as written.
  for (uint64_t at = 0;;) {
    const size_t count = sourceInput.readAt(at, block.data(), block.size());
    if (count == 0) break;
    // The callback returns 0 for success or an errno value, which ends the copy with part of the
    // source perhaps already handed out.
    if (const int error = out(std::string(reinterpret_cast<const char*>(block.data()), count))) {
      result.problems.push_back(std::string("cannot write the output: ") + std::strerror(error));
      return result;
    }
    at += count;
  }
  result.written = true;
  return result;
}

}  // namespace dump

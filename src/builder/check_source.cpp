#include "builder/check_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/run.h"

namespace builder {

using base::ByteString;

namespace {

enum class Keyword { none, command, params, needs, beginAsm };

constexpr std::string_view keywordWords[] = {"", "COMMAND", "PARAMS", "NEEDS", "BEGIN_ASM"};

std::string_view wordOf(Keyword keyword) { return keywordWords[static_cast<int>(keyword)]; }

// The text upper-cased as the build upper-cases a field (code page 437).
std::string upperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(base::upperCaseByte(static_cast<uint8_t>(c)));
  return upper;
}

// A section keyword as the parser recognises one: in any letter case.
Keyword keywordOf(std::string_view field) {
  const std::string upper = upperCased(field);
  for (int k = 1; k <= 4; ++k) {
    if (upper == keywordWords[k]) return static_cast<Keyword>(k);
  }
  return Keyword::none;
}

// Equal ignoring letter case, and not equal: a word that counts only in
// capitals, written otherwise.
bool wrongCase(std::string_view word, std::string_view capitals) {
  return word != capitals && upperCased(word) == capitals;
}

std::string_view trimmedRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

bool endsInSpace(std::string_view text) { return !text.empty() && text.back() == ' '; }

bool holdsLineEnd(std::string_view field) { return field.find('\r') != std::string::npos; }

// The edit distance of two words, counted up to `limit` + 1.
size_t editDistance(std::string_view a, std::string_view b, size_t limit) {
  const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The keyword a mistyped word is closest to: two edits at most, and fewer
// than half its letters.
std::optional<std::string_view> closestKeyword(std::string_view word) {
  const std::string upper = upperCased(word);
  std::optional<std::string_view> best;
  size_t bestDistance = std::min<size_t>(2, upper.size() / 2);
  for (int k = 1; k <= 4; ++k) {
    const size_t distance = editDistance(upper, keywordWords[k], bestDistance);
    if (distance <= bestDistance && (!best || distance < bestDistance)) {
      best = keywordWords[k];
      bestDistance = distance;
    }
  }
  return best;
}

// A collected command name that differs from `name` only in letter case or,
// for a name of four letters or more, by one letter.
std::optional<std::string> similarName(std::string_view name) {
  const std::string upper = upperCased(name);
  const bool oneLetterTells = upper.size() >= 4;
  std::optional<std::string> byOneLetter;
  const NameTables& names = tables();
  for (int position = 1; position <= names.commandCount; ++position) {
    const std::string_view candidate = names.CommandNames[position].view();
    const std::string candidateUpper = upperCased(candidate);
    if (candidateUpper == upper) return std::string(candidate);
    if (oneLetterTells && !byOneLetter && editDistance(upper, candidateUpper, 1) <= 1) {
      byOneLetter = std::string(candidate);
    }
  }
  return byOneLetter;
}

std::string lineAndColumn(SourcePosition position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

std::string positionText(const std::string& path, SourcePosition position) {
  return printable(path) + ":" + lineAndColumn(position);
}

std::string hexBytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", shown.empty() ? "" : " ", static_cast<uint8_t>(c));
    shown += hex;
  }
  return shown;
}

Diagnostic sourceWarning(const SourceText& text, SourcePosition position, std::string name,
                         std::string message) {
  Diagnostic warning;
  warning.path = text.path;
  warning.position = position;
  warning.name = std::move(name);
  warning.text = std::move(message);
  return warning;
}

void lineEndWarnings(const SourceText& text, std::vector<Diagnostic>& out) {
  const RawSource& raw = text.raw;
  const int kinds = (raw.crLfEnds > 0) + (raw.lfEnds > 0) + (raw.crEnds > 0);
  if (kinds == 0) return;
  const auto warnAt = [&](uint64_t at, std::string message) {
    out.push_back(sourceWarning(text, raw.positionOf(at), "line-ends", std::move(message)));
  };
  if (kinds == 1 && raw.lfEnds > 0) {
    warnAt(raw.firstLf,
           "lines end in LF alone: the build ends a line only at CR, so it reads the file as "
           "one line (and its first ';' hides the rest); convert the file to CR LF line ends");
  } else if (kinds == 1 && raw.crEnds > 0) {
    warnAt(raw.firstCr,
           "lines end in CR alone: the build reads them as lines, but most other tools see one "
           "line; convert the file to CR LF line ends");
  } else if (kinds > 1 && raw.lfEnds > 0) {
    warnAt(raw.firstLf, "this line ends in LF alone (" + std::to_string(raw.lfEnds) +
                            " lines do) while others end otherwise: the build joins it to the "
                            "next line; convert the file to CR LF line ends");
  } else if (kinds > 1) {
    warnAt(raw.firstCr, "this line ends in CR alone (" + std::to_string(raw.crEnds) +
                            " lines do) while others end in CR LF; convert the file to CR LF "
                            "line ends");
  }
}

}  // namespace

void SourceText::sourceLine(uint64_t start, std::string_view line) {
  const size_t before = copy.keptLineCount();
  copy.addSourceLine(start, line);
  const size_t semicolon = line.find(';');
  if (copy.keptLineCount() == before || semicolon == std::string_view::npos) return;
  const std::string_view kept = line.substr(0, semicolon);
  const bool doubleOpen = std::count(kept.begin(), kept.end(), '"') % 2 == 1;
  const bool singleOpen = std::count(kept.begin(), kept.end(), '\'') % 2 == 1;
  if (doubleOpen || singleOpen) {
    quotedSemicolons.push_back(
        {static_cast<int>(before), start + semicolon, doubleOpen, singleOpen});
  }
}

std::string sourceHostPath(int position) {
  const base::ByteString path = libraryPath(tables().LibraryFiles[position], "TXT");
  return textio::run().paths.resolve(path.view()).hostPath;
}

void rawSourceWarnings(const SourceText& text, std::vector<Diagnostic>& out) {
  const RawSource& raw = text.raw;
  if (raw.byteOrderMark) {
    out.push_back(sourceWarning(
        text, {1, 1}, "byte-order-mark",
        "the file begins with a UTF-8 byte order mark: the build reads its three bytes as "
        "text, so the first word is no keyword; save the file without it"));
  }
  if (raw.hasUtf8) {
    out.push_back(sourceWarning(
        text, raw.positionOf(raw.firstUtf8), "utf8-text",
        "the bytes " + hexBytes(raw.firstUtf8Bytes) +
            " are UTF-8 text: the build keeps them as code page 437 bytes, each one its own "
            "character; write the file in code page 437"));
  }
  lineEndWarnings(text, out);
  if (raw.hasCtrlZ && raw.textAfterCtrlZ > 0) {
    out.push_back(sourceWarning(text, raw.positionOf(raw.ctrlZ), "after-ctrl-z",
                                "a Ctrl-Z ends the text here: the build never reads the " +
                                    std::to_string(raw.textAfterCtrlZ) +
                                    " bytes of text behind it; remove the Ctrl-Z"));
  }
}

SourceChecker::SourceChecker(const SourceText& text, FirstDefinitions& firstDefinitions,
                             std::vector<uint64_t> counted, std::vector<Diagnostic>& out)
    : text_(text), firstDefinitions_(firstDefinitions), counted_(std::move(counted)), out_(out) {}

void SourceChecker::warn(uint64_t copyOffset, std::string name, std::string message) {
  out_.push_back(
      sourceWarning(text_, text_.ofCopy(copyOffset), std::move(name), std::move(message)));
}

bool SourceChecker::quotedSemicolonOn(int keptLine) const {
  for (const SourceText::QuotedSemicolon& cut : text_.quotedSemicolons) {
    if (cut.keptLine == keptLine && cut.doubleQuoteOpen) return true;
  }
  return false;
}

// A quoted field that runs over a line end; the warning about the ';' that
// cut its line says it better, when there is one.
bool SourceChecker::warnOpenQuote(uint64_t start, std::string_view field) {
  if (!holdsLineEnd(field)) return false;
  if (!quotedSemicolonOn(text_.copy.keptLineAt(start))) {
    warn(start, "open-quote",
         "the quote opened here is not closed on its line: the build reads everything up to "
         "the next quote (or the end of the file) as one field; close the quote");
  }
  return true;
}

void SourceChecker::topLevelField(uint64_t start, std::string_view field, bool pending) {
  const Keyword keyword = keywordOf(field);
  if (keyword != Keyword::none) {
    skippingUnknown_ = false;
    sectionStart_ = start;
    if (keyword != Keyword::command && !pending && !warnedBeforeCommand_) {
      warnedBeforeCommand_ = true;
      warn(start, "before-command",
           std::string(wordOf(keyword)) +
               " stands before the first COMMAND of the file: the build reads it and drops it; "
               "move it behind the COMMAND it belongs to");
    }
    switch (keyword) {
      case Keyword::command:
        reading_ = Reading::name;
        definesCommand_ = true;
        explained_.insert(start);
        break;
      case Keyword::params:
      case Keyword::needs:
        reading_ = Reading::list;
        list_ = keyword == Keyword::params ? ListKind::params : ListKind::needs;
        listRanOn_ = false;
        break;
      default:
        reading_ = Reading::assembly;
    }
    return;
  }
  reading_ = Reading::topLevel;
  if (field.empty() || warnOpenQuote(start, field)) return;
  const std::string_view word = field;
  if (endsInSpace(word) && keywordOf(trimmedRight(word)) != Keyword::none) {
    warn(start, "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build does not take it for the "
             "keyword and skips it; remove the space");
    return;
  }
  // A mistyped keyword always; of the other words the build skips, only
  // the first of a run: the rest are what the lost section held.
  const auto closest = closestKeyword(word);
  if (!closest && skippingUnknown_) return;
  skippingUnknown_ = true;
  if (start == 0 && text_.raw.byteOrderMark) return;  // the byte order mark's own warning
  std::string message = quoted(word) + " is no section keyword: the build skips it";
  if (closest) {
    message +=
        " and what follows up to the next keyword; did you mean " + std::string(*closest) + "?";
  }
  warn(start, "unknown-keyword", message);
}

void SourceChecker::commandName(uint64_t start, std::string_view name) {
  reading_ = Reading::remark;
  commandName_ = std::string(name);
  if (warnOpenQuote(start, name)) return;
  if (endsInSpace(name)) {
    warn(start, "space-before-comma",
         "the name " + quoted(name) +
             " has a space before its comma: the build keeps the space in the name; remove it");
  }
  const SourcePosition here = text_.ofCopy(start);
  const auto [first, added] =
      firstDefinitions_.try_emplace(commandName_, sourceWarning(text_, here, "", ""));
  if (added) return;
  warn(start, "duplicate-command",
       quoted(name) + " is defined again (first at " +
           positionText(first->second.path, first->second.position) +
           "): the build writes both entries, and every NEEDS of it names the first; rename or "
           "remove one");
}

void SourceChecker::commandRemark(uint64_t start, std::string_view remark) {
  reading_ = Reading::topLevel;
  if (warnOpenQuote(start, remark)) return;
  const Keyword keyword = keywordOf(remark);
  if (keyword == Keyword::none) return;
  explained_.insert(start);
  skippingUnknown_ = true;  // what the lost section held follows
  warn(start, "keyword-as-remark",
       "the build takes this " + std::string(wordOf(keyword)) + " as the remark of COMMAND " +
           quoted(commandName_) +
           " (the field after its name) and loses its section; write a remark: COMMAND," +
           printable(commandName_) + ",remark");
}

void SourceChecker::listEntry(ListKind list, uint64_t start, std::string_view entry,
                              int16_t value) {
  if (listRanOn_) return;  // one warning for a list that runs on
  if (warnOpenQuote(start, entry)) return;
  const Keyword keyword = keywordOf(entry);
  if (keyword != Keyword::none) {
    listRanOn_ = true;
    explained_.insert(start);
    const char* listWord = list == ListKind::params ? "PARAMS" : "NEEDS";
    const char* entryWord = list == ListKind::params ? "type words" : "needed names";
    warn(start, "list-runs-on",
         std::string("the ") + listWord + " list at " + lineAndColumn(text_.ofCopy(sectionStart_)) +
             " has no NULL before this " + std::string(wordOf(keyword)) + ": the build reads it " +
             "and what follows as " + entryWord + " up to the next NULL; end the list with NULL");
    return;
  }
  if (wrongCase(entry, "NULL")) {
    warn(start, "word-case",
         quoted(entry) +
             " does not end the list: NULL counts only in capitals, so the build reads it as " +
             (list == ListKind::params ? "a type word" : "a needed name") +
             " and the list goes on; write NULL");
    return;
  }
  if (list == ListKind::params) {
    checkParamsEntry(start, entry);
  } else {
    checkNeedsEntry(start, entry, value);
  }
}

void SourceChecker::checkParamsEntry(uint64_t start, std::string_view entry) {
  const std::string_view word = entry;
  if (wrongCase(word, "INTEGER")) {
    warn(start, "word-case",
         quoted(word) + " gives the type 'other': INTEGER counts only in capitals; write INTEGER");
  } else if (endsInSpace(word) && upperCased(trimmedRight(word)) == "INTEGER") {
    warn(start, "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build keeps the space, so the type "
             "is 'other'; remove the space");
  } else if (endsInSpace(word) && upperCased(trimmedRight(word)) == "NULL") {
    warn(start, "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build keeps the space, so it does "
             "not end the list; remove the space");
  }
}

void SourceChecker::checkNeedsEntry(uint64_t start, std::string_view entry, int16_t number) {
  if (number != 0) return;
  const std::string_view name = entry;
  const std::string_view trimmed = trimmedRight(name);
  if (endsInSpace(name) && (findCommand(ByteString(trimmed)) != 0 || trimmed == "NULL")) {
    warn(start, "space-before-comma",
         "the name " + quoted(name) +
             " has a space before its comma: the build looks for it with the space and finds "
             "nothing; remove the space");
    return;
  }
  std::string message =
      "NEEDS " + quoted(name) + ", which names no command: the build stores 0 for it";
  if (const auto similar = similarName(name)) message += "; did you mean " + quoted(*similar) + "?";
  warn(start, "unknown-need", message);
}

void SourceChecker::checkCountedInLine(uint64_t start, std::string_view line) {
  const uint64_t end = start + static_cast<uint64_t>(line.length());
  for (auto at = std::lower_bound(counted_.begin(), counted_.end(), start);
       at != counted_.end() && *at < end; ++at) {
    explained_.insert(*at);
    warn(*at, "command-in-text",
         "COMMAND inside assembly text: the first pass counts it and the word behind it as a "
         "command, so the count at the head of COMMAND.DAT exceeds its entries; reword the line");
  }
}

void SourceChecker::assemblyLine(uint64_t start, std::string_view line) {
  lastAssemblyLine_ = start;
  assemblyLines_.insert(text_.copy.keptLineAt(start));
  if (line == "END_ASM") {
    reading_ = Reading::topLevel;
    return;
  }
  if (wrongCase(line, "END_ASM")) {
    warn(start, "word-case",
         quoted(line) +
             " does not end the block: END_ASM counts only in capitals, so the build reads it "
             "as assembly text and the block goes on; write END_ASM");
  }
  checkCountedInLine(start, line);
}

void SourceChecker::finish() {
  for (const uint64_t at : counted_) {
    if (explained_.count(at) != 0) continue;
    warn(at, "command-in-text",
         "the first pass counts this COMMAND and the word behind it as a command, but the "
         "build starts none here, so the count at the head of COMMAND.DAT exceeds its entries");
  }
  for (const SourceText::QuotedSemicolon& cut : text_.quotedSemicolons) {
    const bool assembly = assemblyLines_.count(cut.keptLine) != 0;
    if (!cut.doubleQuoteOpen && !(assembly && cut.singleQuoteOpen)) continue;
    out_.push_back(sourceWarning(
        text_, text_.ofSource(cut.at), "semicolon-in-quotes",
        std::string("this ';' inside quotes starts a comment: the build cuts the line here, ") +
            "quotes or not; a ';' cannot be written in a line" +
            (assembly ? " (in assembly text, write its code: 59)" : "")));
  }
  if (!definesCommand_) {
    out_.push_back(sourceWarning(text_, {1, 1}, "no-command",
                                 "the file defines no command: the build reads it and writes "
                                 "nothing of it"));
  }
}

Diagnostic SourceChecker::failure(const base::RunError& failure, uint64_t failedAt) const {
  Diagnostic error;
  error.error = true;
  error.code = failure.code;
  error.path = text_.path;
  error.position = text_.ofCopy(failedAt);
  const bool params = list_ == ListKind::params;
  switch (failure.code) {
    case base::codePastEnd:
      if (reading_ == Reading::name) {
        error.text = "the text ends behind COMMAND: the command has no name";
      } else if (reading_ == Reading::remark) {
        error.text = "the text ends behind the name of COMMAND " + quoted(commandName_) +
                     ": it has no remark field; write COMMAND," + printable(commandName_) +
                     ",remark";
      } else if (reading_ == Reading::list) {
        error.position = text_.ofCopy(sectionStart_);
        error.text = std::string(params ? "the PARAMS" : "the NEEDS") +
                     " list has no NULL: the text ends inside it; end the list with NULL";
      } else {
        error.text = base::foundText(base::codePastEnd);
      }
      break;
    case base::codeTooLong:
      if (reading_ == Reading::assembly && lastAssemblyLine_ == failedAt) {
        error.text = "the assembly text of " + quoted(commandName_) +
                     " grows beyond 32,750 bytes here (each line counted with its CR LF); "
                     "split the command";
      } else {
        error.text = reading_ == Reading::assembly ? "a line longer than 32,750 bytes"
                                                   : "a field longer than 32,750 bytes";
      }
      break;
    case base::codeTableFull:
      error.text = params ? "PARAMS holds a 17th type; a command holds at most 16"
                          : "NEEDS holds a 17th name; a command needs at most 16";
      break;
    default:
      error.text = base::foundText(failure.code);
  }
  return error;
}

Diagnostic refusalDiagnostic(const base::RunError& failure) {
  Diagnostic error;
  error.error = true;
  error.code = failure.code;
  error.path = failure.detail.path;
  error.otherPath = failure.detail.otherPath;
  if (failure.code == base::codeBadFileName && !failure.detail.otherPath.empty()) {
    error.text = "two sources whose names differ only in letter case";
  } else if (failure.code == base::codeTableFull) {
    error.text = "a 1025th source; the library holds at most 1,024";
  } else if (failure.code == base::codeWriteProtected && failure.detail.path == "." &&
             failure.detail.systemError == EAGAIN) {
    error.text = "another run holds the lock on this directory";
  } else {
    error.text = refusalText(failure.code, failure.detail.systemError);
  }
  return error;
}

Diagnostic readFailureDiagnostic(Stage stage, const base::RunError& failure, uint64_t failedAt,
                                 const SourceText& text) {
  Diagnostic error;
  error.error = true;
  error.code = failure.code;
  error.path = text.path;
  error.position = stage == Stage::clean ? text.ofSource(failedAt) : text.ofCopy(failedAt);
  if (failure.code == base::codePastEnd && stage == Stage::discover) {
    error.text = "the text ends behind COMMAND: the command has no name";
  } else if (failure.code == base::codeTableFull && stage == Stage::discover) {
    error.text = "a 4097th command name; the library holds at most 4,096";
  } else if (failure.code == base::codeTooLong) {
    error.text = stage == Stage::clean ? "a line longer than 32,750 bytes"
                                       : "a field longer than 32,750 bytes";
    const RawSource& raw = text.raw;
    if (stage == Stage::clean && raw.lfEnds > 0 && raw.crLfEnds + raw.crEnds == 0) {
      error.text += " (its lines end in LF alone, and the build ends a line only at CR)";
    }
  } else {
    error.text = base::foundText(failure.code);
  }
  return error;
}

}  // namespace builder

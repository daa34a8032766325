#include "builder/check_source.h"

#if defined(__SSE2__) && !defined(CMDBUILD_PLAIN_SCAN)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "builder/kept_bytes.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/file_table.h"
#include "textio/run.h"

namespace builder {

using base::ByteString;

namespace {

// The values index keywordWords, so both lists must keep the same order.
enum class Keyword { none, command, params, needs, beginAsm };

constexpr std::string_view keywordWords[] = {"", "COMMAND", "PARAMS", "NEEDS", "BEGIN_ASM"};

std::string_view wordOf(Keyword keyword) { return keywordWords[static_cast<int>(keyword)]; }

// The text upper-cased as the build upper-cases a field (code page 437).
std::string upperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(base::upperCaseByte(static_cast<uint8_t>(c)));
  return upper;
}

// Equal to `capitals` once upper-cased as the build upper-cases a field.
bool equalUpperCased(std::string_view text, std::string_view capitals) {
  if (text.size() != capitals.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (base::upperCaseByte(static_cast<uint8_t>(text[i])) != static_cast<uint8_t>(capitals[i])) {
      return false;
    }
  }
  return true;
}

// A section keyword as the parser recognises one: in any letter case.
Keyword keywordOf(std::string_view field) {
  for (int k = 1; k <= 4; ++k) {
    if (equalUpperCased(field, keywordWords[k])) return static_cast<Keyword>(k);
  }
  return Keyword::none;
}

// Equal ignoring letter case, and not equal: a word that counts only in
// capitals, written otherwise.
bool wrongCase(std::string_view word, std::string_view capitals) {
  return word != capitals && equalUpperCased(word, capitals);
}

// Removes spaces only, not tabs or line ends; a text of nothing but spaces gives an empty view.
std::string_view trimmedRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trimmedBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool endsInSpace(std::string_view text) { return !text.empty() && text.back() == ' '; }

// A CR inside a field shows that the field ran on past the end of its line, as a quoted one can.
bool holdsLineEnd(std::string_view field) { return field.find('\r') != std::string::npos; }

// The edit distance of two words, two neighbouring letters swapped counting
// as one edit, counted up to `limit` + 1.
size_t editDistance(std::string_view a, std::string_view b, size_t limit) {
  const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  std::vector<size_t> before(b.size() + 1), row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      next[j] =
          std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        next[j] = std::min(next[j], before[j - 2] + 1);
      }
    }
    std::swap(before, row);
    std::swap(row, next);
  }
  return row[b.size()];
}

// The keyword a mistyped word is closest to: two edits at most, and fewer
// than half its letters.
std::optional<std::string_view> closestKeyword(std::string_view word) {
  const std::string upper = upperCased(word);
  std::optional<std::string_view> best;
  // The limit grows with the word: 0 for one letter, 1 for two or three, 2 from four on. "NEED"
  // may thus differ by 2 and finds NEEDS at distance 1.
  size_t bestDistance = std::min<size_t>(2, upper.size() / 2);
  for (int k = 1; k <= 4; ++k) {
    const size_t distance = editDistance(upper, keywordWords[k], bestDistance);
    // The first hit may lie right at the limit; a later keyword must be strictly closer, so a tie
    // goes to the earlier one in keywordWords.
    if (distance <= bestDistance && (!best || distance < bestDistance)) {
      best = keywordWords[k];
      bestDistance = distance;
    }
  }
  return best;
}

// "Did you mean" by one letter: for names of up to this length, and for at
// most maxCandidates names that share a form with the one looked for.
constexpr size_t longestNearName = 64;
constexpr int maxCandidates = 256;

size_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

// The hashes of the name and of each form of it with one letter left out:
// two names one edit apart (a letter changed, added, left out, or two
// swapped) share one of them.
template <class Each>
void nearForms(const std::string& upper, Each each) {
  each(hashOf(upper));
  std::string form;
  for (size_t i = 0; i < upper.size(); ++i) {
    form.assign(upper, 0, i);
    form.append(upper, i + 1);
    each(hashOf(form));
  }
}

void makeCandidates(FirstDefinitions::Candidates& candidates) {
  if (candidates.made) return;
  candidates.made = true;
  const NameTables& names = tables();
  for (int16_t position = 1; position <= names.commandCount; ++position) {
    const std::string upper = upperCased(names.CommandNames[position].view());
    candidates.byUpperCase[hashOf(upper)].push_back(position);
    if (upper.size() < 3 || upper.size() > longestNearName + 1) continue;
    nearForms(upper, [&](size_t hash) { candidates.byNearForm.emplace_back(hash, position); });
  }
  std::sort(candidates.byNearForm.begin(), candidates.byNearForm.end());
}

// A collected command name that differs from `name` only in letter case or,
// for a name of four letters or more, by one edit: the first such in the
// name table.
std::optional<std::string> similarName(std::string_view name,
                                       FirstDefinitions::Candidates& candidates) {
  makeCandidates(candidates);
  const NameTables& names = tables();
  const std::string upper = upperCased(name);
  if (const auto same = candidates.byUpperCase.find(hashOf(upper));
      same != candidates.byUpperCase.end()) {
    for (const int16_t position : same->second) {
      const std::string_view candidate = names.CommandNames[position].view();
      if (upperCased(candidate) == upper) return std::string(candidate);
    }
  }
  if (upper.size() < 4 || upper.size() > longestNearName) return std::nullopt;
  int16_t best = 0;
  int compared = 0;
  nearForms(upper, [&](size_t hash) {
    const auto& forms = candidates.byNearForm;
    for (auto at = std::lower_bound(forms.begin(), forms.end(), std::make_pair(hash, int16_t{0}));
         at != forms.end() && at->first == hash && compared < maxCandidates; ++at, ++compared) {
      if (best != 0 && at->second >= best) break;  // the positions of a hash are in order
      const std::string candidate = upperCased(names.CommandNames[at->second].view());
      if (editDistance(upper, candidate, 1) <= 1) best = at->second;
    }
  });
  if (best == 0) return std::nullopt;
  return std::string(names.CommandNames[best].view());
}

std::string lineAndColumn(SourcePosition position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

std::string positionText(const std::string& path, SourcePosition position) {
  return shownPath(path) + ":" + lineAndColumn(position);
}

std::string hexBytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    // Room for a space, two digits and the ending zero. The cast below keeps to two digits: a
    // negative char would be widened to int and 0xE2 printed as FFFFFFE2.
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

std::string linesDo(int count) {
  return count == 1 ? "1 line does" : std::to_string(count) + " lines do";
}

void lineEndWarnings(const SourceText& text, Findings& out) {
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
    warnAt(raw.firstLf, "this line ends in LF alone (" + linesDo(raw.lfEnds) +
                            ") while others end otherwise: the build joins it to the next line; "
                            "convert the file to CR LF line ends");
  } else if (kinds > 1) {
    warnAt(raw.firstCr, "this line ends in CR alone (" + linesDo(raw.crEnds) +
                            ") while others end in CR LF; convert the file to CR LF line ends");
  }
}

}  // namespace

// The cleaning pass has found the comment and the kept text: only what
// the checker needs beside them is looked for here, in one scan of the kept
// text. Cleaning cuts only spaces and the comment, so the quotes before the
// comment are those of the kept text.
void SourceText::sourceLine(uint64_t start, std::string_view line, size_t beforeComment,
                            std::string_view kept) {
  const bool comment = beforeComment < line.size();
  if (comment) noteIgnores(start, line, beforeComment);
  if (kept.empty()) return;
  copy.addKeptText(start + static_cast<uint64_t>(kept.data() - line.data()), kept);
  // Only a line with a comment can hold a ';' inside quotes.
  if (!comment || (keptBytes<doubleQuoteByte | singleQuoteByte>(kept)) == 0) return;
  const bool doubleOpen = std::count(kept.begin(), kept.end(), '"') % 2 == 1;
  const bool singleOpen = std::count(kept.begin(), kept.end(), '\'') % 2 == 1;
  if (doubleOpen || singleOpen) {
    const auto keptLine = static_cast<int>(copy.keptLineCount()) - 1;
    quotedSemicolons.push_back({keptLine, start + beforeComment, doubleOpen, singleOpen});
  }
}

// Each "cmdbuild-check: ignore NAME[,NAME]" in the comment of a line: a
// line of the build may hold several of the editor's lines (LF alone). The
// names are kept by the mark's offset: the line it is on is told once the
// whole source has been looked at.
void SourceText::noteIgnores(uint64_t start, std::string_view line, size_t comment) {
  static constexpr std::string_view mark = "cmdbuild-check:";
  // Few comments hold a colon: those without one are passed at once.
  if (line.find(':', comment) == std::string_view::npos) return;
  for (size_t at = line.find(mark, comment); at != std::string_view::npos;
       at = line.find(mark, at + mark.size())) {
    std::string_view rest = line.substr(at + mark.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (rest.rfind("ignore", 0) != 0) continue;
    rest.remove_prefix(6);
    rest = rest.substr(0, rest.find_first_of("\r\n;"));
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view name = trimmedBlanks(rest.substr(0, comma));
      IgnoredName ignore{start + at, static_cast<uint8_t>(name.size()), {}};
      if (!name.empty() && name.size() <= sizeof ignore.name) {
        std::copy(name.begin(), name.end(), ignore.name);
        ignored.push_back(ignore);
      }
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
}

// The names of the comments on the line or the line before: those whose
// marks lie from the start of the line before up to the start of the line
// after.
bool SourceText::ignores(int line, std::string_view name) const {
  if (line < 1 || ignored.empty()) return false;
  const RawSource::LineSpan lines = raw.linesFrom(std::max(line - 1, 1), line);
  const size_t after = ignored.upperBound(
      lines.end - 1, [](uint64_t offset, const IgnoredName& kept) { return offset < kept.at; });
  for (size_t i = after; i-- > 0;) {
    const IgnoredName kept = ignored[i];
    if (kept.at < lines.begin) break;
    if (std::string_view(kept.name, kept.length) == name) return true;
  }
  return false;
}

std::string sourceHostPath(int position, const base::Caller& caller) {
  const base::ByteString path = libraryPath(tables().LibraryFiles[position], "TXT");
  return textio::files::resolvedHostPath(path.view(), caller);
}

void rawSourceWarnings(const SourceText& text, Findings& out) {
  const RawSource& raw = text.raw;
  if (raw.byteOrderMark) {
    out.push_back(sourceWarning(
        text, {1, 1}, "byte-order-mark",
        "the file begins with a UTF-8 byte order mark: the build reads its three bytes as "
        "text, so the first word is no keyword; save the file without it"));
    out.back().fix = SourceEdit{0, 3, ""};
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
                                    std::to_string(raw.size - raw.ctrlZ - 1) +
                                    " bytes behind it; remove the Ctrl-Z"));
  }
}

SourceChecker::SourceChecker(const SourceText& text, FirstDefinitions& firstDefinitions,
                             DiscoveryView discovery, Findings& out)
    : text_(text),
      firstDefinitions_(firstDefinitions),
      counted_(std::move(discovery.counted)),
      acrossLines_(std::move(discovery.acrossLines)),
      out_(out) {}

void SourceChecker::warn(uint64_t copyOffset, std::string name, std::string message,
                         std::optional<SourceEdit> fix) {
  out_.push_back(
      sourceWarning(text_, text_.ofCopy(copyOffset), std::move(name), std::move(message)));
  out_.back().fix = std::move(fix);
}

std::optional<SourceEdit> SourceChecker::fieldEdit(uint64_t copyStart, size_t length,
                                                   std::string replacement) const {
  const CopyMap::KeptText line = text_.copy.keptText(text_.copy.keptLineAt(copyStart));
  if (copyStart + length > line.copyStart + line.length || !plainFields(line)) {
    return std::nullopt;
  }
  const uint64_t begin = line.sourceStart + (copyStart - line.copyStart);
  return SourceEdit{begin, begin + length, std::move(replacement)};
}

// Whether a copy offset on the kept line is its source offset plus the
// same distance for every field: no double quote, TAB or LF in it, which
// the field reader treats specially. Its bytes are read from the copy.
bool SourceChecker::plainFields(const CopyMap::KeptText& line) const {
  std::string bytes;
  if (!text_.readCopy || !text_.readCopy(line.copyStart, line.length, bytes)) return false;
  return keptBytes<doubleQuoteByte | tabOrLineFeedByte>(bytes) == 0;
}

bool SourceChecker::quotedSemicolonOn(int keptLine) const {
  // The cleaning pass notes at most one cut a kept line, in order.
  const LineRecords<SourceText::QuotedSemicolon>& cuts = text_.quotedSemicolons;
  const size_t after = cuts.upperBound(
      keptLine,
      [](int line, const SourceText::QuotedSemicolon& cut) { return line < cut.keptLine; });
  if (after == 0) return false;
  const SourceText::QuotedSemicolon cut = cuts[after - 1];
  return cut.keptLine == keptLine && cut.doubleQuoteOpen;
}

// A quoted field that runs over a line end; the warning about the ';' that
// cut its line says it better, when there is one.
bool SourceChecker::warnOpenQuote(uint64_t start, std::string_view field) {
  // The result tells whether the field runs over a line end, not whether a warning was given:
  // callers stop at true in both cases, since such a field's content means nothing to the further
  // checks.
  if (!holdsLineEnd(field)) return false;
  if (!quotedSemicolonOn(text_.copy.keptLineAt(start))) {
    warn(start, "open-quote",
         "the quote opened here is not closed on its line: the build reads everything up to "
         "the next quote (or the end of the file) as one field; close the quote");
  }
  return true;
}

// A COMMAND the parser reads that the first pass did not count: a quoted
// field of the first pass holds it.
void SourceChecker::checkHiddenCommand(uint64_t start) {
  if (std::binary_search(counted_.begin(), counted_.end(), start)) return;
  const auto after = std::upper_bound(
      acrossLines_.begin(), acrossLines_.end(), start,
      [](uint64_t at, const DiscoveryView::Span& span) { return at < span.start; });
  if (after == acrossLines_.begin() || start >= std::prev(after)->end) return;
  const size_t span = static_cast<size_t>(after - acrossLines_.begin()) - 1;
  HiddenCommands& hidden = hidden_[span];
  if (hidden.count++ == 0) hidden.first = start;
  hiddenSpan_ = span;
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
        checkHiddenCommand(start);
        break;
      case Keyword::params:
      case Keyword::needs:
        reading_ = Reading::list;
        list_ = keyword == Keyword::params ? ListKind::params : ListKind::needs;
        listRanOn_ = false;
        break;
      default:
        reading_ = Reading::assembly;
        block_ = Block{};
        block_.open = true;
        block_.start = start;
        block_.command = commandName_;
    }
    return;
  }
  reading_ = Reading::topLevel;
  if (field.empty() || warnOpenQuote(start, field)) return;
  const std::string_view word = field;
  if (endsInSpace(word) && keywordOf(trimmedRight(word)) != Keyword::none) {
    const size_t kept = trimmedRight(word).size();
    warn(start + (fieldEdit(start, word.size(), "") ? kept : 0), "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build does not take it for the "
             "keyword and skips it; remove the space",
         fieldEdit(start + kept, word.size() - kept, ""));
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
  if (hiddenSpan_) {
    HiddenCommands& hidden = hidden_[*hiddenSpan_];
    if (hidden.count == 1) hidden.firstName = commandName_;
    hiddenNames_.try_emplace(commandName_, *hiddenSpan_);
    hiddenSpan_.reset();
  }
  if (warnOpenQuote(start, name)) return;
  if (name.empty()) {
    warn(start, "empty-name",
         "COMMAND has an empty name here: the build writes an entry without a name, which no "
         "NEEDS can find by name; write the name between COMMAND and the remark");
    return;
  }
  if (endsInSpace(name)) {
    const size_t kept = trimmedRight(name).size();
    warn(start + (fieldEdit(start, name.size(), "") ? kept : 0), "space-before-comma",
         "the name " + quoted(name) +
             " has a space before its comma: the build keeps the space in the name; remove it",
         fieldEdit(start + kept, name.size() - kept, ""));
  }
  // A name the first pass did not collect has no number: the warning about
  // what hid it says it all.
  const int16_t number = findCommand(ByteString(name));
  if (number == 0) return;
  const FirstDefinitions::Where here{text_.path, text_.ofCopy(start)};
  const auto [first, added] = firstDefinitions_.byNumber.try_emplace(number, here);
  if (!added) {
    warn(start, "duplicate-command",
         quoted(name) + " is defined again (first at " +
             positionText(first->second.path, first->second.position) +
             "): the build writes both entries, and every NEEDS of it names the first; rename "
             "or remove one");
    return;
  }
  const std::string upper = upperCased(name);
  std::vector<int16_t>& alike = firstDefinitions_.byUpperCase[std::hash<std::string>()(upper)];
  for (const int16_t other : alike) {
    const std::string_view twin = tables().CommandNames[other].view();
    if (upperCased(twin) != upper) continue;  // another name of the same hash
    const FirstDefinitions::Where& there = firstDefinitions_.byNumber.at(other);
    warn(start, "case-twin",
         quoted(name) + " differs from " + quoted(twin) + " (at " +
             positionText(there.path, there.position) +
             ") only in letter case: the build writes two commands, and a NEEDS finds each "
             "only in its own letter case; rename one");
    break;
  }
  alike.push_back(number);
}

void SourceChecker::commandRemark(uint64_t start, std::string_view remark) {
  reading_ = Reading::topLevel;
  if (warnOpenQuote(start, remark)) return;
  const Keyword keyword = keywordOf(remark);
  if (keyword == Keyword::none) return;
  // The keyword may be a COMMAND that discovery counted; this warning accounts for it, so finish()
  // does not report it a second time.
  explained_.insert(start);
  // In COMMAND,A,PARAMS,INTEGER,NULL the word PARAMS becomes the remark, and INTEGER and NULL then
  // arrive as top-level fields. Without this, INTEGER would be reported as unknown.
  skippingUnknown_ = true;  // what the lost section held follows
  warn(start, "keyword-as-remark",
       "the build takes this " + std::string(wordOf(keyword)) + " as the remark of COMMAND " +
           quoted(commandName_) +
           " (the field after its name) and loses its section; write a remark: COMMAND," +
           printable(commandName_) + ",remark");
}

void SourceChecker::listEntry(ListKind list, uint64_t start, std::string_view entry,
                              int16_t value) {
  if (listKeyword_ && !listKeyword_->after) listKeyword_->after = std::string(entry);
  if (listRanOn_) return;  // one warning for a list that runs on
  if (warnOpenQuote(start, entry)) return;
  const Keyword keyword = keywordOf(entry);
  if (keyword != Keyword::none) {
    listRanOn_ = true;
    explained_.insert(start);
    listKeyword_ = ListKeyword{start, std::string(wordOf(keyword)), list, sectionStart_, value, {}};
    return;
  }
  const bool params = list == ListKind::params;
  if (entry.empty()) {
    // The extra comma: the one this entry begins at, or the one that ends
    // its line when the entry is the line's end.
    const CopyMap::KeptText line = text_.copy.keptText(text_.copy.keptLineAt(start));
    uint64_t comma = start;
    if (start >= line.copyStart + line.length && line.lastByte == ',') comma = start - 1;
    warn(comma, "empty-entry",
         std::string("an empty ") + (params ? "type word" : "needed name") + " in this " +
             (params ? "PARAMS" : "NEEDS") + " list: the build stores " +
             (params ? "the type 'other'" : "a need of 0") + " for it; remove the extra comma");
    // One fix for each comma: an empty entry at a line's end may share its
    // comma with the empty entry before it.
    if (auto fix = fieldEdit(comma, 1, ""); fix && lastEmptyEntryFix_ != fix->begin) {
      lastEmptyEntryFix_ = fix->begin;
      out_.back().fix = std::move(fix);
    }
    return;
  }
  if (wrongCase(entry, "NULL")) {
    warn(start, "word-case",
         quoted(entry) +
             " does not end the list: NULL counts only in capitals, so the build reads it as " +
             (params ? "a type word" : "a needed name") + " and the list goes on; write NULL",
         fieldEdit(start, entry.size(), "NULL"));
    return;
  }
  if (params) {
    checkParamsEntry(start, entry);
  } else {
    checkNeedsEntry(start, entry, value);
  }
}

void SourceChecker::listEnd(uint64_t start) { checkListEnd(start); }

// A keyword read as a list entry: written as one, when the NULL stands on
// its line; the list's NULL forgotten otherwise.
void SourceChecker::checkListEnd(uint64_t nullAt) {
  if (!listKeyword_) return;
  const ListKeyword entry = std::move(*listKeyword_);
  listKeyword_.reset();
  const bool params = entry.list == ListKind::params;
  const char* listWord = params ? "PARAMS" : "NEEDS";
  const char* entryWords = params ? "type words" : "needed names";
  // The whole list on one line: the keyword was written as an entry.
  const int listLine = text_.copy.keptLineAt(entry.sectionStart);
  const bool sameLine = nullAt != UINT64_MAX && text_.copy.keptLineAt(nullAt) == listLine &&
                        text_.copy.keptLineAt(entry.at) == listLine;
  if (!sameLine) {
    warn(entry.at, "list-runs-on",
         std::string("the ") + listWord + " list at " +
             lineAndColumn(text_.ofCopy(entry.sectionStart)) + " has no NULL before this " +
             entry.keyword + ": the build reads it and what follows as " + entryWords +
             " up to the next NULL; end the list with NULL");
    return;
  }
  // A needed command that happens to be named like a keyword is meant.
  if (!params && entry.value != 0 && entry.keyword != "COMMAND") return;
  std::string message = entry.keyword + " in this " + listWord + " list, which ends with the " +
                        "NULL at " + lineAndColumn(text_.ofCopy(nullAt)) + ", is " +
                        (params ? "a type word" : "a needed name") + " there: the build stores " +
                        (params ? "the type 'other'" : "a need of " + std::to_string(entry.value)) +
                        " for it";
  if (entry.keyword == "COMMAND") {
    const std::string name = entry.after ? quoted(*entry.after) : "'NULL'";
    message += ", and the first pass counts it with " + name +
               " behind it as a command name that no entry has: the count at the head of "
               "COMMAND.DAT exceeds its entries, and a NEEDS of " +
               name + " names a command never written";
  }
  message += "; write the " + entry.keyword + " on a line of its own behind the NULL";
  warn(entry.at, "keyword-in-list", message);
}

void SourceChecker::checkParamsEntry(uint64_t start, std::string_view entry) {
  const std::string_view word = entry;
  const size_t kept = trimmedRight(word).size();
  // Where a space before the comma is shown: at the space when a fix can
  // take it out, at the field otherwise.
  const auto space = [&] { return start + (fieldEdit(start, word.size(), "") ? kept : 0); };
  if (wrongCase(word, "INTEGER")) {
    warn(start, "word-case",
         quoted(word) + " gives the type 'other': INTEGER counts only in capitals; write INTEGER",
         fieldEdit(start, word.size(), "INTEGER"));
  } else if (endsInSpace(word) && upperCased(trimmedRight(word)) == "INTEGER") {
    warn(space(), "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build keeps the space, so the type "
             "is 'other'; remove the space",
         trimmedRight(word) == "INTEGER" ? fieldEdit(start + kept, word.size() - kept, "")
                                         : std::nullopt);
  } else if (endsInSpace(word) && upperCased(trimmedRight(word)) == "NULL") {
    warn(space(), "space-before-comma",
         quoted(word) +
             " has a space before its comma: the build keeps the space, so it does "
             "not end the list; remove the space",
         trimmedRight(word) == "NULL" ? fieldEdit(start + kept, word.size() - kept, "")
                                      : std::nullopt);
  }
}

void SourceChecker::checkNeedsEntry(uint64_t start, std::string_view entry, int16_t number) {
  if (number != 0) return;
  const std::string_view name = entry;
  const std::string_view trimmed = trimmedRight(name);
  if (endsInSpace(name) && (findCommand(ByteString(trimmed)) != 0 || trimmed == "NULL")) {
    const size_t kept = trimmed.size();
    warn(start + (fieldEdit(start, name.size(), "") ? kept : 0), "space-before-comma",
         "the name " + quoted(name) +
             " has a space before its comma: the build looks for it with the space and finds "
             "nothing; remove the space",
         fieldEdit(start + kept, name.size() - kept, ""));
    return;
  }
  // A quoted field of the first pass ahead may hold the COMMAND of this
  // name: what the need is told waits until the source has been read.
  if (hiddenNames_.count(std::string(name)) == 0 && !acrossLines_.empty() &&
      acrossLines_.back().end > start) {
    heldNeeds_.push_back(start, name);
    return;
  }
  warnUnknownNeed(start, name);
}

void SourceChecker::warnUnknownNeed(uint64_t start, std::string_view name) {
  if (const auto hidden = hiddenNames_.find(std::string(name)); hidden != hiddenNames_.end()) {
    const DiscoveryView::Span& field = acrossLines_[hidden->second];
    warn(start, "unknown-need",
         "NEEDS " + quoted(name) +
             ", which names a command the first pass did not count: its "
             "COMMAND lies in the field the first pass reads from the double quote at " +
             lineAndColumn(text_.ofCopy(field.start)) + ", so the build stores 0 for it");
    return;
  }
  std::string message =
      "NEEDS " + quoted(name) + ", which names no command: the build stores 0 for it";
  if (const auto similar = similarName(name, firstDefinitions_.candidates)) {
    message += "; did you mean " + quoted(*similar) + "?";
  }
  warn(start, "unknown-need", message);
}

// Once the parser has read what it reads of the source, every COMMAND it
// found in a quoted field of the first pass is known.
void SourceChecker::warnHeldNeeds() {
  heldNeeds_.drain([&](uint64_t start, std::string_view name) { warnUnknownNeed(start, name); });
}

void HeldNeeds::push_back(uint64_t start, std::string_view name) {
  const uint64_t head[2] = {start, name.size()};
  held_.append(reinterpret_cast<const char*>(head), sizeof head);
  held_.append(name);
  if (held_.size() < heldBytes) return;
  file_.write(fileEnd_, held_.data(), held_.size());
  fileEnd_ += held_.size();
  held_.clear();
}

void HeldNeeds::drain(const std::function<void(uint64_t, std::string_view)>& each) {
  std::string name;
  for (uint64_t at = 0; at < fileEnd_;) {
    uint64_t head[2];
    file_.read(at, head, sizeof head);
    name.resize(static_cast<size_t>(head[1]));
    file_.read(at + sizeof head, name.data(), name.size());
    at += sizeof head + name.size();
    each(head[0], name);
  }
  for (size_t at = 0; at < held_.size();) {
    uint64_t head[2];
    std::memcpy(head, held_.data() + at, sizeof head);
    at += sizeof head;
    each(head[0], std::string_view(held_).substr(at, static_cast<size_t>(head[1])));
    at += static_cast<size_t>(head[1]);
  }
  held_.clear();
  file_.reset();
  fileEnd_ = 0;
}

namespace {

// Whether a byte is the first letter of a section keyword, in either case.
bool beginsKeyword(char byte) {
  switch (byte | 0x20) {
    case 'c':
    case 'p':
    case 'n':
    case 'b':
      return true;
    default:
      return false;
  }
}

// Whether the first byte the field reader keeps of the line (past the
// spaces before the field and the TABs and LFs it drops) is a keyword's
// first letter: most lines of assembly text are turned away here.
[[gnu::always_inline]] inline bool mayBeginKeyword(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  while (first < line.size() && (line[first] == '\t' || line[first] == '\n')) ++first;
  return first < line.size() && beginsKeyword(line[first]);
}

// The first field of an assembly line as the parser would read it at the
// top level, upper-cased when it is a section keyword; empty otherwise.
std::string_view keywordStarting(std::string_view line) {
  if (!mayBeginKeyword(line)) return {};
  size_t begin = 0;
  while (begin < line.size() && line[begin] == ' ') ++begin;
  // No keyword is longer than BEGIN_ASM: a longer field is none.
  constexpr size_t longestKeyword = 9;
  char field[longestKeyword];
  size_t length = 0;
  for (size_t i = begin; i < line.size() && line[i] != ','; ++i) {
    if (line[i] == '\t' || line[i] == '\n') continue;
    if (length == longestKeyword) return {};
    field[length++] = line[i];
  }
  return wordOf(keywordOf({field, length}));
}

// Whether the line's first byte other than a space, TAB or LF is the first
// letter of END_ASM or of a keyword: only such a line needs a look of its
// own (mayLookLikeEndAsm, mayBeginKeyword).
bool mayNeedALook(std::string_view line) {
  size_t first = 0;
  while (first < line.size() &&
         (line[first] == ' ' || line[first] == '\t' || line[first] == '\n')) {
    ++first;
  }
  return first < line.size() && (beginsKeyword(line[first]) || (line[first] | 0x20) == 'e');
}

// Whether the line's first byte other than a space or TAB is an E, as in a
// line meant as END_ASM: most lines of assembly text are turned away here.
bool mayLookLikeEndAsm(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  return first < line.size() && (line[first] | 0x20) == 'e';
}

}  // namespace

// A line that a person meant as END_ASM: with a TAB or space around it, a
// space for its underscore or none, or a comma or more text behind it.
void SourceChecker::checkLookAlike(uint64_t start, std::string_view line) {
  if (block_.lookAlike) return;
  size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  if (first == line.size() || (line[first] | 0x20) != 'e') return;
  const std::string upper = upperCased(trimmedBlanks(line));
  const CopyMap::KeptText kept = text_.copy.keptText(text_.copy.keptLineAt(start));
  const SourceEdit wholeLine{kept.sourceStart, kept.sourceStart + kept.length, "END_ASM"};
  std::optional<SourceEdit> fix;
  std::string what;
  if (wrongCase(line, "END_ASM")) {
    block_.lookAlike =
        sourceWarning(text_, text_.ofCopy(start), "word-case",
                      quoted(line) +
                          " does not end the block: END_ASM counts only in capitals, so the build "
                          "reads it as assembly text and the block goes on");
    block_.lookAlike->fix = wholeLine;
    block_.lookAlikeAt = start;
    return;
  }
  if (upper == "END_ASM" || upper == "END ASM" || upper == "ENDASM") {
    fix = wholeLine;
  } else if (upper.rfind("END_ASM,", 0) == 0 &&
             upper.find_first_not_of(" \t,", 8) == std::string::npos) {
    fix = wholeLine;
  } else if (!(upper.rfind("END_ASM", 0) == 0 && upper.size() > 7 &&
               (upper[7] == ' ' || upper[7] == '\t' || upper[7] == ','))) {
    return;
  }
  block_.lookAlike =
      sourceWarning(text_, text_.ofCopy(start), "end-asm-look-alike",
                    quoted(line) +
                        " does not end the block: only a line that is exactly END_ASM does, so the "
                        "build reads it as assembly text and the block goes on");
  block_.lookAlike->fix = std::move(fix);
  block_.lookAlikeAt = start;
}

// The first line of a block's text: one on the line of its BEGIN_ASM was
// written behind it.
void SourceChecker::checkFirstLine(uint64_t start, std::string_view line) {
  const int keptLine = text_.copy.keptLineAt(start);
  if (keptLine != text_.copy.keptLineAt(block_.start)) return;
  const CopyMap::KeptText kept = text_.copy.keptText(keptLine);
  if (line.empty()) {
    warn(start - 1, "text-behind-begin-asm",
         "BEGIN_ASM ends in a comma: the build starts the assembly text of " +
             quoted(block_.command) + " with an empty line; remove the comma",
         kept.lastByte == ','
             ? std::optional<SourceEdit>(SourceEdit{kept.sourceStart + kept.length - 1,
                                                    kept.sourceStart + kept.length, ""})
             : std::nullopt);
  } else {
    warn(start, "text-behind-begin-asm",
         "the build takes " + quoted(line) +
             ", behind BEGIN_ASM on its line, as the first "
             "line of the assembly text of " +
             quoted(block_.command) + "; write it on a line of its own below BEGIN_ASM");
  }
}

namespace {

// The first CR of `text` from `at` on, or its size: sixteen bytes at a
// time while sixteen are left (a line of assembly text is short, and a
// call of the C library's search costs more than the search), a byte at a
// time after and with CMDBUILD_PLAIN_SCAN.
size_t nextCarriageReturn(std::string_view text, size_t at) {
  const char* const bytes = text.data();
#if defined(__SSE2__) && !defined(CMDBUILD_PLAIN_SCAN)
  const __m128i ret = _mm_set1_epi8('\r');
  for (; text.size() - at >= 16; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, ret)); mask != 0) {
      return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  while (at < text.size() && bytes[at] != '\r') ++at;
  return at;
}

}  // namespace

// The lines lie one after the other, each with its CR LF: a line holds no
// CR. They are one run of the copy, and the keywords discovery counted in
// them are those from its start to its end; a line is looked at alone only
// when it may be like END_ASM or hold a keyword, and the first one for
// what stands behind BEGIN_ASM.
void SourceChecker::assemblyText(uint64_t start, std::string_view lines) {
  if (lines.empty()) return;
  addAssemblyRun(start, start + lines.size());
  noteCountedKeywords(start, start + lines.size());
  for (size_t at = 0; at < lines.size();) {
    const size_t end = nextCarriageReturn(lines, at);
    const std::string_view line = lines.substr(at, end - at);
    if (block_.firstLine) {
      checkFirstLine(start + at, line);
      block_.firstLine = false;
    }
    if (mayNeedALook(line)) lookAtAssemblyLine(start + at, line);
    at = end + 2;
  }
}

void SourceChecker::assemblyEnd(uint64_t start) {
  addAssemblyRun(start, start + std::string_view("END_ASM\r\n").size());
  reading_ = Reading::topLevel;
  endBlock(true, start);
}

// The parser reads forward: the runs come in order, each behind the one
// before or joining it.
void SourceChecker::addAssemblyRun(uint64_t start, uint64_t end) {
  if (!assemblyLines_.empty() && start <= assemblyLines_.back().second) {
    assemblyLines_.back().second = std::max(assemblyLines_.back().second, end);
  } else {
    assemblyLines_.push_back({start, end});
  }
}

// The keywords discovery counted from `start` to before `end`: the text
// explains them.
void SourceChecker::noteCountedKeywords(uint64_t start, uint64_t end) {
  // The text comes in order: the first counted keyword at or after this
  // start is at or after the last one's.
  if (start < countedFrom_) nextCounted_ = 0;
  countedFrom_ = start;
  while (nextCounted_ < counted_.size() && counted_[nextCounted_] < start) ++nextCounted_;
  for (size_t i = nextCounted_; i < counted_.size() && counted_[i] < end; ++i) {
    explained_.insert(counted_[i]);
    block_.counted.push_back(counted_[i]);
  }
}

void SourceChecker::lookAtAssemblyLine(uint64_t start, std::string_view line) {
  if (!block_.lookAlike && mayLookLikeEndAsm(line)) checkLookAlike(start, line);
  if (mayBeginKeyword(line)) {
    if (const std::string_view keyword = keywordStarting(line); !keyword.empty()) {
      block_.keywordLines.emplace_back(start, keyword);
    }
  }
}

// Once a block has ended, at END_ASM (`ended`, the END_ASM at `endAt`) or at
// the end of the file: a line that looks like END_ASM, or the definitions
// the block ran into, or else each COMMAND in its text.
void SourceChecker::endBlock(bool ended, uint64_t endAt) {
  if (!block_.open) return;
  Block block = std::move(block_);
  block_ = Block{};
  const std::string until =
      ended ? "the END_ASM at " + lineAndColumn(text_.ofCopy(endAt)) : "the end of the file";
  // The counted keywords from `cause` on are the consequence of a finding.
  uint64_t cause = UINT64_MAX;
  const uint64_t lookAlikeAt = block.lookAlike ? block.lookAlikeAt : UINT64_MAX;
  const auto& keywordLines = block.keywordLines;
  // Definitions in the text before a look-alike of END_ASM, with a
  // BEGIN_ASM behind them or the end of the file: the block's END_ASM is
  // missing before the first of them.
  if (!keywordLines.empty() && keywordLines.front().first < lookAlikeAt) {
    const auto& first = keywordLines.front();
    const bool beginsAnother =
        std::any_of(keywordLines.begin() + 1, keywordLines.end(),
                    [](const auto& line) { return line.second == "BEGIN_ASM"; });
    if (!ended || beginsAnother) {
      cause = first.first;
      const CopyMap::KeptText kept = text_.copy.keptText(text_.copy.keptLineAt(first.first));
      warn(first.first, "missing-end-asm",
           "the assembly text of " + quoted(block.command) + " (BEGIN_ASM at " +
               lineAndColumn(text_.ofCopy(block.start)) + ") has no END_ASM before this " +
               first.second + ": the build reads this line and every line up to " + until +
               " as assembly text of " + quoted(block.command) +
               ", so the definitions there are never written; write END_ASM on a line before "
               "this one",
           SourceEdit{kept.sourceStart, kept.sourceStart, "END_ASM\r\n"});
    }
  }
  if (block.lookAlike) {
    Diagnostic warning = std::move(*block.lookAlike);
    const auto behind = std::find_if(keywordLines.begin(), keywordLines.end(),
                                     [&](const auto& line) { return line.first > lookAlikeAt; });
    warning.text += " up to " + until;
    if (behind != keywordLines.end()) {
      cause = std::min(cause, behind->first);
      warning.text += ", taking the " + behind->second + " at " +
                      lineAndColumn(text_.ofCopy(behind->first)) +
                      " with it, so the definitions there are never written";
    }
    warning.text +=
        warning.name == "word-case" ? "; write END_ASM" : "; write END_ASM alone on its line";
    out_.push_back(std::move(warning));
  }
  for (const uint64_t at : block.counted) {
    if (at >= cause) continue;
    warn(at, "command-in-text",
         "COMMAND inside assembly text: the first pass counts it and the word behind it as a "
         "command, so the count at the head of COMMAND.DAT exceeds its entries; reword the line");
  }
}

void SourceChecker::stopped() {
  endBlock(false, 0);
  checkListEnd(UINT64_MAX);
  warnHeldNeeds();
}

// Whether a run of assembly lines lies on the kept line: the last run that
// begins before the line's end ends after its start.
bool SourceChecker::isAssemblyLine(int keptLine) const {
  if (keptLine < 0) return false;
  const CopyMap::KeptText kept = text_.copy.keptText(keptLine);
  const uint64_t end = kept.copyStart + kept.length + 2;
  const auto after =
      std::upper_bound(assemblyLines_.begin(), assemblyLines_.end(), end,
                       [](uint64_t offset, const std::pair<uint64_t, uint64_t>& run) {
                         return offset <= run.first;
                       });
  return after != assemblyLines_.begin() && (after - 1)->second > kept.copyStart;
}

void SourceChecker::finish() {
  stopped();
  for (const auto& [span, hidden] : hidden_) {
    const DiscoveryView::Span& field = acrossLines_[span];
    const bool inText = isAssemblyLine(text_.copy.keptLineAt(field.start));
    const bool closed = field.end < text_.copy.size();
    std::string message =
        std::string("the first pass reads ") + (inText ? "assembly text as fields, and " : "") +
        "everything from this double quote up to " +
        (closed ? "the next one, at " + lineAndColumn(text_.ofCopy(field.end)) + ","
                : "the end of the file") +
        " as one field: it does not count the COMMAND of " + quoted(hidden.firstName) + " at " +
        lineAndColumn(text_.ofCopy(hidden.first)) +
        (hidden.count > 1 ? " and " + std::to_string(hidden.count - 1) + " more" : "") +
        " in it, so the build writes " + (hidden.count > 1 ? "those commands" : "that command") +
        " without " + std::string(hidden.count > 1 ? "their names" : "its name") +
        " and the count at the head of COMMAND.DAT falls short of "
        "its entries; " +
        (inText ? "write the text in single quotes, or the quote as its code, 34"
                : "close the quote on its line");
    warn(field.start, "quote-in-text", message);
  }
  for (const uint64_t at : counted_) {
    if (explained_.count(at) != 0) continue;
    warn(at, "command-in-text",
         "the first pass counts this COMMAND and the word behind it as a command, but the "
         "build starts none here, so the count at the head of COMMAND.DAT exceeds its entries");
  }
  for (size_t i = 0; i < text_.quotedSemicolons.size(); ++i) {
    const SourceText::QuotedSemicolon cut = text_.quotedSemicolons[i];
    const bool assembly = isAssemblyLine(cut.keptLine);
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

// Whether the line of the copy from `start` on is one the reader takes: a
// failure of its length there is then the text it was added to growing
// too long. Every kept line is as long as a line of its source at most.
bool SourceChecker::assemblyLineFits(uint64_t start) const {
  const CopyMap::KeptText kept = text_.copy.keptText(text_.copy.keptLineAt(start));
  const uint64_t end = kept.copyStart + kept.length;
  return end < start || end - start <= static_cast<uint64_t>(base::maxStringLength);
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
      if (reading_ == Reading::assembly && assemblyLineFits(failedAt)) {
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

// The library checker's look at one source: what the passes tell it while
// they read the source, turned into warnings with the source's own lines and
// columns, and the account of a failure met while reading it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/run_error.h"
#include "builder/diagnostic.h"
#include "builder/pass_observer.h"
#include "builder/source_map.h"
#include "builder/stage.h"

namespace builder {

// A source as a person sees it, beside its cleaned copy: filled while the
// cleaning pass reads it, `raw` by a RawSourceScan of the same bytes.
class SourceText final : public PassObserver {
 public:
  SourceText(std::string hostPath, RawSource raw)
      : path(std::move(hostPath)), raw(std::move(raw)) {}
  explicit SourceText(std::string hostPath) : path(std::move(hostPath)) {}
  void sourceLine(uint64_t start, std::string_view line, size_t beforeComment,
                  std::string_view kept) override;

  SourcePosition ofSource(uint64_t offset) const { return raw.positionOf(offset); }
  SourcePosition ofCopy(uint64_t offset) const { return ofSource(copy.sourceOffset(offset)); }

  // A ';' that cuts a line while a quote before it is open.
  struct QuotedSemicolon {
    int keptLine;
    uint64_t at;  // source offset
    bool doubleQuoteOpen;
    bool singleQuoteOpen;
  };

  // True when a comment "; cmdbuild-check: ignore NAME[,NAME]" on the
  // line or on the line before names the warning.
  bool ignores(int line, std::string_view name) const;
  void noteIgnores(uint64_t start, std::string_view line, size_t beforeComment);

  // The memory its line tables take; those tables cut to their records,
  // once the source is read; and moved to `spill`.
  size_t heldBytes() const {
    return raw.lineStarts.heldBytes() + copy.heldBytes() + quotedSemicolons.heldBytes() +
           ignored.heldBytes();
  }
  void seal() {
    raw.lineStarts.seal();
    copy.seal();
    quotedSemicolons.seal();
    ignored.seal();
  }
  void park(SpillFile& spill) {
    raw.lineStarts.park(spill);
    copy.park(spill);
    quotedSemicolons.park(spill);
    ignored.park(spill);
  }

  std::string path;
  RawSource raw;
  CopyMap copy;
  // All `count` bytes of the cleaned copy at `offset` into `bytes`, while
  // the copy is there (false when they cannot be read): for the rare
  // finding that needs them.
  std::function<bool(uint64_t offset, size_t count, std::string& bytes)> readCopy;
  LineRecords<QuotedSemicolon> quotedSemicolons;  // by kept line
  // A name an ignore comment gives, where its mark is: a name longer than
  // any warning's names none and is not kept.
  struct IgnoredName {
    uint64_t at;  // source offset of its "cmdbuild-check:"
    uint8_t length;
    char name[23];
  };
  LineRecords<IgnoredName> ignored;  // in the order of the source
};

// Where each collected command name was first defined, across the library,
// by its command number; and the numbers of the names defined, by a hash of
// the name upper-cased. The names themselves stay in the name table.
struct FirstDefinitions {
  struct Where {
    std::string path;
    SourcePosition position;
  };
  std::map<int16_t, Where> byNumber;
  std::unordered_map<size_t, std::vector<int16_t>> byUpperCase;

  // Every collected name by a hash of it upper-cased, and the hashes of it
  // and of each form of it with one letter left out (for a name of up to
  // 64 letters), sorted: made when a need first names no command, so that
  // "did you mean" looks only at names that may be one edit away.
  struct Candidates {
    bool made = false;
    std::unordered_map<size_t, std::vector<int16_t>> byUpperCase;
    std::vector<std::pair<size_t, int16_t>> byNearForm;
  } candidates;
};

// What the first pass made of a source's cleaned copy: the copy offsets of
// the keywords COMMAND it counted, in order, and of the quoted fields it
// read over a line end, each with the offset of its closing quote (or the
// end of the copy).
struct DiscoveryView {
  std::vector<uint64_t> counted;
  struct Span {
    uint64_t start;
    uint64_t end;
  };
  std::vector<Span> acrossLines;
};

// Needed names with their copy offsets, in the order they were held: the
// first ones in memory, the rest in a SpillFile, so that memory stays flat
// however many a source has.
class HeldNeeds {
 public:
  void push_back(uint64_t start, std::string_view name);
  // Hands out each, in order, once; none are left after.
  void drain(const std::function<void(uint64_t start, std::string_view name)>& each);

 private:
  static constexpr size_t heldBytes = 64 * 1024;
  std::string held_;  // records: the offset, the name's length, the name
  SpillFile file_;
  uint64_t fileEnd_ = 0;
};

// The path on disk of the source at `position` of LibraryFiles; a refused
// lookup raises its code, as the passes' own opening of the source does.
std::string sourceHostPath(int position, const base::Caller& caller = base::Caller::current());

// The warnings the raw bytes of a source give (line ends, encoding, Ctrl-Z).
void rawSourceWarnings(const SourceText& text, Findings& out);

// Watches the include pass over one source's cleaned copy.
class SourceChecker final : public PassObserver {
 public:
  SourceChecker(const SourceText& text, FirstDefinitions& firstDefinitions, DiscoveryView discovery,
                Findings& out);

  void topLevelField(uint64_t start, std::string_view field, bool pending) override;
  void commandName(uint64_t start, std::string_view name) override;
  void commandRemark(uint64_t start, std::string_view remark) override;
  void listEntry(ListKind list, uint64_t start, std::string_view entry, int16_t value) override;
  void listEnd(uint64_t start) override;
  void assemblyText(uint64_t start, std::string_view lines) override;
  void assemblyEnd(uint64_t start) override;

  // The warnings that need the whole source: after the pass has read it.
  void finish();
  // The warnings held back until a block or list ends, when a failure ends
  // the reading before.
  void stopped();
  // The account of a failure raised while the pass read the copy; `failedAt`
  // is where the failing read began.
  Diagnostic failure(const base::RunError& failure, uint64_t failedAt) const;

 private:
  enum class Reading { topLevel, name, remark, list, assembly };
  // An assembly block while the parser reads it: what decides, once it
  // ends, which of its lines is the mistake.
  struct Block {
    bool open = false;
    uint64_t start = 0;  // its BEGIN_ASM
    std::string command;
    bool firstLine = true;
    std::optional<Diagnostic> lookAlike;
    uint64_t lookAlikeAt = 0;
    std::vector<std::pair<uint64_t, std::string>> keywordLines;  // start, keyword
    std::vector<uint64_t> counted;  // the counted keywords in its lines
  };
  // A section keyword read as an entry of a list, until the list ends.
  struct ListKeyword {
    uint64_t at;
    std::string keyword;
    ListKind list;
    uint64_t sectionStart;
    int16_t value;                     // the type code or command number stored
    std::optional<std::string> after;  // the entry behind it
  };
  // A quoted field of the first pass that hid keywords the parser reads.
  struct HiddenCommands {
    int count = 0;
    uint64_t first = 0;
    std::string firstName;
  };

  void warn(uint64_t copyOffset, std::string name, std::string text,
            std::optional<SourceEdit> fix = std::nullopt);
  // The source range of `length` bytes at a copy offset, when the copy's
  // bytes there are the source's (a field of a plain line).
  std::optional<SourceEdit> fieldEdit(uint64_t copyStart, size_t length, std::string text) const;
  void checkHiddenCommand(uint64_t start);
  void checkListEnd(uint64_t nullAt);
  void endBlock(bool ended, uint64_t endAt);
  void addAssemblyRun(uint64_t start, uint64_t end);
  void noteCountedKeywords(uint64_t start, uint64_t end);
  void lookAtAssemblyLine(uint64_t start, std::string_view line);
  void checkLookAlike(uint64_t start, std::string_view line);
  void checkFirstLine(uint64_t start, std::string_view line);
  bool isAssemblyLine(int keptLine) const;
  bool warnOpenQuote(uint64_t start, std::string_view field);
  void checkParamsEntry(uint64_t start, std::string_view entry);
  void checkNeedsEntry(uint64_t start, std::string_view entry, int16_t number);
  void warnUnknownNeed(uint64_t start, std::string_view name);
  void warnHeldNeeds();
  bool quotedSemicolonOn(int keptLine) const;
  bool plainFields(const CopyMap::KeptText& line) const;
  bool assemblyLineFits(uint64_t start) const;

  const SourceText& text_;
  FirstDefinitions& firstDefinitions_;
  std::vector<uint64_t> counted_;
  std::vector<DiscoveryView::Span> acrossLines_;
  std::map<size_t, HiddenCommands> hidden_;  // by span
  std::optional<size_t> hiddenSpan_;         // of the COMMAND being read
  std::map<std::string, size_t> hiddenNames_;
  // The needs of no command met while a quoted field of the first pass
  // lies ahead: the COMMAND of such a name may stand in it, so they wait
  // until the end of the source, when every hidden name is known.
  HeldNeeds heldNeeds_;
  Block block_;
  std::optional<ListKeyword> listKeyword_;
  std::optional<uint64_t> lastEmptyEntryFix_;
  std::set<uint64_t> explained_;  // counted keywords accounted for
  // The copy read as assembly text, in order: runs of lines, from the first
  // one's start to the end of the last one's CR LF.
  std::vector<std::pair<uint64_t, uint64_t>> assemblyLines_;
  Findings& out_;

  Reading reading_ = Reading::topLevel;
  ListKind list_ = ListKind::params;
  uint64_t sectionStart_ = 0;
  std::string commandName_;
  size_t nextCounted_ = 0;  // the first counted keyword at or after countedFrom_
  uint64_t countedFrom_ = 0;
  bool listRanOn_ = false;
  bool skippingUnknown_ = false;
  bool definesCommand_ = false;
  bool warnedBeforeCommand_ = false;
};

// The account of a failure in the scan, or of a refused system request: the
// paths the failure names, the system's own text.
Diagnostic refusalDiagnostic(const base::RunError& failure);

// The account of a failure raised while cleaning (`failedAt` in the source)
// or discovery (`failedAt` in the copy) read a source.
Diagnostic readFailureDiagnostic(Stage stage, const base::RunError& failure, uint64_t failedAt,
                                 const SourceText& text);

}  // namespace builder

// The warnings of the library checker: each name as the man page lists it,
// with its one-line meaning and the help a code-review tool shows beside a
// finding of it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace builder {

struct WarningKind {
  std::string_view name;
  std::string_view meaning;  // one line: what the warning is about
  std::string_view help;     // what the build does and what to write instead
};

// Every warning, in the order of the man page.
std::span<const WarningKind> warningKinds();

// The answer to --list-warnings: each name, then its one-line meaning.
std::string warningListText();

// The warning of that name; nothing for a name no warning has.
const WarningKind* findWarning(std::string_view name);

}  // namespace builder

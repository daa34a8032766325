#include "builder/diagnostic.h"

#include "base/message_text.h"
#include "base/run_base.h"
#include "host/system_failure.h"
#include "textio/run.h"

namespace builder {

std::string callerPath(std::string_view path) {
  const base::RunBase* active = base::activeRunBase();
  const std::string& directory =
      active == nullptr ? std::string() : textio::run().host.callerDirectory;
  if (directory.empty() || path.empty() || path.front() == '/') return std::string(path);
  if (path == ".") return directory;
  return directory + (directory.back() == '/' ? "" : "/") + std::string(path);
}

std::string shownPath(std::string_view path) { return printable(callerPath(path)); }

std::string diagnosticLocation(const Diagnostic& diagnostic) {
  if (diagnostic.path.empty()) return "cmdbuild";
  std::string place = shownPath(diagnostic.path);
  if (diagnostic.position.line > 0) {
    place += ":" + std::to_string(diagnostic.position.line) + ":" +
             std::to_string(diagnostic.position.column);
  }
  return place;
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

std::string refusalText(base::FailureCode code, int systemError) {
  if (systemError != 0) return host::refusalReason(systemError);
  return std::string(base::foundText(code));
}

}  // namespace builder

#include "builder/diagnostic.h"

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

}  // namespace

std::string callerPath(std::string_view path, std::string_view directory) {
  if (directory.empty() || path.empty() || path.front() == '/') return std::string(path);
  if (path == ".") return std::string(directory);
  return std::string(directory) + (directory.back() == '/' ? "" : "/") + std::string(path);
}

std::string callerPath(std::string_view path) { return callerPath(path, runDirectory()); }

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

std::string refusalText(base::FailureCode code, int systemError) {
  if (systemError != 0) return host::refusalReason(systemError);
  return std::string(base::foundText(code));
}

}  // namespace builder

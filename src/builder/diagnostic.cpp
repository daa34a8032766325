#include "builder/diagnostic.h"

#include "base/message_text.h"
#include "host/system_failure.h"

namespace builder {

std::string diagnosticLocation(const Diagnostic& diagnostic) {
  std::string shown = printable(diagnostic.path);
  if (!diagnostic.otherPath.empty()) shown += " and " + printable(diagnostic.otherPath);
  if (diagnostic.position.line > 0) {
    shown += ":" + std::to_string(diagnostic.position.line) + ":" +
             std::to_string(diagnostic.position.column);
  }
  return shown;
}

std::string diagnosticLine(const Diagnostic& diagnostic) {
  std::string line = diagnosticLocation(diagnostic);
  if (!line.empty()) line += ": ";
  line += diagnostic.error ? "error " + std::to_string(diagnostic.code) + ": " : "warning: ";
  line += diagnostic.text;
  if (!diagnostic.name.empty()) line += " [" + diagnostic.name + "]";
  return line;
}

std::string noteLine(const Diagnostic& diagnostic) {
  const std::string place = diagnosticLocation(diagnostic);
  return place + (place.empty() ? "" : ": ") + "note: " + diagnostic.text;
}

std::string quoted(std::string_view bytes) { return "'" + printable(bytes) + "'"; }

std::string printable(std::string_view bytes) { return base::escapedForMessage(bytes); }

std::string refusalText(base::FailureCode code, int systemError) {
  if (systemError != 0) return host::refusalReason(systemError);
  return std::string(base::foundText(code));
}

}  // namespace builder

#include "builder/diagnostic.h"

#include "base/message_text.h"
#include "host/system_failure.h"

namespace builder {

std::string diagnosticLine(const Diagnostic& diagnostic) {
  std::string line = printable(diagnostic.path);
  if (!diagnostic.otherPath.empty()) line += " and " + printable(diagnostic.otherPath);
  if (diagnostic.position.line > 0) {
    line += ":" + std::to_string(diagnostic.position.line) + ":" +
            std::to_string(diagnostic.position.column);
  }
  if (!line.empty()) line += ": ";
  line += diagnostic.error ? "error " + std::to_string(diagnostic.code) + ": " : "warning: ";
  line += diagnostic.text;
  if (!diagnostic.name.empty()) line += " [" + diagnostic.name + "]";
  return line;
}

std::string quoted(std::string_view bytes) { return "'" + printable(bytes) + "'"; }

std::string printable(std::string_view bytes) { return base::escapedForMessage(bytes); }

std::string failureMeaning(int code) {
  switch (code) {
    case 7:
      return "no memory left";
    case 9:
      return "a table is full";
    case 14:
      return "too many strings at once";
    case 15:
      return "a text longer than 32,750 bytes";
    case 62:
      return "the text ends inside a definition";
    case 64:
      return "a bad file name";
    default:
      return "the run stopped";
  }
}

std::string refusalText(int code, int systemError) {
  if (systemError != 0) return host::refusalReason(systemError);
  if (code == 61) return "the system took fewer bytes than were written (disk full?)";
  return failureMeaning(code);
}

}  // namespace builder

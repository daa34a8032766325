#include "builder/diagnostic.h"

#include <cstring>

#include "base/message_text.h"
#include "base/run_base.h"
#include "textio/run.h"

namespace builder {

namespace {

// "PATH:LINE:COL: ", "PATH: " or, for the library as a whole, "cmdbuild: ".
std::string placeOf(const Diagnostic& diagnostic) {
  if (diagnostic.path.empty()) return "cmdbuild: ";
  std::string place = shownPath(diagnostic.path);
  if (diagnostic.position.line > 0) {
    place += ":" + std::to_string(diagnostic.position.line) + ":" +
             std::to_string(diagnostic.position.column);
  }
  return place + ": ";
}

}  // namespace

std::string shownPath(std::string_view path) {
  const base::RunBase* active = base::activeRunBase();
  const std::string& directory =
      active == nullptr ? std::string() : textio::run().host.callerDirectory;
  if (directory.empty() || path.empty() || path.front() == '/') return printable(path);
  if (path == ".") return printable(directory);
  return printable(directory + (directory.back() == '/' ? "" : "/") + std::string(path));
}

std::string diagnosticLine(const Diagnostic& diagnostic) {
  std::string line = placeOf(diagnostic) + (diagnostic.error ? "error: " : "warning: ");
  line += diagnostic.text;
  if (!diagnostic.otherPath.empty()) line += " (and " + shownPath(diagnostic.otherPath) + ")";
  if (diagnostic.error) line += " [code " + std::to_string(diagnostic.code) + "]";
  if (!diagnostic.name.empty()) line += " [" + diagnostic.name + "]";
  return line;
}

std::string noteLine(const Diagnostic& diagnostic) {
  return placeOf(diagnostic) + "note: " + diagnostic.text;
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
  if (systemError != 0) return std::strerror(systemError);
  if (code == 61) return "the system took fewer bytes than were written (disk full?)";
  return failureMeaning(code);
}

}  // namespace builder

/*
 * Appends command names to the active run's tables and finds them again through firstPositions, an
 * index that must be fed in step with CommandNames.
 */
#include "builder/tables.h"

#include "builder/build_run.h"

namespace builder {

NameTables& tables() { return buildRun().tables; }

void addCommandName(std::string_view name, const base::Caller& caller) {
  NameTables& t = tables();
  if (t.commandCount >= maxCommandNames) base::raiseFailure(base::codeTableFull, caller);
  // Raised before the name is stored, so names fill positions from 1 and 0 stays free for
  // findCommand's "none".
  ++t.commandCount;
  t.CommandNames[t.commandCount].assign(name, caller);
  t.firstPositions.addFirst(name, t.commandCount, t.CommandNames);
}

int16_t findCommand(std::string_view name) {
  const NameTables& t = tables();
  return t.firstPositions.find(name, t.CommandNames);
}

base::ByteString libraryPath(const base::ByteString& baseName, const char* extension) {
  // Built in one string, with no string made for either end of it.
  base::ByteString path("LIB\\");
  path.append(baseName);
  path.append(std::string_view(extension));
  return path;
}

}  // namespace builder

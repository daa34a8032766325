#include "builder/tables.h"

#include "builder/build_run.h"

namespace builder {

NameTables& tables() { return buildRun().tables; }

void addCommandName(const base::ByteString& name, const base::Caller& caller) {
  NameTables& t = tables();
  if (t.commandCount >= maxCommandNames) base::raiseFailure(9, caller);
  ++t.commandCount;
  t.CommandNames[t.commandCount].assign(name, caller);
  base::withMemory(caller,
                   [&] { t.firstPosition.try_emplace(std::string(name.view()), t.commandCount); });
}

int16_t findCommand(const base::ByteString& name) {
  const NameIndex& index = tables().firstPosition;
  const auto found = index.find(name.view());
  return found == index.end() ? 0 : found->second;
}

base::ByteString libraryPath(const base::ByteString& baseName, const char* extension) {
  return base::concat(base::concat("LIB\\", baseName), extension);
}

}  // namespace builder

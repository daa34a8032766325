#include "builder/tables.h"

#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/host.h"

namespace builder {

textio::ByteString* LibraryFiles = nullptr;
int16_t fileCount = 0;
textio::ByteString* CommandNames = nullptr;
int16_t commandCount = 0;

namespace {

struct NameTables {
  textio::ByteString libraryFiles[maxLibraryFiles + 1];
  textio::ByteString commandNames[maxCommandNames + 1];
};

NameTables* tables = nullptr;

// The first position of every collected name, so that resolving a name costs
// constant time; it returns exactly what a linear search from position 1
// would, because a name is entered only when it is first seen.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
std::unordered_map<std::string, int16_t, NameHash, std::equal_to<>> firstPosition;

}  // namespace

bool obtainNameTables() {
  void* block = host::current().obtainMemory(sizeof(NameTables));
  if (block == nullptr) return false;
  tables = new (block) NameTables();
  LibraryFiles = tables->libraryFiles;
  CommandNames = tables->commandNames;
  fileCount = 0;
  commandCount = 0;
  firstPosition.clear();
  return true;
}

void releaseNameTables() {
  if (tables == nullptr) return;
  tables->~NameTables();
  host::current().releaseMemory(tables);
  tables = nullptr;
  LibraryFiles = nullptr;
  CommandNames = nullptr;
  fileCount = 0;
  commandCount = 0;
  firstPosition.clear();
}

void addCommandName(const textio::ByteString& name, const textio::Caller& caller) {
  if (commandCount >= maxCommandNames) textio::raiseFailure(9, caller);
  ++commandCount;
  CommandNames[commandCount].assign(name, caller);
  textio::withMemory(caller,
                     [&] { firstPosition.try_emplace(std::string(name.view()), commandCount); });
}

int16_t findCommand(const textio::ByteString& name) {
  const auto found = firstPosition.find(name.view());
  return found == firstPosition.end() ? 0 : found->second;
}

}  // namespace builder

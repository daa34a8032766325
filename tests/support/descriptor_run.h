// Runs a program headless, as run_binary does, with each of its standard
// descriptors chosen: captured in a file, closed, or opened on a path (such
// as /dev/full).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace testing_support {

struct StandardDescriptor {
  enum class Kind { captured, closed, path };
  Kind kind = Kind::captured;
  std::string path;  // for Kind::path; standard input reads it, the others write it

  static StandardDescriptor captured() { return {}; }
  static StandardDescriptor closed() { return {Kind::closed, ""}; }
  static StandardDescriptor onPath(std::string path) { return {Kind::path, std::move(path)}; }
};

// Descriptors 0, 1 and 2 in that order. Captured standard input reads
// nothing (/dev/null); captured output and error arrive in the result.
using StandardDescriptors = std::array<StandardDescriptor, 3>;

ProcessResult runWithDescriptors(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& directory,
                                 const StandardDescriptors& descriptors);

}  // namespace testing_support

// A scratch directory for a test, removed with everything in it at the end,
// and helpers to write and read whole files as bytes.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  // A scratch directory below `base` rather than the system's temporary one.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory, creating the directories on the way.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

std::string readFile(const std::filesystem::path& path);

// The tree below a directory, so that a test can tell whether a run changed
// anything: every entry by relative path, with what it is and, for a file,
// its bytes ("file: ..."), for a link, its target. A FIFO is never opened.
std::map<std::string, std::string> treeBelow(const std::filesystem::path& root);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support

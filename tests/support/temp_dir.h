// A temporary directory for a test: created empty, made the current
// directory, and on destruction left and removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole files as bytes. Writing replaces the file; reading a missing file
// throws std::runtime_error.
void writeFileBytes(const std::string& path, std::string_view bytes);
std::string readFileBytes(const std::string& path);
// True when an entry of that name exists; a link is not followed.
bool entryExists(const std::string& path);

}  // namespace testsupport

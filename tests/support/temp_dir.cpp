/*
 * Creates uniquely named scratch directories, switches the working directory for a scope, and
 * reads, writes and lists files as bytes. Both classes undo their work in the destructor, where
 * errors go into an ignored error_code because a destructor must not throw; the other functions
 * report failures to open a file as exceptions.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& base) {
  std::string pattern = (base / "cmdbuild-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so after this call pattern holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away from the directory, and deleting its entries needs write and
  // search permission. Only the top directory gets them back.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  writeFile(target, bytes);
}

std::string TempDir::read(const std::string& relative) const { return readFile(path_ / relative); }

bool TempDir::exists(const std::string& relative) const {
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // existing.
  return fs::exists(fs::symlink_status(path_ / relative));
}

WorkingDirectory::WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
  fs::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // Inserting an empty file's buffer sets the failbit on bytes, which does no harm: str() still
  // returns an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> treeBelow(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  // The iterator does not descend into links to directories by default, so a link cannot lead the
  // walk out of the tree or round in a circle.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      tree[path] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      tree[path] = "directory";
    } else if (fs::is_regular_file(status)) {
      tree[path] = "file: " + readFile(entry.path());
    } else {
      tree[path] = "special";
    }
  }
  return tree;
}

}  // namespace testing_support

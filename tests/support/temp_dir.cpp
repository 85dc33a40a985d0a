/*
 * Gives tests a directory of their own, whole-file reading and writing, and a scoped change of
 * working directory. Set-up errors throw, whereas the destructors ignore errors, and an unreadable
 * file is recorded as a test failure.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace testing_support {
namespace {

std::filesystem::path systemTempDirectory() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  return "/tmp";
}

std::filesystem::path makeUniqueDirectory(const std::filesystem::path& parent,
                                          std::string_view prefix) {
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so afterwards pattern holds the name of the directory
  // created.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a temporary directory from " + pattern);
  return pattern;
}

}  // namespace

TempDir::TempDir(std::string_view prefix)
    : path_(makeUniqueDirectory(systemTempDirectory(), prefix)) {}

TempDir::TempDir(const std::filesystem::path& parent, std::string_view prefix)
    : path_(makeUniqueDirectory(parent, prefix)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the permissions of a subdirectory; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so links are ruled out separately; otherwise the permissions of
    // a target outside the tree would change. This runs before increment enters the directory,
    // which needs those permissions.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
  auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  writeBytes(file, bytes);
}

std::string TempDir::read(std::string_view relative) const {
  return readBytes(path_ / relative);
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a dangling link exists. An error while looking
  // gives false.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / relative, ignored));
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty string.
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The old directory is saved before the change. The working directory belongs to the whole
// process, so other threads see the change too.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace testing_support

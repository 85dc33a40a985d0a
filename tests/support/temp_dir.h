// A temporary directory for one test, removed with everything in it when the test ends, with
// helpers that write and read whole files as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  // Created with mkdtemp under the system's temporary directory (TMPDIR, else /tmp).
  explicit TempDir(std::string_view prefix = "mkfreq");
  // Created directly under `parent`, for tests that need a short, known path.
  TempDir(const std::filesystem::path& parent, std::string_view prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `relative` below the directory.
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  // Writes the bytes as the whole file, creating directories on the way.
  void write(std::string_view relative, std::string_view bytes) const;
  // The whole file; fails the current test when it cannot be read.
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::string readBytes(const std::filesystem::path& file);

// Makes `directory` the working directory until the end of the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace testing_support

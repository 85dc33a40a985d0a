// The fuzz targets' working directory.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz_support {

// The process's own short scratch directory under TMPDIR, made at the first input, so that full
// paths do not depend on where the target runs. Each input runs inside it and the previous
// working directory comes back afterwards, so that libFuzzer's relative paths (inputs, corpus,
// artifacts) keep working.
class InScratchDirectory {
 public:
  InScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory());
  }
  ~InScratchDirectory() { std::filesystem::current_path(previous_); }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

  static const std::filesystem::path& directory() {
    static const std::filesystem::path made = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "fzXXXXXX").string();
      if (!mkdtemp(pattern.data())) {
        std::fputs("fuzz: no scratch directory\n", stderr);
        std::abort();
      }
      return std::filesystem::path(pattern);
    }();
    return made;
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace fuzz_support

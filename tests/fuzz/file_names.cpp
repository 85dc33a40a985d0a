// normaliseFileName on arbitrary names. A refusal may only be 52, 64 or 68. A full path must
// start with the drive and a separator, hold at most 128 characters of its own (the drive, the
// root and the components that the name supplied), no lower-case letter, no refused character, and
// only components of the short form. Letter case in the name must not matter at all, and the path
// must lead findHostPath nowhere unsafe, to the place the listing of every directory finds, among
// twins that differ in case, links and dangling links. The channel table's way, with the working
// directory split once and kept while its path stays the same, and the names normalised in it
// kept too, must give exactly what the plain way gives, first and again, in the scratch
// directory and in a directory below it, taken in turns.
#include "services/file_names.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "services/errors.h"

namespace {

using services::Device;
using services::NormalisedName;
using services::RuntimeError;
namespace ErrorCode = services::ErrorCode;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "file_names: %s\n", what);
  std::abort();
}

using fuzz_support::InScratchDirectory;

struct Outcome {
  NormalisedName name;
  uint8_t error = 0;
};

template <typename Normalise>
Outcome outcomeOf(Normalise normalise) {
  try {
    return {normalise(), 0};
  } catch (const RuntimeError& failure) {
    const auto code = failure.code();
    if (code != ErrorCode::BadFileNameOrNumber && code != ErrorCode::BadFileName &&
        code != ErrorCode::DeviceUnavailable)
      fail("a refusal other than 52, 64 or 68");
    return {{}, code};
  }
}

Outcome normalise(std::string_view text) {
  return outcomeOf([&] { return services::normaliseFileName(text); });
}

// One working directory kept for every input, as the channel table keeps it for a run.
Outcome normaliseInKeptDirectory(std::string_view text) {
  static services::WorkingDirectoryCache kept;
  return outcomeOf([&] { return services::normaliseFileName(text, kept); });
}

bool sameName(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.name.device == b.name.device &&
         a.name.deviceParameters == b.name.deviceParameters && a.name.fullPath == b.name.fullPath &&
         a.name.workingDirectoryComponents == b.name.workingDirectoryComponents &&
         a.name.hostWorkingDirectory == b.name.hostWorkingDirectory &&
         a.name.suppliedComponents == b.name.suppliedComponents &&
         a.name.suppliedSpellings == b.name.suppliedSpellings;
}

// In the directory below the scratch directory, and back.
void checkKeptDirectoryBelow(std::string_view text) {
  std::filesystem::current_path("Sub");
  const Outcome fresh = normalise(text);
  const bool same = sameName(normaliseInKeptDirectory(text), fresh) &&
                    sameName(normaliseInKeptDirectory(text), fresh);
  std::filesystem::current_path("..");
  if (!same) fail("the kept working directory gave another name than a fresh split below it");
}

bool isRefusedCharacter(uint8_t c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|*?").find(static_cast<char>(c)) != std::string_view::npos;
}

void checkComponent(std::string_view component) {
  if (component.empty()) return;
  if (component.front() == '.') fail("a component that begins with a dot");
  const auto dot = component.find('.');
  if (dot == std::string_view::npos) {
    if (component.size() > 8) fail("a base name longer than 8 characters");
    return;
  }
  if (dot > 8) fail("a base name longer than 8 characters");
  if (component.find('.', dot + 1) != std::string_view::npos) fail("two dots in one component");
  const std::size_t extension = component.size() - dot - 1;
  if (extension > 4) fail("an extension longer than 4 characters");
  // Only an inserted dot, behind a full base name, allows the fourth character.
  if (extension == 4 && dot != 8) fail("a four-character extension behind a short base name");
}

std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
    components.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return components;
}

// The working directory's components stand as the host names them; the rules on characters and
// on the short form bind the components that the name supplied.
void checkFullPath(const NormalisedName& name) {
  const std::string& path = name.fullPath;
  if (path.size() < 3 || path.compare(0, 2, "C:") != 0) fail("a full path that does not start C:");
  if (path[2] != '\\' && path[2] != '/') fail("a full path without a separator after C:");
  for (char c : path)
    if (c >= 'a' && c <= 'z') fail("a lower-case letter in a full path");
  const auto components = componentsOf(std::string_view(path).substr(3));
  if (components.size() < name.workingDirectoryComponents)
    fail("fewer components than the working directory has");
  std::size_t ownLength = 2;
  for (std::size_t i = name.workingDirectoryComponents; i < components.size(); ++i)
    ownLength += 1 + components[i].size();
  if (ownLength > 128) fail("a name whose own part is longer than 128 characters");
  for (std::size_t i = name.workingDirectoryComponents; i < components.size(); ++i) {
    for (char c : components[i])
      if (isRefusedCharacter(static_cast<uint8_t>(c))) fail("a refused character in a full path");
    checkComponent(components[i]);
  }
}

std::string withCase(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.name.device == b.name.device && a.name.fullPath == b.name.fullPath;
}

// The entries the names are looked for among, made once in the scratch directory.
void makeEntries() {
  static const bool made = [] {
    namespace fs = std::filesystem;
    const fs::path& here = InScratchDirectory::directory();
    std::error_code ignored;
    for (const char* name : {"DATA.TXT", "data.txt", "Data.txt", "Sub/File.txt", "SUB", "a"}) {
      fs::create_directories((here / name).parent_path(), ignored);
      std::FILE* file = std::fopen((here / name).c_str(), "w");
      if (file) std::fclose(file);
    }
    fs::create_symlink("data.txt", here / "Link.txt", ignored);
    fs::create_symlink("nowhere", here / "Gone.txt", ignored);
    fs::create_symlink("Sub", here / "SubLink", ignored);
    return true;
  }();
  (void)made;
}

bool sameHostPath(const services::HostPath& a, const services::HostPath& b) {
  return a.path == b.path && a.exists == b.exists && a.directoryMissing == b.directoryMissing &&
         a.tooManyFiles == b.tooManyFiles && std::string_view(a.reason) == b.reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InScratchDirectory inScratch;
  makeEntries();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = normalise(text);
  if (!sameName(normaliseInKeptDirectory(text), outcome) ||
      !sameName(normaliseInKeptDirectory(text), outcome))
    fail("the kept working directory gave another name than a fresh split");
  checkKeptDirectoryBelow(text);
  if (!sameOutcome(normalise(withCase(text, true)), normalise(withCase(text, false))))
    fail("letter case in the name changed the outcome");
  if (outcome.error != 0 || outcome.name.device != Device::None) return 0;
  checkFullPath(outcome.name);
  if (!sameHostPath(services::findHostPath(outcome.name),
                    services::findHostPathByListing(outcome.name)))
    fail("the look-up by the spelling and the listing of every directory found different paths");
  // A listing kept from earlier names, in a directory that has not changed since, finds what
  // the listing of every directory finds.
  static services::KeptListing kept;
  const std::string workingDirectory = std::filesystem::current_path().string();
  if (!sameHostPath(services::findHostPath(outcome.name, kept, workingDirectory),
                    services::findHostPathByListing(outcome.name)))
    fail("a kept listing found another path than the listing of every directory");
  return 0;
}

#include "services/file_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/files.h"
#include "services/ascii_case.h"
#include "services/file_faults.h"
#include "services/shell_words.h"

namespace services {
namespace {

constexpr std::size_t MaxNameLength = 128;
constexpr std::size_t MaxBaseLength = 8;
constexpr std::size_t MaxTypedExtension = 3;
// An extension that began with an inserted dot keeps the character that overflowed the base.
constexpr std::size_t MaxInsertedExtension = 4;
constexpr char OnlyDrive = 'C';

struct DeviceEntry {
  std::string_view name;
  Device device;
};
constexpr std::array<DeviceEntry, 9> Devices{{
    {"KYBD", Device::Keyboard},
    {"SCRN", Device::Screen},
    {"CONS", Device::Console},
    {"COM1", Device::Com1},
    {"COM2", Device::Com2},
    {"LPT1", Device::Lpt1},
    {"LPT2", Device::Lpt2},
    {"LPT3", Device::Lpt3},
    {"PIPE", Device::Pipe},
}};

using ascii::lowerCase;
using ascii::upperCase;

std::string upperCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upperCase);
  return result;
}

std::string lowerCased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lowerCase);
  return result;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The control codes and the characters "+,:;<=>[]|*?, looked up by the code itself.
constexpr std::array<bool, 256> RefusedCharacters = [] {
  std::array<bool, 256> refused{};
  for (std::size_t code = 0; code < 32; ++code) refused[code] = true;
  for (char c : std::string_view("\"+,:;<=>[]|*?")) refused[static_cast<uint8_t>(c)] = true;
  return refused;
}();

bool isRefusedCharacter(char c) {
  return RefusedCharacters[static_cast<uint8_t>(c)];
}

// A name that one of the rules refuses: the report's cause names the name and the rule.
[[noreturn]] void refuseName(std::string_view name, std::string_view rule, const CallSite& site,
                             uint8_t code = ErrorCode::BadFileName) {
  raiseError(code, site, shellWord(name) + ": " + std::string(rule));
}

// A refused character as the rule names it; a control code in its caret form (^A).
std::string characterRule(char c) {
  std::string shown(1, c);
  if (static_cast<uint8_t>(c) < 32) shown = {'^', static_cast<char>(c + 64)};
  return "the character '" + shown + "' is not allowed in a name";
}

std::optional<Device> deviceNamed(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string head = upperCased(name.substr(0, 4));
  for (const auto& entry : Devices)
    if (entry.name == head) return entry.device;
  return std::nullopt;
}

std::vector<std::string> hostComponents(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string joinedHostPath(std::string_view directory, std::string_view name) {
  const bool slashNeeded = directory.empty() || directory.back() != '/';
  std::string path;
  path.reserve(directory.size() + (slashNeeded ? 1 : 0) + name.size());
  path += directory;
  if (slashNeeded) path += '/';
  path += name;
  return path;
}

// The base name and extension limits, with the dot put in where a long base name overflows;
// the letters keep their case.
std::string shortenedComponent(std::string_view name, std::string_view text, const CallSite& site) {
  std::string result;
  std::size_t extensionLength = 0;
  std::size_t extensionLimit = 0;  // 0 while the base name is being read
  for (char c : text) {
    if (extensionLimit == 0) {
      if (c == '.') {
        extensionLimit = MaxTypedExtension;
        result += '.';
      } else if (result.size() == MaxBaseLength) {
        extensionLimit = MaxInsertedExtension;
        result += '.';
        result += c;
        extensionLength = 1;
      } else {
        result += c;
      }
    } else if (c == '.') {
      refuseName(name,
                 extensionLimit == MaxInsertedExtension ? "more than 8 characters before the dot"
                                                        : "a second dot in one part of the name",
                 site);
    } else if (extensionLength < extensionLimit) {
      result += c;
      ++extensionLength;
    }
  }
  return result;
}

// The components that the name supplied go straight into the name (upper-cased, and as spelt),
// each with the separator in front of it in `separators`. A ".." takes the last one away, or,
// once there is none, the last of the working directory's (whose count the name holds).
void addSuppliedComponent(NormalisedName& result, std::string& separators, char separator,
                          std::string_view name, std::string_view text, const CallSite& site) {
  if (text == ".") return;
  if (text == "..") {
    if (!result.suppliedComponents.empty()) {
      result.suppliedComponents.pop_back();
      result.suppliedSpellings.pop_back();
      separators.pop_back();
    } else if (result.workingDirectoryComponents > 0) {
      --result.workingDirectoryComponents;
    } else {
      refuseName(name, "climbs above the root", site);
    }
    return;
  }
  if (!text.empty() && text.front() == '.') refuseName(name, "a part that begins with a dot", site);
  std::string spelling = shortenedComponent(name, text, site);
  result.suppliedComponents.push_back(upperCased(spelling));
  result.suppliedSpellings.push_back(std::move(spelling));
  separators += separator;
}

// Splits the path at its separators; a relative path's first component stands behind the
// backslash that follows the working directory.
void addSuppliedPath(NormalisedName& result, std::string& separators, std::string_view name,
                     std::string_view path, const CallSite& site) {
  auto refused = std::find_if(path.begin(), path.end(), isRefusedCharacter);
  if (refused != path.end()) refuseName(name, characterRule(*refused), site);
  bool relative = path.empty() || !isSeparator(path.front());
  char separator = relative ? '\\' : path.front();
  std::size_t start = relative ? 0 : 1;
  while (true) {
    auto end =
        std::find_if(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), isSeparator);
    auto endIndex = static_cast<std::size_t>(end - path.begin());
    addSuppliedComponent(result, separators, separator, name, path.substr(start, endIndex - start),
                         site);
    if (end == path.end()) break;
    separator = *end;
    start = endIndex + 1;
  }
}

// The drive, the working directory's components that the name keeps, and the name's own.
std::string fullPathOf(const NormalisedName& name, std::string_view separators,
                       const WorkingDirectory& directory) {
  const std::size_t kept = name.workingDirectoryComponents;
  std::size_t length = 3;
  for (std::size_t i = 0; i < kept; ++i) length += 1 + directory.shownComponents[i].size();
  for (const auto& component : name.suppliedComponents) length += 1 + component.size();
  std::string path;
  path.reserve(length);
  path = "C:";
  for (std::size_t i = 0; i < kept; ++i) {
    path += '\\';
    path += directory.shownComponents[i];
  }
  for (std::size_t i = 0; i < name.suppliedComponents.size(); ++i) {
    path += separators[i];
    path += name.suppliedComponents[i];
  }
  if (kept == 0 && name.suppliedComponents.empty()) path += '\\';
  return path;
}

// The Linux path of the working directory's components that the name keeps.
std::string hostWorkingDirectoryOf(const NormalisedName& name, const WorkingDirectory& directory) {
  const std::size_t kept = name.workingDirectoryComponents;
  // A name below the whole working directory is looked for and opened relative to it, so that
  // a working directory of any depth works, however long its own path.
  if (kept > 0 && kept == directory.components.size()) return ".";
  // The components from the working directory are its first ones: a ".." takes the last away.
  std::string host = "/";
  for (std::size_t i = 0; i < kept; ++i) host = joinedHostPath(host, directory.components[i]);
  return host;
}

// One component of a name as it is looked for: its upper-cased form and its spelling as asked
// for.
struct WantedComponent {
  std::string_view upper;
  std::string_view spelling;
};

// The entry of `names` that the component stands for: a to z compare without regard to case.
// Among several, the name spelt as asked for wins, so that a twin differing in case never takes
// the place of the file meant; without it, the upper-case one, else the first in byte order.
std::optional<std::string> matchingEntry(const std::vector<std::string>& names,
                                         const WantedComponent& wanted) {
  std::optional<std::string> best;
  bool upperFound = false;
  for (const auto& name : names) {
    if (name == wanted.spelling) return name;
    if (upperFound || upperCased(name) != wanted.upper) continue;
    upperFound = name == wanted.upper;
    if (upperFound || !best || name < *best) best = name;
  }
  return best;
}

// For a directory that may be passed but not listed: try the spelling asked for, then the
// component's lower-case form, and let the opening report what it finds.
std::optional<std::string> unlistedEntry(const std::string& directory,
                                         const WantedComponent& wanted) {
  for (const std::string& guess : {std::string(wanted.spelling), lowerCased(wanted.upper)})
    if (platform::identityOf(joinedHostPath(directory, guess))) return guess;
  return std::nullopt;
}

// The length that the limit applies to: the drive, its colon and the root backslash, and the
// components that the name itself supplied, each with its backslash. The working directory's
// components are not counted, so a relative name is limited as if the working directory were
// the root and a user in a deep directory can still name the files in it.
std::size_t ownLength(const NormalisedName& name) {
  std::size_t length = 2;
  for (const auto& component : name.suppliedComponents) length += 1 + component.size();
  return std::max<std::size_t>(length, 3);
}

// Only drive C is there. A relative path on another drive has no current directory to stand
// under (68); an absolute one is first held to the name rules, whose refusals (64) hold on
// every drive, and then has no drive to be opened on (68).
[[noreturn]] void refuseOtherDrive(std::string_view name, std::string_view path,
                                   const CallSite& site) {
  if (!path.empty() && isSeparator(path.front())) {
    NormalisedName supplied;
    std::string separators;
    addSuppliedPath(supplied, separators, name, path, site);
    if (ownLength(supplied) > MaxNameLength) refuseName(name, "longer than 128 characters", site);
  }
  refuseName(name, "no drive but C: is there", site, ErrorCode::DeviceUnavailable);
}

// The name rules up to the working directory, which `workingDirectory` gives (null when it cannot
// be had) only where the name needs it.
template <typename WorkingDirectorySource>
NormalisedName normalisedIn(std::string_view name, const CallSite& site,
                            WorkingDirectorySource workingDirectory) {
  if (name.empty()) raiseError(ErrorCode::BadFileNameOrNumber, site, "empty name");
  if (auto device = deviceNamed(name)) {
    NormalisedName result;
    result.device = *device;
    result.deviceParameters = std::string(name.substr(5));
    return result;
  }
  std::string_view path = name;
  if (name.size() >= 2 && name[1] == ':') {
    path = name.substr(2);
    if (upperCase(name[0]) != OnlyDrive) refuseOtherDrive(name, path, site);
  }
  const WorkingDirectory* directory = workingDirectory();
  if (!directory)
    refuseName(name, "the working directory cannot be had", site, ErrorCode::DeviceUnavailable);

  NormalisedName result;
  if (path.empty() || !isSeparator(path.front()))
    result.workingDirectoryComponents = directory->components.size();
  std::string separators;
  addSuppliedPath(result, separators, name, path, site);
  result.fullPath = fullPathOf(result, separators, *directory);
  result.hostWorkingDirectory = hostWorkingDirectoryOf(result, *directory);
  if (ownLength(result) > MaxNameLength) refuseName(name, "longer than 128 characters", site);
  return result;
}

}  // namespace

WorkingDirectory splitWorkingDirectory(std::string path) {
  WorkingDirectory directory;
  directory.components = hostComponents(path);
  directory.shownComponents.reserve(directory.components.size());
  for (const auto& component : directory.components)
    directory.shownComponents.push_back(upperCased(component));
  directory.path = std::move(path);
  return directory;
}

const WorkingDirectory* WorkingDirectoryCache::current() {
  if (!platform::readWorkingDirectory(latest_)) {
    directory_.reset();
    namesKept_ = 0;
    return nullptr;
  }
  if (!directory_ || directory_->path != latest_) {
    directory_ = splitWorkingDirectory(latest_);
    namesKept_ = 0;
  }
  return &*directory_;
}

const NormalisedName* WorkingDirectoryCache::known(std::string_view name) const {
  for (std::size_t i = 0; i < namesKept_; ++i)
    if (names_[i].text == name) return &names_[i].name;
  return nullptr;
}

const NormalisedName& WorkingDirectoryCache::keep(std::string_view name,
                                                  NormalisedName normalised) {
  std::size_t place = namesKept_;
  if (namesKept_ < KeptNames) {
    ++namesKept_;
  } else {
    place = nextPlace_;
    nextPlace_ = (nextPlace_ + 1) % KeptNames;
  }
  names_[place].text = name;
  names_[place].name = std::move(normalised);
  return names_[place].name;
}

NormalisedName normaliseFileName(std::string_view name, CallSite site) {
  std::optional<WorkingDirectory> directory;
  return normalisedIn(name, site, [&]() -> const WorkingDirectory* {
    auto path = platform::workingDirectory();
    if (!path) return nullptr;
    directory = splitWorkingDirectory(std::move(*path));
    return &*directory;
  });
}

const NormalisedName& normaliseFileName(std::string_view name,
                                        WorkingDirectoryCache& workingDirectory, CallSite site) {
  const WorkingDirectory* directory = workingDirectory.current();
  if (const NormalisedName* known = workingDirectory.known(name)) return *known;
  return workingDirectory.keep(name, normalisedIn(name, site, [&] { return directory; }));
}

namespace {

// Where a name lies, its directories listed for every component, or, with `spellingFirst`,
// only where no entry of the spelling asked for leads to a file: the entry spelt exactly as
// asked for wins the match whatever else its directory holds (and is what a directory that
// cannot be listed is tried for first), so where one leads to a file, following links, the
// listing could not change the result. A dangling link of that spelling is left to the
// listing, which a directory that cannot be listed does not match by it.
HostPath lookUp(const NormalisedName& name, bool spellingFirst, KeptListing* kept = nullptr,
                const std::string* workingDirectory = nullptr) {
  // The empty components stand for no directory of their own.
  const auto& components = name.suppliedComponents;
  std::size_t end = components.size();
  while (end > 0 && components[end - 1].empty()) --end;

  std::string path = name.hostWorkingDirectory;
  for (std::size_t i = 0; i < end; ++i) {
    if (components[i].empty()) continue;
    const bool last = i + 1 == end;
    const WantedComponent wanted{components[i], name.suppliedSpellings[i]};
    std::string spelt = joinedHostPath(path, wanted.spelling);
    if (spellingFirst && platform::identityOf(spelt)) {
      path = std::move(spelt);
      continue;
    }
    std::string missing = joinedHostPath(path, lowerCased(wanted.upper));
    platform::DirectoryListing listed;
    const platform::DirectoryListing& listing =
        kept ? kept->of(*workingDirectory, path) : (listed = platform::listDirectory(path));
    if (listing.fault == platform::FileFault::NoSuchEntry ||
        listing.fault == platform::FileFault::NotADirectory)
      return {path, false, true, false, platform::faultReason(listing.fault)};
    if (listing.fault == platform::FileFault::TooManyOpen) return {missing, false, false, true};
    auto entry = listing.fault == platform::FileFault::None ? matchingEntry(listing.names, wanted)
                                                            : unlistedEntry(path, wanted);
    if (!entry)
      return {missing, false, !last, false,
              platform::faultReason(platform::FileFault::NoSuchEntry)};
    path = joinedHostPath(path, *entry);
  }
  return {path, true, false};
}

}  // namespace

HostPath findHostPath(const NormalisedName& name) {
  return lookUp(name, true);
}

HostPath findHostPathByListing(const NormalisedName& name) {
  return lookUp(name, false);
}

const platform::DirectoryListing& KeptListing::of(const std::string& workingDirectory,
                                                  const std::string& path) {
  if (kept_ && path_ == path && workingDirectory_ == workingDirectory) return listing_;
  kept_ = false;
  listing_ = platform::listDirectory(path);
  workingDirectory_ = workingDirectory;
  path_ = path;
  kept_ = true;
  return listing_;
}

HostPath findHostPath(const NormalisedName& name, KeptListing& kept,
                      const std::string& workingDirectory) {
  return lookUp(name, true, &kept, &workingDirectory);
}

void deleteFile(std::string_view name, CallSite site) {
  NormalisedName normalised = normaliseFileName(name, site);
  if (normalised.device != Device::None) raiseError(ErrorCode::FileNotFound, site);
  HostPath host = findHostPath(normalised);
  if (host.tooManyFiles) raiseError(ErrorCode::TooManyFiles, site);
  if (host.directoryMissing) raiseError(ErrorCode::PathNotFound, site);
  if (!host.exists) raiseError(ErrorCode::FileNotFound, site);
  const platform::FileFault fault = platform::removeFile(host.path);
  if (fault != platform::FileFault::None)
    raiseError(errorCodeFor(fault, FaultContext::Delete), site);
}

}  // namespace services

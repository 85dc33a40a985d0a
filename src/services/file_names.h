// File name normalisation: tells device names from file names, refuses malformed names and turns
// a file name into its full path, and maps that path onto the Linux file system.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "services/errors.h"

namespace services {

enum class Device { None, Keyboard, Screen, Console, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };

struct NormalisedName {
  Device device = Device::None;  // None for a file name
  std::string deviceParameters;  // what follows the device's colon
  // For a file: "C:\DIR\NAME.EXT". The name's own part (the drive, the root and the components
  // that the name supplied) has at most 128 characters; the working directory adds to it.
  std::string fullPath;
  // How many leading components of fullPath come from the working directory; the rest were
  // supplied by the name itself.
  std::size_t workingDirectoryComponents = 0;
  // The Linux path of those leading components ("/" when there are none), or "." when they are
  // the whole working directory: a name below it is found and opened relative to it, so that a
  // working directory of any depth works.
  std::string hostWorkingDirectory = "/";
  // The components that the name supplied, as they stand in fullPath (empty ones included).
  std::vector<std::string> suppliedComponents;
  // The same components spelt as asked for: shortened by the same rules but not upper-cased.
  std::vector<std::string> suppliedSpellings;
};

// The working directory as names are normalised in it: its path as the system gives it, and its
// components as the system spells them and as a full path shows them (upper-cased).
struct WorkingDirectory {
  std::string path;
  std::vector<std::string> components;
  std::vector<std::string> shownComponents;
};
WorkingDirectory splitWorkingDirectory(std::string path);

// The working directory split once for as long as its path stays the same, and the last names
// normalised in it. The path is read again for every name and keys both: only a change of
// directory (this process's own, or a directory above it renamed) changes it, and a name's
// normalisation depends on nothing but its text and that path.
class WorkingDirectoryCache {
 public:
  // Null when the working directory cannot be had; the names kept are then forgotten.
  const WorkingDirectory* current();
  // The name as normalised before in the current directory; null when it is not kept.
  const NormalisedName* known(std::string_view name) const;
  // Keeps the name in place of the one kept longest once every place is taken.
  const NormalisedName& keep(std::string_view name, NormalisedName normalised);
  // The working directory's path as last read.
  const std::string& lastRead() const { return latest_; }

 private:
  struct KnownName {
    std::string text;
    NormalisedName name;
  };
  // A run names a few files, each a few times.
  static constexpr std::size_t KeptNames = 8;
  std::string latest_;  // the path as last read, in storage used again
  std::optional<WorkingDirectory> directory_;
  std::array<KnownName, KeptNames> names_;
  std::size_t namesKept_ = 0;
  std::size_t nextPlace_ = 0;
};

// Raises 52 for an empty name, 64 for a refused name (one whose own part passes 128 characters
// among them), 68 when the drive's current directory cannot be had (any drive but C, or no
// working directory). The plain way splits the working directory afresh for each name; the way
// with a cache, which the channel table takes, must give the same name or refusal. Its name is
// the cache's, valid until the next name normalised with it.
NormalisedName normaliseFileName(std::string_view name, CallSite site = CallSite::current());
const NormalisedName& normaliseFileName(std::string_view name,
                                        WorkingDirectoryCache& workingDirectory,
                                        CallSite site = CallSite::current());

// Where a full path lies on the Linux file system. The components from the working directory are
// the working directory itself; every other component is matched case-insensitively against the
// entries of its directory: the entry spelt as asked for wins, else the upper-case one, else the
// first in byte order.
struct HostPath {
  // The Linux path, as far as it exists, ending in the last component: relative to the working
  // directory ("./...") when the name lies below it, otherwise absolute.
  std::string path;
  bool exists = false;            // the last component was found
  bool directoryMissing = false;  // a directory on the way does not exist (or is no directory)
  bool tooManyFiles = false;      // a directory could not be listed: no descriptor was left
  // Why a directory on the way is missing, in the system's words.
  const char* reason = "";
};
// Lists a directory only where no entry of the spelling asked for leads to a file (following
// links): such an entry wins the match, so the result is findHostPathByListing's, the plain twin
// that lists every directory on the way. Only where no descriptor is left do the two differ: the
// listing then finds no entry (tooManyFiles), the look by the spelling needs no descriptor.
HostPath findHostPath(const NormalisedName& name);
HostPath findHostPathByListing(const NormalisedName& name);

// One directory's listing, kept for the looks that follow it closely (the checks of a run's
// output names, which share their directory): the directory is listed once for them, as if they
// had all looked at the same moment. Keyed by the working directory's path as well, which the
// paths below it are relative to.
class KeptListing {
 public:
  const platform::DirectoryListing& of(const std::string& workingDirectory,
                                       const std::string& path);
  void forget() { kept_ = false; }

 private:
  bool kept_ = false;
  std::string workingDirectory_;
  std::string path_;
  platform::DirectoryListing listing_;
};
// findHostPath with the directories it must list taken from `kept` where it holds them.
HostPath findHostPath(const NormalisedName& name, KeptListing& kept,
                      const std::string& workingDirectory);

// Deletes the file that `name` names, with the same rules as opening it. Raises 53 when there
// is no such file, 76 when its directory part does not exist, 67 when no descriptor is left,
// and the refusals of normaliseFileName.
void deleteFile(std::string_view name, CallSite site = CallSite::current());

}  // namespace services

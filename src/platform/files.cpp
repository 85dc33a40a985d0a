#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {
namespace {

FileCallCounts counts;

FileFault faultOf(int error) {
  switch (error) {
    case 0:
      return FileFault::None;
    case ENOENT:
      return FileFault::NoSuchEntry;
    case ENOTDIR:
      return FileFault::NotADirectory;
    case EACCES:
    case EPERM:
      return FileFault::AccessDenied;
    case EISDIR:
      return FileFault::IsDirectory;
    case ETXTBSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return FileFault::Busy;
    case EROFS:
      return FileFault::ReadOnlyFileSystem;
    case ENOSPC:
    case EDQUOT:
      return FileFault::NoSpace;
    case EFBIG:
      return FileFault::TooLarge;
    case EMFILE:
    case ENFILE:
      return FileFault::TooManyOpen;
    case EINTR:
      return FileFault::Interrupted;
    case ENXIO:
    case ENODEV:
      return FileFault::NoDevice;
    case EIO:
      return FileFault::IoError;
    default:
      return FileFault::Other;
  }
}

// The system's text for an error number, one that lasts as long as the program.
const char* systemReason(int error) {
  const char* text = ::strerrordesc_np(error);
  return text ? text : "unknown error";
}

FileKind kindOf(const struct stat& info) {
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return FileKind::Stream;
  return FileKind::Disk;
}

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<FileState> stateFrom(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileState{identityFrom(info),
                   static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec),
                   static_cast<int64_t>(info.st_mtim.tv_nsec),
                   static_cast<int64_t>(info.st_ctim.tv_sec),
                   static_cast<int64_t>(info.st_ctim.tv_nsec)};
}

int openFile(const std::string& path, int flags, mode_t permissions = 0) {
  return ::open(path.c_str(), flags | O_CLOEXEC, permissions);
}

// Fills in what the services need to know about a file that has just been opened, from the one
// look at its descriptor that every check after the open reads.
OpenedFile describe(FileHandle handle, const struct stat& info, bool refuseDirectory) {
  OpenedFile result;
  if (refuseDirectory && S_ISDIR(info.st_mode)) {
    result.fault = FileFault::IsDirectory;
    result.reason = systemReason(EISDIR);
    return result;
  }
  result.kind = kindOf(info);
  result.identity = identityFrom(info);
  result.state = stateFrom(info);
  result.handle = std::move(handle);
  return result;
}

OpenedFile refusal(int error) {
  OpenedFile result;
  result.fault = faultOf(error);
  result.reason = systemReason(error);
  return result;
}

// The rule's refusals, each in the words the report gives.
constexpr const char* IsALink = "a symbolic link, which this file is never opened through";
constexpr const char* NoReader = "a FIFO that nobody reads";
constexpr const char* NotARegularFile = "not a regular file";
constexpr const char* ForeignLink = "a symbolic link of another user";
constexpr const char* ForeignStream = "a FIFO or socket of another user";
constexpr const char* Replaced = "replaced by another file while it was opened";
constexpr const char* Planted = "another user's file in a directory that others may write";

OpenedFile refusedByRule(const char* reason) {
  OpenedFile result;
  result.fault = FileFault::RefusedByRule;
  result.reason = reason;
  return result;
}

// The file's status flags are the ones its open was given (the system adds none that F_SETFL
// sets), and F_SETFL sets only those: the open's flags without O_NONBLOCK leave every other one
// as it was, with no call to read them first.
bool clearNonBlocking(FileHandle& handle, int openFlags) {
  return ::fcntl(handle.descriptor(), F_SETFL, openFlags & ~O_NONBLOCK) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool linkAccepted(const struct stat& link) {
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// The open of a name that the rule has accepted: the flags are the rule's, and the file opened
// must be the one that the rule looked at (`expected`), when there was one to look at. `opened`
// is what the descriptor showed.
OpenedFile openAccepted(const std::string& path, int flags, const struct stat* expected,
                        bool refuseDirectory, struct stat& opened) {
  FileHandle handle(openFile(path, flags, 0666));
  if (!handle.isOpen()) {
    // With O_NOFOLLOW a link gives ELOOP; with O_NONBLOCK a FIFO without a reader gives ENXIO.
    if (errno == ELOOP) return refusedByRule(IsALink);
    if (errno == ENXIO && (flags & O_NONBLOCK)) return refusedByRule(NoReader);
    return refusal(errno);
  }
  if (::fstat(handle.descriptor(), &opened) != 0) return refusal(errno);
  if (expected && !sameFile(opened, *expected)) return refusedByRule(Replaced);
  return describe(std::move(handle), opened, refuseDirectory);
}

OpenedFile openRegularFileOnly(const std::string& path, int flags, bool refuseDirectory) {
  struct stat named {};
  bool exists = ::lstat(path.c_str(), &named) == 0;
  if (!exists && errno != ENOENT) return refusal(errno);
  if (exists && S_ISLNK(named.st_mode)) return refusedByRule(IsALink);
  if (exists && !S_ISREG(named.st_mode)) return refusedByRule(NotARegularFile);
  const int openFlags = flags | O_NOFOLLOW | O_NONBLOCK;
  struct stat info {};
  OpenedFile opened =
      openAccepted(path, openFlags, exists ? &named : nullptr, refuseDirectory, info);
  if (opened.fault != FileFault::None) return opened;
  if (opened.kind != FileKind::Disk) return refusedByRule(Replaced);  // made a FIFO meanwhile
  if (!clearNonBlocking(opened.handle, openFlags)) return refusal(errno);
  return opened;
}

std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// In a sticky directory that others may write, a file that belongs neither to the user nor to
// the directory's owner was put there by someone else for anyone to write: the rule the kernel
// applies there when asked to (protected_regular), applied here on every machine.
bool plantedInSharedDirectory(const std::string& path, const struct stat& file) {
  if (!S_ISREG(file.st_mode) || file.st_uid == ::geteuid()) return false;
  struct stat directory {};
  if (::stat(parentOf(path).c_str(), &directory) != 0) return false;
  const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & (S_IWGRP | S_IWOTH));
  return shared && file.st_uid != directory.st_uid;
}

// A FIFO or a socket hands the bytes to whoever reads it, so only the user's own is written to.
// The open did not wait; the writes that follow may. `info` is what the opened descriptor showed.
OpenedFile refuseForeignStream(const std::string& path, OpenedFile opened, const struct stat& info,
                               int openFlags) {
  if (opened.fault != FileFault::None) return opened;
  if ((S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) && info.st_uid != ::geteuid())
    return refusedByRule(ForeignStream);
  if (plantedInSharedDirectory(path, info)) return refusedByRule(Planted);
  if (!clearNonBlocking(opened.handle, openFlags)) return refusal(errno);
  return opened;
}

// The open's flags are `flags` with O_NOFOLLOW, or without O_CREAT through the user's own link
// to a file that exists; O_NOFOLLOW and O_CREAT are no status flags, so `flags` stands for all
// of them where the status flags are set again.
OpenedFile openThroughOwnLinks(const std::string& path, int flags, bool refuseDirectory,
                               struct stat& opened) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) return refusal(errno);
    return openAccepted(path, flags | O_NOFOLLOW, nullptr, refuseDirectory, opened);
  }
  if (!S_ISLNK(named.st_mode))
    return openAccepted(path, flags | O_NOFOLLOW, &named, refuseDirectory, opened);
  if (!linkAccepted(named)) return refusedByRule(ForeignLink);
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0)
    return openAccepted(path, flags & ~O_CREAT, &target, refuseDirectory, opened);
  // The user's own link to a file that does not exist yet: the file is created, and the name
  // must still be that link afterwards.
  OpenedFile created = openAccepted(path, flags, nullptr, refuseDirectory, opened);
  struct stat after {};
  if (created.fault == FileFault::None &&
      (::lstat(path.c_str(), &after) != 0 || !sameFile(after, named)))
    return refusedByRule(Replaced);
  return created;
}

OpenedFile openUnderRule(const std::string& path, int flags, LinkRule links, bool refuseDirectory) {
  switch (links) {
    case LinkRule::RegularFileOnly:
      return openRegularFileOnly(path, flags, refuseDirectory);
    case LinkRule::OwnLinksOnly: {
      struct stat info {};
      OpenedFile opened = openThroughOwnLinks(path, flags | O_NONBLOCK, refuseDirectory, info);
      return refuseForeignStream(path, std::move(opened), info, flags | O_NONBLOCK);
    }
    case LinkRule::Follow:
      break;
  }
  FileHandle handle(openFile(path, flags, 0666));
  if (!handle.isOpen()) return refusal(errno);
  struct stat info {};
  if (::fstat(handle.descriptor(), &info) != 0) return refusal(errno);
  return describe(std::move(handle), info, refuseDirectory);
}

}  // namespace

FileHandle::~FileHandle() {
  close();
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileFault FileHandle::close() {
  if (descriptor_ < 0) return FileFault::None;
  // The descriptor is gone after close even when it reports a failure, so it is never retried.
  int result = ::close(std::exchange(descriptor_, -1));
  if (result == 0 || errno == EINTR) return FileFault::None;
  return faultOf(errno);
}

OpenedFile openForReading(const std::string& path, LinkRule links) {
  return openUnderRule(path, O_RDONLY, links, true);
}

OpenedFile openForReadingWithoutWaiting(const std::string& path) {
  return openUnderRule(path, O_RDONLY | O_NONBLOCK, LinkRule::Follow, true);
}

OpenedFile openForWriting(const std::string& path, LinkRule links) {
  return openUnderRule(path, O_WRONLY | O_CREAT, links, false);
}

namespace {

constexpr mode_t PrivateMode = S_IRUSR | S_IWUSR;
constexpr int ScratchLockAttempts = 16;

enum class Locking { Locked, HeldElsewhere, Unsupported, Failed };

// A file system that cannot lock at all (ENOLCK, EINVAL) leaves the run without the exclusion
// rather than without a run; the scratch file stays private and is still read back only as the
// file written.
Locking lockWithoutWaiting(const FileHandle& handle) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(handle.descriptor(), F_OFD_SETLK, &lock) == 0) return Locking::Locked;
  if (errno == EAGAIN || errno == EACCES) return Locking::HeldElsewhere;
  if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return Locking::Unsupported;
  return Locking::Failed;
}

// A file that the lock may keep as it is: private to the user and known by this one name. One
// that others could read, or that other names reach, is written in place by no run.
bool privateAndAlone(const struct stat& opened) {
  return (opened.st_mode & 07777) == PrivateMode && opened.st_nlink == 1;
}

bool namesFile(const std::string& path, const struct stat& opened) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && sameFile(now, opened);
}

// What one attempt at the lock came to: the lock on the file the name names, a fault to give
// up with, or a reason to look at the name again.
struct Attempt {
  FileFault fault = FileFault::None;
  bool again = false;
  FileHandle handle;
  struct stat opened {};
};

Attempt failed(FileFault fault) {
  Attempt attempt;
  attempt.fault = fault;
  return attempt;
}

Attempt lookAgain() {
  Attempt attempt;
  attempt.again = true;
  return attempt;
}

// The user's own regular file at `path`, as `named` showed it: opened without following a link
// or waiting, confirmed to be that file, locked, and only then judged. A file another run holds
// is left alone whatever its mode or links; one that no run holds and that is not private and
// alone is removed, to be made again.
Attempt takeExisting(const std::string& path, const struct stat& named) {
  FileHandle handle(openFile(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK));
  if (!handle.isOpen()) {
    if (errno == ENOENT) return lookAgain();
    return failed(errno == ELOOP || errno == ENXIO ? FileFault::RefusedByRule : faultOf(errno));
  }
  Attempt attempt;
  if (::fstat(handle.descriptor(), &attempt.opened) != 0) return failed(faultOf(errno));
  if (!sameFile(attempt.opened, named)) return lookAgain();
  Locking locking = lockWithoutWaiting(handle);
  if (locking == Locking::HeldElsewhere) return failed(FileFault::Busy);
  if (locking == Locking::Failed) return failed(faultOf(errno));
  if (!privateAndAlone(attempt.opened)) {
    // Removed while still locked, so that no other run takes it up in between.
    if (namesFile(path, attempt.opened) && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      return failed(faultOf(errno));
    return lookAgain();
  }
  attempt.handle = std::move(handle);
  return attempt;
}

// A new file that no other run can see before it is private and locked: made without a name in
// the directory, and linked into place only then. The link never replaces a name that another
// run has made meanwhile.
Attempt makeUnnamed(const std::string& path) {
  FileHandle handle(openFile(parentOf(path), O_TMPFILE | O_RDWR, PrivateMode));
  if (!handle.isOpen()) return failed(faultOf(errno));
  if (::fchmod(handle.descriptor(), PrivateMode) != 0) return failed(faultOf(errno));
  Locking locking = lockWithoutWaiting(handle);
  if (locking == Locking::Failed) return failed(faultOf(errno));
  std::string self = "/proc/self/fd/" + std::to_string(handle.descriptor());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return lookAgain();
    return failed(faultOf(errno));
  }
  Attempt attempt;
  if (::fstat(handle.descriptor(), &attempt.opened) != 0) return failed(faultOf(errno));
  attempt.handle = std::move(handle);
  return attempt;
}

// Where a file cannot be made without a name (no O_TMPFILE, no /proc): a private name of this
// process's own, linked into place once the file is private and locked, and then removed.
Attempt makeUnderPrivateName(const std::string& path) {
  std::string privateName = parentOf(path) + "/.tempxx.001." + std::to_string(::getpid());
  ::unlink(privateName.c_str());  // one left by an earlier process of the same number
  FileHandle handle(openFile(privateName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, PrivateMode));
  if (!handle.isOpen()) return failed(faultOf(errno));
  Attempt attempt;
  bool linked = ::fchmod(handle.descriptor(), PrivateMode) == 0 &&
                lockWithoutWaiting(handle) != Locking::Failed &&
                ::link(privateName.c_str(), path.c_str()) == 0;
  int error = errno;
  ::unlink(privateName.c_str());
  if (!linked) return error == EEXIST ? lookAgain() : failed(faultOf(error));
  if (::fstat(handle.descriptor(), &attempt.opened) != 0) return failed(faultOf(errno));
  attempt.handle = std::move(handle);
  return attempt;
}

bool unnamedFilesRefused(FileFault fault) {
  return fault == FileFault::Other || fault == FileFault::IsDirectory ||
         fault == FileFault::NoSuchEntry;
}

Attempt makeNew(const std::string& path) {
  Attempt attempt = makeUnnamed(path);
  if (attempt.fault != FileFault::None && unnamedFilesRefused(attempt.fault))
    return makeUnderPrivateName(path);
  return attempt;
}

}  // namespace

FileFault ScratchFileLock::take(const std::string& path) {
  for (int attempt = 0; attempt < ScratchLockAttempts; ++attempt) {
    struct stat named {};
    Attempt taken;
    if (::lstat(path.c_str(), &named) == 0) {
      if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return FileFault::RefusedByRule;
      taken = takeExisting(path, named);
    } else {
      if (errno != ENOENT) return faultOf(errno);
      taken = makeNew(path);
    }
    if (taken.fault != FileFault::None) return taken.fault;
    // A run that has just deleted the file may have held it: the lock counts only on the file
    // that the name still names.
    if (taken.again || !namesFile(path, taken.opened)) continue;
    handle_ = std::move(taken.handle);
    identity_ = identityFrom(taken.opened);
    path_ = path;
    return FileFault::None;
  }
  return FileFault::Busy;
}

bool ScratchFileLock::stillNamed() const {
  struct stat now {};
  return held() && ::lstat(path_.c_str(), &now) == 0 && identityFrom(now) == identity_;
}

std::optional<FileState> regularFileState(const FileHandle& handle) {
  struct stat info {};
  if (::fstat(handle.descriptor(), &info) != 0) return std::nullopt;
  return stateFrom(info);
}

TransferResult readBlock(FileHandle& handle, uint8_t* buffer, std::size_t size) {
  ssize_t got = ::read(handle.descriptor(), buffer, size);
  ++counts.reads;
  if (got < 0) return {0, faultOf(errno)};
  counts.bytesRead += static_cast<uint64_t>(got);
  return {static_cast<std::size_t>(got), FileFault::None};
}

TransferResult writeBlock(FileHandle& handle, const uint8_t* buffer, std::size_t size) {
  ssize_t put = ::write(handle.descriptor(), buffer, size);
  ++counts.writes;
  counts.lastWriteSize = size;
  if (put < 0) return {0, faultOf(errno)};
  counts.bytesWritten += static_cast<uint64_t>(put);
  return {static_cast<std::size_t>(put), FileFault::None};
}

FileHandle duplicateHandle(const FileHandle& handle) {
  return FileHandle(::fcntl(handle.descriptor(), F_DUPFD_CLOEXEC, 0));
}

TransferResult readBlockAt(FileHandle& handle, uint8_t* buffer, std::size_t size, uint64_t offset) {
  ssize_t got = ::pread(handle.descriptor(), buffer, size, static_cast<off_t>(offset));
  if (got < 0) return {0, faultOf(errno)};
  return {static_cast<std::size_t>(got), FileFault::None};
}

std::optional<uint64_t> filePosition(const FileHandle& handle) {
  off_t position = ::lseek(handle.descriptor(), 0, SEEK_CUR);
  if (position < 0) return std::nullopt;
  return static_cast<uint64_t>(position);
}

// A file that is empty already is left as it is: a truncation marks it, on ext4, as a file
// being replaced, and its data is then forced out to the disk when it is closed, which costs a
// run of mkfreq a disk write for each new output file.
FileFault cutFile(FileHandle& handle) {
  ++counts.cuts;
  struct stat status {};
  if (::fstat(handle.descriptor(), &status) == 0 && status.st_size == 0) return FileFault::None;
  int result;
  do result = ::ftruncate(handle.descriptor(), 0);
  while (result != 0 && errno == EINTR);
  return result == 0 ? FileFault::None : faultOf(errno);
}

const FileCallCounts& fileCallCounts() {
  return counts;
}

bool readWorkingDirectory(std::string& path) {
  // Read on the stack first: the usual directory fits, and the string is made once at its size.
  char onStack[PATH_MAX];
  if (::getcwd(onStack, sizeof onStack)) {
    path = onStack;
  } else {
    path.clear();
    if (errno != ERANGE) return false;
    path.assign(2 * sizeof onStack, '\0');
    while (!::getcwd(path.data(), path.size())) {
      if (errno != ERANGE) {
        path.clear();
        return false;
      }
      path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
  }
  // The kernel marks a working directory outside the process's root this way.
  if (path.empty() || path.front() != '/') {
    path.clear();
    return false;
  }
  return true;
}

std::optional<std::string> workingDirectory() {
  std::string path;
  if (!readWorkingDirectory(path)) return std::nullopt;
  return path;
}

// The entries read straight into a buffer: a directory stream would first look the
// descriptor up and set it again (a status and two descriptor calls) for every listing.
DirectoryListing listDirectory(const std::string& path) {
  DirectoryListing listing;
  int descriptor = openFile(path, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) {
    listing.fault = faultOf(errno);
    return listing;
  }
  alignas(dirent64) char buffer[32768];
  // As the stream's reading, an entry that cannot be read ends the listing.
  for (;;) {
    ssize_t got = ::getdents64(descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    // Room for the whole batch at once, in place of a growth at every power of two.
    std::size_t entries = 0;
    for (ssize_t at = 0; at < got; ++entries)
      at += reinterpret_cast<const dirent64*>(buffer + at)->d_reclen;
    listing.names.reserve(listing.names.size() + entries);
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") listing.names.emplace_back(name);
    }
  }
  ::close(descriptor);
  return listing;
}

DirectoryListing listDirectoryByStream(const std::string& path) {
  DirectoryListing listing;
  int descriptor = openFile(path, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) {
    listing.fault = faultOf(errno);
    return listing;
  }
  DIR* directory = ::fdopendir(descriptor);
  if (!directory) {
    listing.fault = faultOf(errno);
    ::close(descriptor);
    return listing;
  }
  while (const dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") listing.names.push_back(std::move(name));
  }
  ::closedir(directory);
  return listing;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileFault removeFile(const std::string& path) {
  if (isDirectory(path)) return FileFault::IsDirectory;
  return ::unlink(path.c_str()) == 0 ? FileFault::None : faultOf(errno);
}

}  // namespace platform

namespace platform {

const char* faultReason(FileFault fault) {
  switch (fault) {
    case FileFault::None:
      return "";
    case FileFault::NoSuchEntry:
      return systemReason(ENOENT);
    case FileFault::NotADirectory:
      return systemReason(ENOTDIR);
    case FileFault::AccessDenied:
      return systemReason(EACCES);
    case FileFault::IsDirectory:
      return systemReason(EISDIR);
    case FileFault::Busy:
      return systemReason(EBUSY);
    case FileFault::ReadOnlyFileSystem:
      return systemReason(EROFS);
    case FileFault::NoSpace:
      return systemReason(ENOSPC);
    case FileFault::TooLarge:
      return systemReason(EFBIG);
    case FileFault::TooManyOpen:
      return systemReason(EMFILE);
    case FileFault::NoDevice:
      return systemReason(ENXIO);
    case FileFault::IoError:
      return systemReason(EIO);
    case FileFault::Interrupted:
      return systemReason(EINTR);
    case FileFault::RefusedByRule:
      return NotARegularFile;
    case FileFault::Other:
      break;
  }
  return "unknown error";
}

}  // namespace platform

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

FileKind kindOf(const struct stat& info) {
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return FileKind::Stream;
  return FileKind::Disk;
}

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

int openFile(const std::string& path, int flags, mode_t permissions = 0) {
  return ::open(path.c_str(), flags | O_CLOEXEC, permissions);
}

// Fills in what the services need to know about a file that has just been opened.
OpenedFile describe(FileHandle handle, bool refuseDirectory) {
  OpenedFile result;
  struct stat info;
  if (::fstat(handle.descriptor(), &info) != 0) {
    result.fault = faultOf(errno);
    return result;
  }
  if (refuseDirectory && S_ISDIR(info.st_mode)) {
    result.fault = FileFault::IsDirectory;
    return result;
  }
  result.kind = kindOf(info);
  result.identity = identityFrom(info);
  result.handle = std::move(handle);
  return result;
}

OpenedFile refusal(int error) {
  OpenedFile result;
  result.fault = faultOf(error);
  return result;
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

OpenedFile openForReading(const std::string& path) {
  int descriptor = openFile(path, O_RDONLY);
  if (descriptor < 0) return refusal(errno);
  return describe(FileHandle(descriptor), true);
}

OpenedFile openForWriting(const std::string& path) {
  int descriptor = openFile(path, O_WRONLY | O_CREAT, 0666);
  if (descriptor < 0) return refusal(errno);
  return describe(FileHandle(descriptor), false);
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

FileFault cutFile(FileHandle& handle) {
  ++counts.cuts;
  int result;
  do result = ::ftruncate(handle.descriptor(), 0);
  while (result != 0 && errno == EINTR);
  return result == 0 ? FileFault::None : faultOf(errno);
}

const FileCallCounts& fileCallCounts() {
  return counts;
}

std::optional<std::string> workingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // The kernel marks a working directory outside the process's root this way.
  if (buffer.empty() || buffer.front() != '/') return std::nullopt;
  return buffer;
}

DirectoryListing listDirectory(const std::string& path) {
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
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityFrom(info);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileFault removeFile(const std::string& path) {
  if (isDirectory(path)) return FileFault::IsDirectory;
  return ::unlink(path.c_str()) == 0 ? FileFault::None : faultOf(errno);
}

}  // namespace platform

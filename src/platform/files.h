// The Linux file layer: open, read, write, cut and close files, list directories, and tell the
// services why the system refused, without handing them the system's own error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why the system refused a file operation.
enum class FileFault {
  None,
  NoSuchEntry,         // the file does not exist
  NotADirectory,       // a component on the way is not a directory
  AccessDenied,        // no permission for the access, or an operation not permitted
  IsDirectory,         // the name is a directory where a file was wanted
  Busy,                // a running program's image, or a lock or sharing conflict
  ReadOnlyFileSystem,  // the file system is mounted read-only
  NoSpace,             // no room on the device, or the disk quota is used up
  TooLarge,            // the file would grow beyond what the file system allows
  TooManyOpen,         // the process or the system holds too many open files
  NoDevice,            // the device behind the name is not there
  IoError,             // the device failed a transfer
  Interrupted,         // a signal came while the call waited (a stream, a FIFO being opened)
  RefusedByRule,       // the name is a link, or a kind of file, that the open's LinkRule refuses
  Other,
};

// What a file is, as far as buffering is concerned: a disk file, or a stream that the program
// cannot seek or cut (a character device, a pipe, a socket).
enum class FileKind { Disk, Stream };

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file. Closes itself when it is dropped, so no error path leaks a descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  // Closes the file and reports what the system said about it.
  FileFault close();

 private:
  int descriptor_ = -1;
};

// What tells one state of a regular file from another: a file replaced, appended to or written
// again shows a different identity, size or modification time, and its change time moves with
// every write, chmod, new link or attribute change, which not even its owner can set back.
struct FileState {
  FileIdentity identity;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const FileState&) const = default;
};

struct OpenedFile {
  FileHandle handle;
  FileFault fault = FileFault::None;
  FileKind kind = FileKind::Disk;
  FileIdentity identity;
  // A regular file's state as the open found it, from the same look as its identity.
  std::optional<FileState> state;
  // Why the open was refused, as the system put it ("No such file or directory") or as the rule
  // that refused it ("a symbolic link"); a text that lasts as long as the program.
  const char* reason = "";
};

// The system's own words for a fault, for a refusal that carries no reason of its own.
const char* faultReason(FileFault fault);

// Which names an open may go through. The checks look at the name first and then compare the
// file that was opened with what they accepted, so a name changed in between is refused too.
enum class LinkRule {
  Follow,  // symbolic links are followed
  // Through a symbolic link only when the link belongs to the user who runs the program or to
  // root: in a shared directory a link planted by someone else would send the bytes elsewhere.
  OwnLinksOnly,
  // Only a regular file, never through a link; a FIFO, a device or a socket is refused without
  // waiting for the other end.
  RegularFileOnly,
};
// Output under OwnLinksOnly never waits for the other end of a FIFO either: it refuses a FIFO or
// socket of another user, and a FIFO that nobody reads, since the bytes would reach someone else
// or the open would wait for ever.

// Opens an existing file for reading only; a directory is refused as IsDirectory.
OpenedFile openForReading(const std::string& path, LinkRule links = LinkRule::Follow);
// As openForReading with LinkRule::Follow, except that a FIFO without a writer does not keep the
// open waiting: the file comes back with O_NONBLOCK set, for the caller to wait on and clear.
OpenedFile openForReadingWithoutWaiting(const std::string& path);
// Opens a file for writing only, creating it empty when it does not exist. The existing content
// is kept. NoSpace and TooManyOpen here mean the creation could not make a new entry.
OpenedFile openForWriting(const std::string& path, LinkRule links = LinkRule::Follow);

// The run's hold on its private scratch file: a close-on-exec descriptor of it that carries an
// open file description lock (F_OFD_SETLK), so that closing and reopening the file's channels
// never lets it go. It lasts until it is dropped or the process ends.
class ScratchFileLock {
 public:
  // Opens or creates the regular file at `path` and locks it, never waiting. An existing file
  // must belong to the user who runs the program: RefusedByRule for another user's file or one
  // that is not a regular file, left as it is. The user's own file is locked before it is
  // judged: Busy when another run holds it, whatever its mode or links; one that no run holds
  // and that others may read or write, or that has other names, is removed and made again. A
  // new file is private (mode 0600 whatever the umask) and locked before it gets its name. The
  // name must still name the locked file afterwards, else it is all tried again.
  FileFault take(const std::string& path);
  void drop() { handle_ = FileHandle(); }
  bool held() const { return handle_.isOpen(); }
  // Whether the name it was taken by still names the locked file.
  bool stillNamed() const;
  const FileIdentity& identity() const { return identity_; }

 private:
  FileHandle handle_;
  FileIdentity identity_;
  std::string path_;
};

// The state of an open regular file; empty for a stream, a device or a failed look.
std::optional<FileState> regularFileState(const FileHandle& handle);

struct TransferResult {
  std::size_t count = 0;
  FileFault fault = FileFault::None;
};

// One call of the system each. A call interrupted by a signal reports Interrupted, so that the
// caller can act on the signal before it waits again.
TransferResult readBlock(FileHandle& handle, uint8_t* buffer, std::size_t size);
TransferResult writeBlock(FileHandle& handle, const uint8_t* buffer, std::size_t size);
// A look at a regular file beside its reader: a descriptor of its own and reads at given
// offsets, which move no file position and are not counted among the reads above.
FileHandle duplicateHandle(const FileHandle& handle);
TransferResult readBlockAt(FileHandle& handle, uint8_t* buffer, std::size_t size, uint64_t offset);
// The file position of an open regular file; empty when the file cannot seek.
std::optional<uint64_t> filePosition(const FileHandle& handle);

// Cuts the file to length 0 (a file that is empty already is not touched).
FileFault cutFile(FileHandle& handle);

// Counts of the system calls above since the process started, so tests can check the
// buffering. They stay in the program: two or three additions beside each system call, about
// 0.05% of the instructions of the largest run (32k of 63M).
struct FileCallCounts {
  uint64_t reads = 0;
  uint64_t bytesRead = 0;
  uint64_t writes = 0;
  uint64_t bytesWritten = 0;
  std::size_t lastWriteSize = 0;
  uint64_t cuts = 0;
};
const FileCallCounts& fileCallCounts();

// The process's working directory as an absolute path; empty when it cannot be had.
std::optional<std::string> workingDirectory();
// The same into `path`, whose storage is used again; false (and `path` empty) when it cannot be
// had.
bool readWorkingDirectory(std::string& path);

struct DirectoryListing {
  std::vector<std::string> names;  // without "." and ".."
  FileFault fault = FileFault::None;
};
DirectoryListing listDirectory(const std::string& path);
// The same through the C library's directory stream: the plain twin that listDirectory equals,
// name for name in the same order.
DirectoryListing listDirectoryByStream(const std::string& path);

// The identity of the file that `path` names, following links; empty when there is none.
std::optional<FileIdentity> identityOf(const std::string& path);
bool isDirectory(const std::string& path);

// Removes the file (not a directory).
FileFault removeFile(const std::string& path);

}  // namespace platform

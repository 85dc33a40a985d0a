// Sequential file channels: numbered, buffered, one-directional streams over files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/stream_waits.h"
#include "services/errors.h"
#include "services/file_names.h"

namespace services {

enum class FileMode : uint8_t { Input = 1, Output = 2 };

// What a channel's file is to the run, which decides the names it may be opened through.
enum class FileUse {
  // Read through symbolic links; written through a link only when the link belongs to the user
  // who runs the program or to root.
  Ordinary,
  // The run's own scratch file: only a regular file, never through a link, and nothing waits at
  // the open. Opening it for output first takes the run's lock on the file itself (made private
  // to the user, another user's refused), so that two runs never share the directory's files;
  // reading it back must find the very file that was written.
  Scratch,
  // A regular file that an earlier pass read, read again from its start: a FIFO or a device in
  // its place, or one of the run's output files, is a file changed between the passes and is
  // refused with 75 before anything waits for it.
  ReadAgain,
};

// How a regular file stood when a channel looked at it: which file it is, its size, its last
// modification and its last change. A later look that differs shows the file replaced, appended
// to or written again; the change time moves with every write, chmod, new link or attribute
// change, which not even the file's owner can set back.
struct FileState {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const FileState&) const = default;
};

struct ParsedInteger;

// Where the line ends fell among the fields of one readIntegers of n values: bit n - i is set
// when the read of value i ended its line (took the CR that ends it; the end of the data ends
// none), so that the last value has bit 1. While a field that takes the general rules is read,
// fieldsRead holds the number of values read before it, and lineEnds their bits, so that both
// tell what was read when that field fails; fieldsRead is 0 again once it is read.
struct RecordLines {
  uint64_t lineEnds = 0;
  std::size_t fieldsRead = 0;
};

// Told of each field that readIntegers reads by the general rules (the only ones that can hold
// anything but a plain decimal number) and that held no number or was rounded: its index, the
// line ends of the values before it (as RecordLines::lineEnds), its text as collected and what
// the conversion made of it.
class FieldWatch {
 public:
  virtual void generalField(std::size_t index, uint64_t lineEndsBefore, std::string_view text,
                            const ParsedInteger& parsed) = 0;

 protected:
  ~FieldWatch() = default;
};

struct FileChannel;  // one open channel: its handle, its buffer and the names it was opened by

class ChannelTable {
 public:
  ChannelTable();
  // Closes nothing (the program's end calls closeAllChannels) but gives up the scratch lock.
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // A second run in the directory, found at the scratch file's lock, is refused with 70.
  void openChannel(std::string_view name, int16_t channel, int16_t recordLength, FileMode mode,
                   FileUse use = FileUse::Ordinary, CallSite site = CallSite::current());
  // Closes the listed channels; an empty list closes every channel.
  void closeChannel(std::span<const int16_t> channels, CallSite site = CallSite::current());
  void closeChannel(int16_t channel, CallSite site = CallSite::current());
  void closeAllChannels(CallSite site = CallSite::current());

  // -1 (true) or 0 (false).
  int16_t endOfFile(int16_t channel, CallSite site = CallSite::current());
  std::string readLine(int16_t channel, CallSite site = CallSite::current());
  // The same into `line`, which keeps its capacity from one line to the next.
  void readLine(int16_t channel, std::string& line, CallSite site = CallSite::current());
  int16_t readInteger(int16_t channel, CallSite site = CallSite::current());
  // One readInteger for each of `values` in turn, with the channel selected once for them all.
  void readIntegers(int16_t channel, std::span<int16_t> values,
                    CallSite site = CallSite::current());
  // The same for at most 63 values, telling each field that took the general rules. Returns
  // where the line ends fell (RecordLines::lineEnds); `lines` holds them while a field that
  // takes the general rules is read.
  uint64_t readIntegers(int16_t channel, std::span<int16_t> values, RecordLines& lines,
                        FieldWatch* watch, CallSite site = CallSite::current());
  // The numeric fields left on the line of the channel's position, read and counted until one
  // ends the line or the data ends; 0 when no byte is left.
  std::size_t readFieldsLeftOnLine(int16_t channel, CallSite site = CallSite::current());
  // For a regular file open for input: the lines behind the channel's position, up to the end
  // of the data, that hold a byte other than blanks (space, tab, LF, NUL), read on a descriptor
  // of its own, so that the channel's transfers stay as they are. Empty for a stream.
  std::optional<uint32_t> linesWithDataAhead(int16_t channel);
  // The text of the next numeric field exactly as readInteger collects it, before conversion.
  std::string readField(int16_t channel, CallSite site = CallSite::current());

  // The buffer of a disk file open for output, for print items that go straight in.
  class DirectOutput {
   public:
    // Claims `size` bytes when they fit without a write-out, and tells where they go; the caller
    // fills them all. Null when the item has to go through selectForOutput and write.
    char* claim(std::size_t size) {
      if (size > size_ - *held_) return nullptr;
      char* at = buffer_ + *held_;
      *held_ += size;
      return at;
    }
    // Gives back the last `size` bytes claimed, unfilled: the buffer is as before the claim.
    void giveBack(std::size_t size) { *held_ -= size; }

   private:
    friend class ChannelTable;
    char* buffer_ = nullptr;
    std::size_t* held_ = nullptr;
    std::size_t size_ = 0;
  };

  // An output channel selected for one print operation. `write` puts one print item: its bytes,
  // as writeByte of each would write them, a CR LF when asked for, and on a character device
  // the held byte written out at the end of the operation.
  class PrintItemWriter {
   public:
    // As DirectOutput::claim; always null on a character device.
    char* claim(std::size_t size) { return direct_.buffer_ ? direct_.claim(size) : nullptr; }
    void write(std::string_view item, bool lineEnd);

   private:
    friend class ChannelTable;
    PrintItemWriter(ChannelTable& table, int16_t channel, FileChannel& file, const CallSite& site,
                    DirectOutput direct)
        : table_(table), channel_(channel), file_(file), site_(site), direct_(direct) {}
    void writeSlowly(std::string_view item, bool lineEnd);
    ChannelTable& table_;
    int16_t channel_;
    FileChannel& file_;
    CallSite site_;
    DirectOutput direct_;
  };

  // The direct way into `channel`, known once a print operation has selected it and for as long
  // as it stays open; null for any other number, which then takes selectForOutput and its
  // checks. A channel that has it is open for output on a disk file.
  DirectOutput* directOutput(int16_t channel) {
    if (channel < 1 || channel > 255) return nullptr;
    DirectOutput& direct = direct_[static_cast<std::size_t>(channel)];
    return direct.buffer_ ? &direct : nullptr;
  }

  // Used by the print operations: checks that `channel` is open for output (52, 54).
  PrintItemWriter selectForOutput(int16_t channel, CallSite site = CallSite::current());
  void writeByte(int16_t channel, uint8_t byte, CallSite site = CallSite::current());
  void writeLineEnd(int16_t channel, CallSite site = CallSite::current());
  // selectForOutput and one write.
  void printItem(int16_t channel, std::string_view item, bool lineEnd,
                 CallSite site = CallSite::current());

  // The run's scratch file on the input channel `from`, when the open found it in the very state
  // (identity, size, modification and change times) that the run's own close of it left, and
  // nothing of it has been read yet: its bytes put on the output channel `to` as they are,
  // block by block, each block one read of the input buffer's size, so that the reads, the
  // writes and the bytes are those of copying it line by line with readLine and a print of
  // each line. False, with nothing read or written, for any other file, which the caller then
  // copies line by line, the plain twin. Data that ends short of that state raises 75.
  bool copyScratchAsWritten(int16_t from, int16_t to, CallSite site = CallSite::current());

  // What to do before every read of a disk file, and when a signal interrupts a wait for a
  // stream (a FIFO's writer, say): the console acts on the signals that have come, and may end
  // the program. The read or the wait then goes on.
  void setSignalCheck(std::function<void()> check) { signalCheck_ = std::move(check); }
  // How to wait until a stream's transfer (or a FIFO's first writer) no longer waits: the
  // console watches the keyboard meanwhile, so the break key ends the wait (BreakRequest).
  // Without one, transfers simply wait.
  using StreamWait = std::function<void(int fd, platform::StreamDirection direction)>;
  void setStreamWait(StreamWait wait) { streamWait_ = std::move(wait); }

  // For tests: called in every open between the lookup of the name (and its checks) and the
  // open itself, with the file's path on the host, the moment a name changed under the run is
  // hardest to see.
  using OpenHook = std::function<void(const std::string& hostPath, int16_t channel, FileMode mode)>;
  void setBeforeOpen(OpenHook hook) { beforeOpen_ = std::move(hook); }

  bool isOpen(int16_t channel) const;
  std::size_t openCount() const { return openCount_; }
  // Whether the run holds the lock on its scratch file.
  bool holdsScratchLock() const { return scratchLock_.held(); }
  // Whether the scratch file that the run locked is still there under its name.
  bool scratchFileLeft() const { return scratchLock_.stillNamed(); }

  // The state of the regular file open on `channel`; empty for a stream or a free number.
  std::optional<FileState> fileState(int16_t channel) const;
  // Whether the input channel's data has ended (met by a read, nothing read here).
  bool dataEnded(int16_t channel) const;
  // Whether readLine on `channel` met an LF that no CR ended a line before: a file whose lines
  // end in LF alone.
  bool metLineFeedInLine(int16_t channel) const;
  // The Linux path under which the file on `channel` was opened, absolute or relative to the
  // working directory; empty for a free number.
  std::string hostPath(int16_t channel) const;
  // Raises 55 where openChannel would for output under `name`: the same file is open on a
  // channel. Nothing is opened or created. Where the name was found is kept for its open for
  // output, if that comes before any other open or close (the checks of a run's outputs are
  // followed at once by their opens); any other open or close forgets it. Checks that follow
  // one another list a directory they share once.
  void checkFreeForOutput(std::string_view name, CallSite site = CallSite::current()) const;

 private:
  // The lookups, checks and waits that the operations above share, and the writing out behind
  // them.
  FileChannel* find(int16_t channel) const;
  FileChannel& selectForInput(int16_t channel, const CallSite& site);
  FileChannel& outputChannel(int16_t channel, const CallSite& site);
  void lockScratchFile(const std::string& hostPath, const CallSite& site);
  void checkIsScratchFileWritten(const platform::OpenedFile& opened, const CallSite& site) const;
  void awaitFirstWriter(platform::OpenedFile& opened, const CallSite& site);
  void checkNotOpenForOutput(const std::string& fullPath, const std::string& hostPath,
                             const CallSite& site) const;
  void checkOpenedIsNoOtherChannel(const platform::OpenedFile& opened, FileMode mode, FileUse use,
                                   const CallSite& site) const;
  bool isWrittenByTheRun(const platform::FileIdentity& identity) const;
  void writeOutFullBuffer(int16_t channel, FileChannel& file, const CallSite& site);
  void putBytes(int16_t channel, FileChannel& file, std::string_view bytes, const CallSite& site);
  void closeOne(int16_t channel, const CallSite& site);
  std::unique_ptr<FileChannel> release(int16_t channel);
  // Indexed by channel number; only 1 to 255 are ever used. Each open one is owned here until
  // it is released: plain pointers, so that the end of the table looks through no more of them
  // than are open.
  std::array<FileChannel*, 256> channels_{};
  std::array<DirectOutput, 256> direct_{};
  std::size_t openCount_ = 0;
  std::function<void()> signalCheck_;
  StreamWait streamWait_;
  OpenHook beforeOpen_;
  // The run's, not a channel's: closing the channels keeps it until the program ends.
  platform::ScratchFileLock scratchLock_;
  // The scratch file's state as the run's last close of it for output left it; empty while it
  // is open for output or when that close failed.
  std::optional<platform::FileState> scratchAsClosed_;
  // The names of a run are normalised in one working directory, split once; a look that
  // changes nothing the table shows, hence kept by the const checks too.
  mutable WorkingDirectoryCache workingDirectory_;
  // Where the names checked free for output were found, for their opens that follow.
  struct CheckedName {
    std::string fullPath;
    HostPath host;
  };
  static constexpr std::size_t KeptChecks = 2;  // the scratch file and the result
  std::optional<CheckedName> takeCheck(const NormalisedName& normalised, FileMode mode,
                                       std::size_t checksKept);
  // Forgets what the checks found, the directory they listed too; returns how many were kept.
  std::size_t forgetChecks();
  mutable std::array<CheckedName, KeptChecks> checked_;
  mutable std::size_t checksKept_ = 0;
  // The directory the checks listed, for the checks that follow them; forgotten with the checks.
  mutable KeptListing checkListing_;
};

}  // namespace services

#include "services/channels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/signals.h"
#include "services/channel_scans.h"
#include "services/file_faults.h"
#include "services/file_names.h"
#include "services/number_fields.h"
#include "services/shell_words.h"

namespace services {

struct FileChannel {
  FileMode mode = FileMode::Input;
  platform::FileHandle handle;
  bool isCharacterDevice = false;
  bool moreData = false;
  bool truncatePending = false;
  std::size_t bufferSize = 0;
  std::size_t bufferFill = 0;
  // Input: the next byte to deliver. Output: the number of bytes held.
  std::size_t bufferPos = 0;
  std::vector<uint8_t> buffer;
  std::string fullPath;
  platform::FileIdentity identity;
  const std::function<void()>* signalCheck = nullptr;    // the table's
  const ChannelTable::StreamWait* streamWait = nullptr;  // the table's
  std::string hostPath;                                  // the Linux path it was opened under
  bool lineFeedInLine = false;
  FileUse use = FileUse::Ordinary;
  // The run's scratch file opened for input in the very state that the run's close left it.
  bool asTheRunWroteIt = false;
  // A regular file's state as the open's look at its descriptor found it.
  std::optional<platform::FileState> stateAtOpen;
};

namespace {

using platform::FileFault;
using platform::LinkRule;

constexpr std::size_t DefaultBufferSize = 512;
constexpr int16_t NoRecordLength = -1;
constexpr int16_t HighestChannel = 255;

using channel_scans::Blank;
using channel_scans::CarriageReturn;
using channel_scans::Comma;
using channel_scans::copyBytes;
using channel_scans::EndOfData;
using channel_scans::findLineStop;
using channel_scans::lineEndAfter;
using channel_scans::LineFeed;
using channel_scans::Nul;
using channel_scans::shortField;
using channel_scans::takeFourOneDigitFields;
using channel_scans::takeLineOfKeptLength;
using channel_scans::takeOneDigitFieldGroups;
using channel_scans::takeOneDigitRecord;

// A file as the report's cause names it: as the shell would name it from the working directory.
std::string fileNamed(const std::string& hostPath) {
  return fileForShell(hostPath);
}

std::string fileCause(const std::string& hostPath, std::string_view reason) {
  return fileNamed(hostPath) + ": " + std::string(reason);
}

// The directory of a file, absolute, as one shell word.
std::string directoryNamed(const std::string& hostPath) {
  auto slash = hostPath.rfind('/');
  std::string_view directory = slash == std::string::npos ? std::string_view()
                               : slash == 0               ? std::string_view("/")
                                            : std::string_view(hostPath).substr(0, slash);
  return shellWord(absolutePath(directory, platform::workingDirectory().value_or("/")));
}

std::string baseName(const std::string& hostPath) {
  auto slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

[[noreturn]] void raisePastEnd(const FileChannel& file, const CallSite& site) {
  raiseError(ErrorCode::InputPastEndOfFile, site,
             fileCause(file.hostPath, "the data ended before the read was complete"));
}

// A failed transfer names the channel's file and the system's reason.
std::string transferCause(const FileChannel& file, FileFault fault) {
  return fileCause(file.hostPath, platform::faultReason(fault));
}

bool isChannelNumber(int16_t channel) {
  return channel >= 1 && channel <= HighestChannel;
}

std::size_t bufferSizeFor(int16_t recordLength, const CallSite& site) {
  if (recordLength == NoRecordLength) return DefaultBufferSize;
  if (recordLength <= 0) raiseError(ErrorCode::IllegalFunctionCall, site);
  return static_cast<std::size_t>(recordLength);
}

uint8_t inputRefusal(FileFault fault) {
  return errorCodeFor(fault, FaultContext::Input);
}

uint8_t outputRefusal(FileFault fault) {
  return errorCodeFor(fault, FaultContext::Output);
}

uint8_t transferFailure(FileFault fault) {
  return errorCodeFor(fault, FaultContext::Transfer);
}

// Repeats a platform call that a signal interrupted, once the signal has been acted on.
template <typename Call>
auto untilNotInterrupted(const std::function<void()>* signalCheck, Call call) {
  for (;;) {
    auto result = call();
    if (result.fault != FileFault::Interrupted) return result;
    if (signalCheck && *signalCheck) (*signalCheck)();
  }
}

// A stream's transfer may wait without end: it starts once the stream is ready, the keyboard and
// the signals watched until then. A disk file is never waited on, but its every refill is a
// wait of the run, where the signals that have come are acted on (one look at the watcher's
// flag while none has); a write is not, so that what a print has put in a buffer is never cut
// short.
void awaitStream(const FileChannel& file, platform::StreamDirection direction) {
  if (!file.isCharacterDevice) {
    if (direction == platform::StreamDirection::Read && platform::SignalWatcher::anyPending() &&
        file.signalCheck && *file.signalCheck)
      (*file.signalCheck)();
    return;
  }
  if (file.streamWait && *file.streamWait)
    (*file.streamWait)(file.handle.descriptor(), direction);
  else if (file.signalCheck && *file.signalCheck)
    (*file.signalCheck)();
}

// Refills an exhausted buffer with the next block; false at the end of the data.
bool refillBuffer(FileChannel& file, const CallSite& site) {
  awaitStream(file, platform::StreamDirection::Read);
  auto got = untilNotInterrupted(file.signalCheck, [&] {
    return platform::readBlock(file.handle, file.buffer.data(), file.bufferSize);
  });
  if (got.fault != FileFault::None)
    raiseError(transferFailure(got.fault), site, transferCause(file, got.fault));
  if (got.count == 0) {
    file.moreData = false;
    return false;
  }
  file.bufferFill = got.count;
  file.bufferPos = 0;
  return true;
}

// Refills an exhausted buffer, and meets the end of the data or a Ctrl-Z.
std::optional<uint8_t> readByteSlowly(FileChannel& file, const CallSite& site) {
  if (!file.moreData) return std::nullopt;
  if (file.bufferPos == file.bufferFill && !refillBuffer(file, site)) return std::nullopt;
  uint8_t byte = file.buffer[file.bufferPos++];
  if (byte == EndOfData && !file.isCharacterDevice) {
    // The mark stays unread, and nothing behind it is ever delivered.
    --file.bufferPos;
    file.moreData = false;
    return std::nullopt;
  }
  return byte;
}

// Every byte of a file goes through here, so the usual case stays short enough to inline.
inline std::optional<uint8_t> readByte(FileChannel& file, const CallSite& site) {
  if (file.bufferPos < file.bufferFill && file.moreData) {
    uint8_t byte = file.buffer[file.bufferPos];
    if (byte != EndOfData || file.isCharacterDevice) {
      ++file.bufferPos;
      return byte;
    }
  }
  return readByteSlowly(file, site);
}

// The bytes from the buffer's position that a line takes as they are: up to the first CR, LF,
// NUL or Ctrl-Z. Nothing is delivered past the end of the data.
std::string_view plainLineRun(const FileChannel& file) {
  const uint8_t* start = file.buffer.data() + file.bufferPos;
  const uint8_t* end = file.moreData ? file.buffer.data() + file.bufferFill : start;
  return {reinterpret_cast<const char*>(start),
          static_cast<std::size_t>(findLineStop(start, end) - start)};
}

// How much of a line takeWholeLine took.
enum class LineTake {
  Whole,      // all of it with its line end
  ToTheEdge,  // the bytes up to the buffer's end, none of which the byte rules treat apart
  None,       // nothing
};

// The usual line lies whole in the buffer with its CR LF behind it: it is taken in one piece,
// as the byte rules would take it. A line whose bytes run plainly to the buffer's end, mostly
// one that goes on in the next block, has those bytes taken, for the byte rules to go on from
// the buffer's end. Nothing is taken of every other line.
inline LineTake takeWholeLine(FileChannel& file, std::string& line) {
  if (!file.moreData) return LineTake::None;
  const uint8_t* start = file.buffer.data() + file.bufferPos;
  const uint8_t* end = file.buffer.data() + file.bufferFill;
  if (takeLineOfKeptLength(start, end, line)) {
    file.bufferPos += line.size() + 2;
    return LineTake::Whole;
  }
  const uint8_t* stop = findLineStop(start, end);
  const auto length = static_cast<std::size_t>(stop - start);
  const bool toTheEdge = stop == end;
  if (length > MaxTextLength || (toTheEdge && length == 0)) return LineTake::None;
  if (!toTheEdge && !lineEndAfter(stop, end, 0)) return LineTake::None;
  // The caller's line keeps its capacity from line to line, and lines mostly keep their
  // length too: the bytes are copied over it in place.
  if (line.size() != length) line.resize(length);
  copyBytes(line.data(), reinterpret_cast<const char*>(start), length);
  file.bufferPos += length + (toTheEdge ? 0 : 2);
  return toTheEdge ? LineTake::ToTheEdge : LineTake::Whole;
}

// Only directly after a readByte that delivered a byte.
void unreadByte(FileChannel& file) {
  --file.bufferPos;
}

// After a CR: an LF directly behind it belongs to the same line end.
void consumeLineFeed(FileChannel& file, const CallSite& site) {
  auto next = readByte(file, site);
  if (next && *next != LineFeed) unreadByte(file);
}

void appendLimited(std::string& text, uint8_t byte, const CallSite& site) {
  if (text.size() >= MaxTextLength) raiseError(ErrorCode::OutOfStringSpace, site);
  text += static_cast<char>(byte);
}

// Moves the ordinary bytes that follow in the buffer into the line in one piece; false when
// there are none.
bool takePlainLineRun(FileChannel& file, std::string& line, const CallSite& site) {
  std::string_view run = plainLineRun(file);
  if (run.empty()) return false;
  if (line.size() + run.size() > MaxTextLength) raiseError(ErrorCode::OutOfStringSpace, site);
  line += run;
  file.bufferPos += run.size();
  return true;
}

// The delimiter after a field was a blank: the blanks behind it, and then one comma or line
// end, belong to this field. True when that ended the line.
[[gnu::always_inline]] inline bool finishAfterBlank(FileChannel& file, const CallSite& site) {
  auto next = readByte(file, site);
  while (next && *next == Blank) next = readByte(file, site);
  if (!next) return false;
  if (*next == Comma) return false;
  if (*next == CarriageReturn) {
    consumeLineFeed(file, site);
    return true;
  }
  unreadByte(file);
  return false;
}

// Cuts the file if that is still pending, then hands the held bytes to the platform.
void writeOut(FileChannel& file, const CallSite& site) {
  if (file.truncatePending) {
    file.truncatePending = false;
    FileFault fault = platform::cutFile(file.handle);
    if (fault != FileFault::None)
      raiseError(transferFailure(fault), site, transferCause(file, fault));
  }
  if (file.bufferPos == 0) return;
  awaitStream(file, platform::StreamDirection::Write);
  auto put = untilNotInterrupted(file.signalCheck, [&] {
    return platform::writeBlock(file.handle, file.buffer.data(), file.bufferPos);
  });
  if (put.fault != FileFault::None)
    raiseError(transferFailure(put.fault), site, transferCause(file, put.fault));
  if (put.count < file.bufferPos)
    raiseError(ErrorCode::DiskFull, site,
               fileCause(file.hostPath, "only part of a block could be written"));
  file.bufferPos = 0;
}

std::unique_ptr<FileChannel> newChannel(FileMode mode, platform::OpenedFile opened,
                                        std::size_t bufferSize, std::string fullPath,
                                        const CallSite& site) {
  try {
    auto file = std::make_unique<FileChannel>();
    file->mode = mode;
    file->handle = std::move(opened.handle);
    file->isCharacterDevice = opened.kind == platform::FileKind::Stream;
    file->moreData = true;
    // A stream cannot be cut and takes its bytes one at a time. Linux passes the bytes of a
    // device through as they are, so there is no raw mode to switch on.
    file->truncatePending = mode == FileMode::Output && !file->isCharacterDevice;
    file->bufferSize = file->isCharacterDevice ? 1 : bufferSize;
    file->buffer.resize(file->bufferSize);
    file->fullPath = std::move(fullPath);
    file->identity = opened.identity;
    file->stateAtOpen = opened.state;
    return file;
  } catch (const std::bad_alloc&) {
    raiseError(ErrorCode::OutOfMemory, site);
  }
}

// An LF inside a line means that the file's lines end in LF alone, which the tool may tell the
// user of. The file is read as it is.
void noteLineFeedInLine(FileChannel& file) {
  file.lineFeedInLine = true;
}

// The rest of a line by the byte rules, for every line that takeWholeLine does not take whole:
// mostly one that runs over the buffer's edge. The line goes on behind the bytes already in
// `line`, none of which the byte rules treat apart. The ordinary bytes that lie together in the
// buffer are taken in one piece, the others one at a time.
void readLineRest(FileChannel& file, std::string& line, const CallSite& site) {
  // An LF, and a CR directly behind one or more LFs, stay inside the line.
  bool afterLineFeed = false;
  for (;;) {
    if (takePlainLineRun(file, line, site)) afterLineFeed = false;
    auto byte = readByte(file, site);
    if (!byte) return;
    if (*byte == CarriageReturn && !afterLineFeed) {
      consumeLineFeed(file, site);
      return;
    }
    if (*byte == LineFeed) noteLineFeedInLine(file);
    if (*byte != Nul) appendLimited(line, *byte, site);
    afterLineFeed = *byte == LineFeed;
  }
}

// A line that runs over the buffer's edge mostly goes on in the next block with plain bytes and
// its CR LF: the rest is then taken from the refilled buffer in one piece, as the byte rules
// would take it. False, with the buffer refilled or the data ended, for any other rest.
bool takeRestAfterEdge(FileChannel& file, std::string& line, const CallSite& site) {
  if (file.isCharacterDevice || !refillBuffer(file, site)) return false;
  const uint8_t* start = file.buffer.data();
  const uint8_t* end = start + file.bufferFill;
  const uint8_t* stop = findLineStop(start, end);
  if (!lineEndAfter(stop, end, 0)) return false;
  const auto length = static_cast<std::size_t>(stop - start);
  if (line.size() + length > MaxTextLength) return false;
  line.append(reinterpret_cast<const char*>(start), length);
  file.bufferPos = length + 2;
  return true;
}

// A line by the byte rules from its first byte, or from the buffer's end behind the bytes that
// takeWholeLine took. Kept out of line, as is readFieldByRules, so that the usual path around
// it needs few registers and no frame of its own.
[[gnu::noinline]] void readLineByRules(FileChannel& file, std::string& line, LineTake taken,
                                       const CallSite& site) {
  if (taken == LineTake::None) {
    if (!readByte(file, site)) raisePastEnd(file, site);
    unreadByte(file);
    line.clear();
  } else if (takeRestAfterEdge(file, line, site)) {
    return;
  }
  readLineRest(file, line, site);
}

// Collects the next numeric field from the channel's position (see readField) into `text`, or
// with Keep false passes over it and keeps nothing. True when the read ended the field's line:
// it took the CR. The end of the data ends no line here: what comes after it, nothing, is for
// the caller to find.
template <bool Keep>
bool collectField(FileChannel& file, const CallSite& site, std::string& text) {
  auto byte = readByte(file, site);
  while (byte && *byte == Blank) byte = readByte(file, site);
  if (!byte) raisePastEnd(file, site);
  std::string field;
  bool afterLineFeed = false;
  for (; byte; byte = readByte(file, site)) {
    if (*byte == Comma) return false;
    if (*byte == Blank) return finishAfterBlank(file, site);
    if (*byte == CarriageReturn && !afterLineFeed) {
      consumeLineFeed(file, site);
      return true;
    }
    // A CR directly behind LFs is passed over, and the field goes on.
    if (Keep && *byte != Nul && *byte != CarriageReturn) appendLimited(text, *byte, site);
    afterLineFeed = *byte == LineFeed;
  }
  return false;
}

// A field by the byte rules and the general conversion, for every field the short forms leave.
struct FieldByRules {
  int16_t value;
  bool endedLine;
};
[[gnu::noinline]] FieldByRules readFieldByRules(FileChannel& file, const CallSite& site,
                                                const RecordLines& lines, FieldWatch* watch) {
  std::string text;
  const bool endedLine = collectField<true>(file, site, text);
  const ParsedInteger parsed = parseInteger(text, site);
  if (watch && (parsed.noDigit || parsed.rounded))
    watch->generalField(lines.fieldsRead, lines.lineEnds, text, parsed);
  return {parsed.value, endedLine};
}

void rethrowFirst(const std::exception_ptr& first) {
  if (first) std::rethrow_exception(first);
}

// Whether the file of one of the open channels is as `wanted` asks: the table is looked through
// no further than the last of the `openCount` channels in it.
template <typename Table, typename Wanted>
bool anyOpenFile(const Table& channels, std::size_t openCount, Wanted wanted) {
  for (std::size_t seen = 0, i = 0; seen < openCount && i < channels.size(); ++i) {
    if (!channels[i]) continue;
    ++seen;
    if (wanted(*channels[i])) return true;
  }
  return false;
}

}  // namespace

ChannelTable::ChannelTable() = default;
ChannelTable::~ChannelTable() {
  for (FileChannel*& file : channels_) {
    if (openCount_ == 0) break;
    if (!file) continue;
    delete std::exchange(file, nullptr);
    --openCount_;
  }
}

FileChannel* ChannelTable::find(int16_t channel) const {
  return isChannelNumber(channel) ? channels_[channel] : nullptr;
}

std::unique_ptr<FileChannel> ChannelTable::release(int16_t channel) {
  direct_[static_cast<std::size_t>(channel)] = DirectOutput();
  std::unique_ptr<FileChannel> file(std::exchange(channels_[channel], nullptr));
  if (file) --openCount_;
  return file;
}

bool ChannelTable::isOpen(int16_t channel) const {
  return find(channel) != nullptr;
}

void ChannelTable::openChannel(std::string_view name, int16_t channel, int16_t recordLength,
                               FileMode mode, FileUse use, CallSite site) {
  const std::size_t checksKept = forgetChecks();
  const NormalisedName& normalised = normaliseFileName(name, workingDirectory_, site);
  std::optional<CheckedName> checked = takeCheck(normalised, mode, checksKept);
  if (!isChannelNumber(channel)) raiseError(ErrorCode::BadFileNameOrNumber, site);
  if (isOpen(channel)) raiseError(ErrorCode::FileAlreadyOpen, site);
  std::size_t bufferSize = bufferSizeFor(recordLength, site);
  if (mode != FileMode::Input && mode != FileMode::Output)
    raiseError(ErrorCode::IllegalFunctionCall, site);
  // No device is connected to this system, and "PIPE" never is.
  if (normalised.device != Device::None)
    raiseError(ErrorCode::DeviceUnavailable, site,
               shellWord(name) + ": no device is connected to this system");

  platform::OpenedFile opened;
  HostPath host = checked ? std::move(checked->host) : findHostPath(normalised);
  // The table's own copy: the name it was given stands only until the next name is normalised.
  std::string fullPath = checked ? std::move(checked->fullPath) : std::string(normalised.fullPath);
  if (host.tooManyFiles)
    raiseError(ErrorCode::TooManyFiles, site,
               fileCause(host.path, platform::faultReason(FileFault::TooManyOpen)));
  if (mode == FileMode::Input) {
    if (host.directoryMissing)
      raiseError(ErrorCode::PathNotFound, site, fileCause(host.path, host.reason));
    if (beforeOpen_) beforeOpen_(host.path, channel, mode);
    opened = untilNotInterrupted(&signalCheck_, [&] {
      return use == FileUse::Scratch
                 ? platform::openForReading(host.path, LinkRule::RegularFileOnly)
                 : platform::openForReadingWithoutWaiting(host.path);
    });
    if (opened.fault != FileFault::None)
      raiseError(inputRefusal(opened.fault), site, fileCause(host.path, opened.reason));
    checkOpenedIsNoOtherChannel(opened, mode, use, site);
    if (use != FileUse::Scratch) awaitFirstWriter(opened, site);
  } else {
    checkNotOpenForOutput(fullPath, host.exists ? host.path : std::string(), site);
    if (host.directoryMissing)
      raiseError(ErrorCode::PathNotFound, site, fileCause(host.path, host.reason));
    if (beforeOpen_) beforeOpen_(host.path, channel, mode);
    if (use == FileUse::Scratch) lockScratchFile(host.path, site);
    auto links = use == FileUse::Scratch ? LinkRule::RegularFileOnly : LinkRule::OwnLinksOnly;
    opened = untilNotInterrupted(&signalCheck_,
                                 [&] { return platform::openForWriting(host.path, links); });
    if (opened.fault != FileFault::None)
      raiseError(outputRefusal(opened.fault), site, fileCause(host.path, opened.reason));
    checkOpenedIsNoOtherChannel(opened, mode, use, site);
  }
  if (use == FileUse::Scratch) checkIsScratchFileWritten(opened, site);
  const bool asTheRunWroteIt = use == FileUse::Scratch && mode == FileMode::Input &&
                               scratchAsClosed_ && opened.state == scratchAsClosed_;
  if (use == FileUse::Scratch && mode == FileMode::Output) scratchAsClosed_.reset();
  channels_[channel] =
      newChannel(mode, std::move(opened), bufferSize, std::move(fullPath), site).release();
  // Counted at once: what follows may run out of memory, and the count must stay that of the
  // channels in the table, which the searches of the table rely on.
  ++openCount_;
  channels_[channel]->use = use;
  channels_[channel]->asTheRunWroteIt = asTheRunWroteIt;
  channels_[channel]->signalCheck = &signalCheck_;
  channels_[channel]->streamWait = &streamWait_;
  channels_[channel]->hostPath = host.path;
}

// A FIFO opened without waiting is waited on until a writer has written or come and gone (a
// read before that would find the end at once), with the break key live; then it reads as
// usual. A device drops the O_NONBLOCK of the open too; on a disk file it has no effect, and the
// file is left as it is.
void ChannelTable::awaitFirstWriter(platform::OpenedFile& opened, const CallSite& site) {
  if (opened.kind != platform::FileKind::Stream) return;
  if (platform::isFifo(opened.handle)) {
    const int fd = opened.handle.descriptor();
    if (streamWait_)
      streamWait_(fd, platform::StreamDirection::Read);
    else
      while (!platform::waitForStream(fd, platform::StreamDirection::Read, -1, -1).streamReady)
        if (signalCheck_) signalCheck_();
  }
  FileFault fault = platform::clearNonBlocking(opened.handle);
  if (fault != FileFault::None) raiseError(inputRefusal(fault), site);
}

// One run at a time in a directory: a run that finds the scratch file locked by another stops
// before it creates, cuts or writes anything. Another user's file of that name is refused and
// left as it is. The lock ends with the file: once it is deleted, the next run makes a new one.
void ChannelTable::lockScratchFile(const std::string& hostPath, const CallSite& site) {
  if (scratchLock_.held() && platform::identityOf(hostPath) == scratchLock_.identity()) return;
  scratchLock_.drop();
  FileFault fault = scratchLock_.take(hostPath);
  if (fault == FileFault::Busy)
    raiseError(
        ErrorCode::PermissionDenied, site,
        "another run holds " + shellWord(baseName(hostPath)) + " in " + directoryNamed(hostPath));
  if (fault == FileFault::RefusedByRule)
    raiseError(outputRefusal(fault), site,
               fileCause(hostPath, "not a regular file of the user's own"));
  if (fault != FileFault::None)
    raiseError(outputRefusal(fault), site, fileCause(hostPath, platform::faultReason(fault)));
}

// The scratch file is written and read back only as the file that the run has locked: one put
// in its place by name in the meantime would hand its lines to the result.
void ChannelTable::checkIsScratchFileWritten(const platform::OpenedFile& opened,
                                             const CallSite& site) const {
  if (!scratchLock_.held() || opened.identity != scratchLock_.identity())
    raiseError(ErrorCode::PathFileAccessError, site);
}

namespace {

// An input channel that has read nothing yet, nor met its end: the run has neither read nor
// written its file since the open looked at it.
bool untouchedSinceTheOpen(const FileChannel& file) {
  return file.mode == FileMode::Input && file.bufferFill == 0 && file.moreData;
}

}  // namespace

std::optional<FileState> ChannelTable::fileState(int16_t channel) const {
  const FileChannel* file = find(channel);
  if (!file) return std::nullopt;
  // Right after the open, the open's own look is what a look now finds, unless another process
  // has changed the file in between, and then the earlier state is the stricter one to compare
  // with later. A file read again is compared with the earlier pass's state: looked at afresh.
  auto state = file->use != FileUse::ReadAgain && file->stateAtOpen && untouchedSinceTheOpen(*file)
                   ? file->stateAtOpen
                   : platform::regularFileState(file->handle);
  if (!state) return std::nullopt;
  // The services' state holds every field of the platform's, in the same order: a field added
  // to one and not to the other would be dropped here without a word.
  static_assert(sizeof(FileState) == sizeof(platform::FileState));
  return FileState{state->identity.device,   state->identity.inode,      state->size,
                   state->modifiedSeconds,   state->modifiedNanoseconds, state->changedSeconds,
                   state->changedNanoseconds};
}

// The same file may be read on several channels, but written on one only and then not read.
void ChannelTable::checkNotOpenForOutput(const std::string& fullPath, const std::string& hostPath,
                                         const CallSite& site) const {
  std::optional<platform::FileIdentity> identity;
  if (!hostPath.empty()) identity = platform::identityOf(hostPath);
  if (anyOpenFile(channels_, openCount_, [&](const FileChannel& file) {
        return !file.isCharacterDevice &&
               (file.fullPath == fullPath || (identity && file.identity == *identity));
      }))
    raiseError(ErrorCode::FileAlreadyOpen, site);
}

bool ChannelTable::isWrittenByTheRun(const platform::FileIdentity& identity) const {
  if (scratchLock_.held() && scratchLock_.identity() == identity) return true;
  return anyOpenFile(channels_, openCount_, [&](const FileChannel& file) {
    return !file.isCharacterDevice && file.mode == FileMode::Output && file.identity == identity;
  });
}

// The checks by name above look before the open; a name changed in between (a link made and
// taken away again) is caught here, on the file that was opened, before anything is written or
// cut. A file written on one channel is open on no other; a file read again must be the file
// the earlier pass read, which the run never writes.
void ChannelTable::checkOpenedIsNoOtherChannel(const platform::OpenedFile& opened, FileMode mode,
                                               FileUse use, const CallSite& site) const {
  if (use == FileUse::ReadAgain) {
    if (opened.kind != platform::FileKind::Disk || isWrittenByTheRun(opened.identity))
      raiseError(ErrorCode::PathFileAccessError, site);
    return;
  }
  if (mode != FileMode::Output || opened.kind != platform::FileKind::Disk) return;
  if (anyOpenFile(channels_, openCount_, [&](const FileChannel& file) {
        return !file.isCharacterDevice && file.identity == opened.identity;
      }))
    raiseError(ErrorCode::FileAlreadyOpen, site);
  if (use != FileUse::Scratch && scratchLock_.held() && scratchLock_.identity() == opened.identity)
    raiseError(ErrorCode::FileAlreadyOpen, site);
}

void ChannelTable::closeChannel(std::span<const int16_t> channels, CallSite site) {
  if (channels.empty()) {
    closeAllChannels(site);
    return;
  }
  // Every listed channel is closed even when an earlier one fails; the first failure is raised.
  std::exception_ptr first;
  for (int16_t channel : channels) {
    try {
      closeOne(channel, site);
    } catch (const RuntimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  rethrowFirst(first);
}

void ChannelTable::closeChannel(int16_t channel, CallSite site) {
  closeOne(channel, site);
}

void ChannelTable::closeAllChannels(CallSite site) {
  std::exception_ptr first;
  for (int16_t channel = 1; channel <= HighestChannel; ++channel) {
    try {
      closeOne(channel, site);
    } catch (const RuntimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  rethrowFirst(first);
}

// The channel leaves the table before anything can fail, so a failed close still frees the
// number and the handle.
void ChannelTable::closeOne(int16_t channel, const CallSite& site) {
  forgetChecks();
  std::unique_ptr<FileChannel> file = isChannelNumber(channel) ? release(channel) : nullptr;
  if (!file) return;
  const bool writtenScratch = file->use == FileUse::Scratch && file->mode == FileMode::Output;
  if (writtenScratch) scratchAsClosed_.reset();
  if (file->mode == FileMode::Output) writeOut(*file, site);
  // Taken after the last write: a later write, truncation or replacement moves the change time.
  if (writtenScratch) scratchAsClosed_ = platform::regularFileState(file->handle);
  FileFault fault = file->handle.close();
  if (fault != FileFault::None)
    raiseError(transferFailure(fault), site, transferCause(*file, fault));
}

int16_t ChannelTable::endOfFile(int16_t channel, CallSite site) {
  FileChannel* file = find(channel);
  if (!file) raiseError(ErrorCode::BadFileNameOrNumber, site);
  if (file->mode == FileMode::Output) raiseError(ErrorCode::BadFileMode, site);
  if (!readByte(*file, site)) return -1;
  unreadByte(*file);
  return 0;
}

FileChannel& ChannelTable::selectForInput(int16_t channel, const CallSite& site) {
  FileChannel* file = isChannelNumber(channel) ? find(channel) : nullptr;
  if (!file) raiseError(ErrorCode::BadFileNameOrNumber, site);
  if (file->mode == FileMode::Output) raiseError(ErrorCode::InputPastEndOfFile, site);
  return *file;
}

std::string ChannelTable::readLine(int16_t channel, CallSite site) {
  std::string line;
  readLine(channel, line, site);
  return line;
}

void ChannelTable::readLine(int16_t channel, std::string& line, CallSite site) {
  FileChannel& file = selectForInput(channel, site);
  const LineTake taken = takeWholeLine(file, line);
  if (taken != LineTake::Whole) readLineByRules(file, line, taken, site);
}

std::string ChannelTable::readField(int16_t channel, CallSite site) {
  std::string text;
  collectField<true>(selectForInput(channel, site), site, text);
  return text;
}

std::size_t ChannelTable::readFieldsLeftOnLine(int16_t channel, CallSite site) {
  FileChannel& file = selectForInput(channel, site);
  std::size_t fields = 0;
  std::string unused;
  for (bool endedLine = false; !endedLine; ++fields) {
    if (!readByte(file, site)) break;
    unreadByte(file);
    endedLine = collectField<false>(file, site, unused);
  }
  return fields;
}

bool ChannelTable::dataEnded(int16_t channel) const {
  const FileChannel* file = find(channel);
  return file && file->mode == FileMode::Input && !file->moreData;
}

bool ChannelTable::metLineFeedInLine(int16_t channel) const {
  const FileChannel* file = find(channel);
  return file && file->lineFeedInLine;
}

std::string ChannelTable::hostPath(int16_t channel) const {
  const FileChannel* file = find(channel);
  return file ? file->hostPath : std::string();
}

void ChannelTable::checkFreeForOutput(std::string_view name, CallSite site) const {
  const NormalisedName& normalised = normaliseFileName(name, workingDirectory_, site);
  if (normalised.device != Device::None) return;
  HostPath host = findHostPath(normalised, checkListing_, workingDirectory_.lastRead());
  checkNotOpenForOutput(normalised.fullPath, host.exists ? host.path : std::string(), site);
  if (checksKept_ == KeptChecks) {
    std::rotate(checked_.begin(), checked_.begin() + 1, checked_.end());
    --checksKept_;
  }
  checked_[checksKept_].fullPath = normalised.fullPath;
  checked_[checksKept_].host = std::move(host);
  ++checksKept_;
}

std::size_t ChannelTable::forgetChecks() {
  checkListing_.forget();
  return std::exchange(checksKept_, 0);
}

// A name checked free for output just before is opened where the check found it: looking again
// would list its directory again for the same answer. Its open takes the check (`checksKept` of
// them were kept); the checks of the other names stay for their opens. Any other open forgets
// them all.
std::optional<ChannelTable::CheckedName> ChannelTable::takeCheck(const NormalisedName& normalised,
                                                                 FileMode mode,
                                                                 std::size_t checksKept) {
  if (mode != FileMode::Output) return std::nullopt;
  for (std::size_t i = 0; i < checksKept; ++i) {
    if (checked_[i].fullPath != normalised.fullPath) continue;
    CheckedName check = std::move(checked_[i]);
    std::rotate(checked_.begin() + static_cast<std::ptrdiff_t>(i),
                checked_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                checked_.begin() + static_cast<std::ptrdiff_t>(checksKept));
    checksKept_ = checksKept - 1;
    return check;
  }
  return std::nullopt;
}

namespace {

// Counts, from `offset` on, the lines that hold a byte other than blanks, by the line rules of
// readLine: a CR ends a line, an LF right behind it belongs to it, a Ctrl-Z ends the data.
uint32_t countLinesWithData(platform::FileHandle& look, uint64_t offset) {
  std::vector<uint8_t> block(1 << 16);
  uint32_t lines = 0;
  bool lineHasData = false;
  bool afterCarriageReturn = false;
  bool afterLineFeed = false;  // a CR right behind LFs stays inside the line
  for (;;) {
    auto got = platform::readBlockAt(look, block.data(), block.size(), offset);
    if (got.fault != FileFault::None || got.count == 0) break;
    offset += got.count;
    for (std::size_t i = 0; i < got.count; ++i) {
      const uint8_t byte = block[i];
      if (byte == EndOfData) return lines + (lineHasData ? 1 : 0);
      if (byte == LineFeed && afterCarriageReturn) {
        afterCarriageReturn = false;
        continue;
      }
      afterCarriageReturn = false;
      if (byte == CarriageReturn && !afterLineFeed) {
        lines += lineHasData ? 1 : 0;
        lineHasData = false;
        afterCarriageReturn = true;
      } else if (byte != Blank && byte != '\t' && byte != LineFeed && byte != Nul) {
        lineHasData = true;
      }
      afterLineFeed = byte == LineFeed;
    }
  }
  return lines + (lineHasData ? 1 : 0);
}

}  // namespace

std::optional<uint32_t> ChannelTable::linesWithDataAhead(int16_t channel) {
  FileChannel* file = find(channel);
  if (!file || file->mode != FileMode::Input || file->isCharacterDevice) return std::nullopt;
  if (!platform::regularFileState(file->handle)) return std::nullopt;
  auto position = platform::filePosition(file->handle);
  if (!position || *position < file->bufferFill - file->bufferPos) return std::nullopt;
  // Nothing behind a Ctrl-Z is data.
  if (!file->moreData) return 0;
  platform::FileHandle look = platform::duplicateHandle(file->handle);
  if (!look.isOpen()) return std::nullopt;
  return countLinesWithData(look, *position - (file->bufferFill - file->bufferPos));
}

int16_t ChannelTable::readInteger(int16_t channel, CallSite site) {
  int16_t value = 0;
  readIntegers(channel, {&value, 1}, site);
  return value;
}

void ChannelTable::readIntegers(int16_t channel, std::span<int16_t> values, CallSite site) {
  RecordLines lines;
  readIntegers(channel, values, lines, nullptr, site);
}

// The fields of a record mostly lie in the buffer already: they are read with the position held
// here and stored back once, and only a field that needs more goes through the byte rules. A
// short field tells whether it ended its line; four one-digit fields never end one.
uint64_t ChannelTable::readIntegers(int16_t channel, std::span<int16_t> values, RecordLines& lines,
                                    FieldWatch* watch, CallSite site) {
  FileChannel& file = selectForInput(channel, site);
  const uint8_t* const base = file.buffer.data();
  auto endOfBuffer = [&] { return base + (file.moreData ? file.bufferFill : file.bufferPos); };
  const uint8_t* at = base + file.bufferPos;
  const uint8_t* end = endOfBuffer();
  int16_t* const first = values.data();
  // The usual record: one-digit fields on a line of their own, whole in the buffer. Its line
  // ends behind its last field.
  if (takeOneDigitRecord(at, end, first, values.size())) {
    file.bufferPos = static_cast<std::size_t>(at - base);
    return uint64_t{1} << 1;
  }
  int16_t* value = first;
  int16_t* const last = value + values.size();
  uint64_t lineEnds = 0;
  while (value != last) {
    if (last - value >= 4 && takeFourOneDigitFields(at, end, value)) {
      value += 4;
      // The groups that follow it in a long record, the byte behind each looked at only once.
      if (last - value >= 4)
        value +=
            4 * takeOneDigitFieldGroups(at, end, value, static_cast<std::size_t>(last - value) / 4);
      continue;
    }
    if (auto field = shortField(at, end)) {
      if (field->endsLine) lineEnds |= uint64_t{1} << (last - value);
      *value++ = field->value;
      at = field->next;
      continue;
    }
    file.bufferPos = static_cast<std::size_t>(at - base);
    lines.lineEnds = lineEnds;
    lines.fieldsRead = static_cast<std::size_t>(value - first);
    const FieldByRules field = readFieldByRules(file, site, lines, watch);
    if (field.endedLine) lineEnds |= uint64_t{1} << (last - value);
    *value++ = field.value;
    lines.fieldsRead = 0;
    at = base + file.bufferPos;
    end = endOfBuffer();
  }
  file.bufferPos = static_cast<std::size_t>(at - base);
  return lineEnds;
}

FileChannel& ChannelTable::outputChannel(int16_t channel, const CallSite& site) {
  FileChannel* file = isChannelNumber(channel) ? find(channel) : nullptr;
  if (!file) raiseError(ErrorCode::BadFileNameOrNumber, site);
  if (file->mode == FileMode::Input) raiseError(ErrorCode::BadFileMode, site);
  return *file;
}

ChannelTable::PrintItemWriter ChannelTable::selectForOutput(int16_t channel, CallSite site) {
  FileChannel& file = outputChannel(channel, site);
  DirectOutput direct;
  if (!file.isCharacterDevice) {
    direct.buffer_ = reinterpret_cast<char*>(file.buffer.data());
    direct.held_ = &file.bufferPos;
    direct.size_ = file.bufferSize;
    direct_[static_cast<std::size_t>(channel)] = direct;
  }
  return PrintItemWriter(*this, channel, file, site, direct);
}

// A disk that is full loses the channel with the bytes it held; any other failure leaves it
// open.
void ChannelTable::writeOutFullBuffer(int16_t channel, FileChannel& file, const CallSite& site) {
  try {
    writeOut(file, site);
  } catch (const RuntimeError& error) {
    if (error.code() == ErrorCode::DiskFull) release(channel);
    throw;
  }
}

void ChannelTable::writeByte(int16_t channel, uint8_t byte, CallSite site) {
  FileChannel& file = outputChannel(channel, site);
  if (file.isCharacterDevice && byte == EndOfData) return;
  if (file.bufferPos == file.bufferSize) writeOutFullBuffer(channel, file, site);
  file.buffer[file.bufferPos++] = byte;
}

void ChannelTable::putBytes(int16_t channel, FileChannel& file, std::string_view bytes,
                            const CallSite& site) {
  if (file.isCharacterDevice) {
    for (char c : bytes) writeByte(channel, static_cast<uint8_t>(c), site);
    return;
  }
  while (!bytes.empty()) {
    if (file.bufferPos == file.bufferSize) writeOutFullBuffer(channel, file, site);
    std::size_t piece = std::min(bytes.size(), file.bufferSize - file.bufferPos);
    std::memcpy(file.buffer.data() + file.bufferPos, bytes.data(), piece);
    file.bufferPos += piece;
    bytes.remove_prefix(piece);
  }
}

void ChannelTable::PrintItemWriter::write(std::string_view item, bool lineEnd) {
  if (char* at = claim(item.size() + (lineEnd ? 2 : 0))) {
    copyBytes(at, item.data(), item.size());
    if (lineEnd) {
      at[item.size()] = static_cast<char>(CarriageReturn);
      at[item.size() + 1] = static_cast<char>(LineFeed);
    }
    return;
  }
  writeSlowly(item, lineEnd);
}

// Out of line, so that write needs no frame of its own.
[[gnu::noinline]] void ChannelTable::PrintItemWriter::writeSlowly(std::string_view item,
                                                                  bool lineEnd) {
  table_.putBytes(channel_, file_, item, site_);
  if (lineEnd) table_.putBytes(channel_, file_, "\r\n", site_);
  if (file_.isCharacterDevice && file_.bufferPos > 0)
    table_.writeOutFullBuffer(channel_, file_, site_);
}

bool ChannelTable::copyScratchAsWritten(int16_t from, int16_t to, CallSite site) {
  FileChannel* source = find(from);
  if (!source || !source->asTheRunWroteIt || source->bufferFill != 0 || !source->moreData)
    return false;
  FileChannel& target = outputChannel(to, site);
  for (uint64_t left = scratchAsClosed_->size; left > 0;) {
    // The signals that have come are acted on before each read, as the line reads do.
    awaitStream(*source, platform::StreamDirection::Read);
    auto got = untilNotInterrupted(source->signalCheck, [&] {
      return platform::readBlock(source->handle, source->buffer.data(), source->bufferSize);
    });
    if (got.fault != FileFault::None)
      raiseError(transferFailure(got.fault), site, transferCause(*source, got.fault));
    // Shorter than the run left it: changed in the meantime after all.
    if (got.count == 0 || got.count > left) raiseError(ErrorCode::PathFileAccessError, site);
    source->bufferFill = got.count;
    source->bufferPos = got.count;
    putBytes(to, target,
             std::string_view(reinterpret_cast<const char*>(source->buffer.data()), got.count),
             site);
    left -= got.count;
  }
  return true;
}

void ChannelTable::printItem(int16_t channel, std::string_view item, bool lineEnd, CallSite site) {
  selectForOutput(channel, site).write(item, lineEnd);
}

void ChannelTable::writeLineEnd(int16_t channel, CallSite site) {
  writeByte(channel, CarriageReturn, site);
  writeByte(channel, LineFeed, site);
}

}  // namespace services

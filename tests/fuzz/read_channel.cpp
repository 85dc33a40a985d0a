// Reading a file channel: arbitrary file bytes read with a sequence of readLine, readInteger and
// endOfFile calls until the data is used up. The same sequence is read twice, through the usual
// 512-byte buffer and through a tiny one, and both must see exactly the same: buffer boundaries
// are where putting a byte back and the end-of-data mark go wrong.
//
// Input: byte 0 holds the number of calls in the sequence (low four bits, plus one) and the
// small buffer size (high four bits, plus one); the calls follow, one byte each (value mod 3:
// readLine, readInteger, endOfFile); the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "services/channels.h"
#include "services/errors.h"

namespace {

using services::ChannelTable;
using services::FileMode;
using services::RuntimeError;
namespace ErrorCode = services::ErrorCode;

constexpr int16_t Channel = 1;
constexpr const char* FileName = "data.txt";
constexpr uint8_t CtrlZ = 26;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "read_channel: %s\n", what);
  std::abort();
}

using fuzz_support::InScratchDirectory;

void writeFile(std::string_view bytes) {
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) fail("cannot write the data file");
}

enum class Call : uint8_t { ReadLine, ReadInteger, EndOfFile };

struct Script {
  std::vector<Call> calls;
  int16_t smallBuffer = 1;
  std::string_view file;
};

Script scriptOf(const uint8_t* data, std::size_t size) {
  Script script;
  if (size == 0) return script;
  const std::size_t count = std::min<std::size_t>((data[0] & 0x0F) + 1, size - 1);
  script.smallBuffer = static_cast<int16_t>((data[0] >> 4) + 1);
  for (std::size_t i = 0; i < count; ++i)
    script.calls.push_back(static_cast<Call>(data[1 + i] % 3));
  script.file = std::string_view(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  return script;
}

// What one reading of the file saw, call by call.
struct Transcript {
  std::vector<std::string> events;
  std::size_t lineBytes = 0;
};

class Reader {
 public:
  Reader(const Script& script, Transcript& out) : script_(script), out_(out) {}

  void run(int16_t recordLength) {
    table_.openChannel(FileName, Channel, recordLength, FileMode::Input);
    if (!script_.calls.empty()) readUntilEnd();
    table_.closeAllChannels();
    if (table_.openCount() != 0) fail("a channel is still open after closeAllChannels");
  }

 private:
  // Every read takes at least one byte or ends at 62, so the file bounds the number of reads.
  void readUntilEnd() {
    const std::size_t limit = (script_.file.size() + 2) * script_.calls.size() + 8;
    bool anyRead = false;
    for (std::size_t step = 0; step < limit; ++step) {
      const Call call = script_.calls[step % script_.calls.size()];
      anyRead = anyRead || call != Call::EndOfFile;
      if (perform(call)) return;
      if (!anyRead && step + 1 == script_.calls.size()) return;
    }
    fail("reads went on past the end of the data");
  }

  // True once the data is used up.
  bool perform(Call call) {
    try {
      switch (call) {
        case Call::ReadLine:
          recordLine(table_.readLine(Channel));
          break;
        case Call::ReadInteger:
          recordInteger(table_.readInteger(Channel));
          break;
        case Call::EndOfFile:
          recordEndOfFile(table_.endOfFile(Channel));
          break;
      }
    } catch (const RuntimeError& failure) {
      return recordFailure(call, failure.code());
    }
    return false;
  }

  void recordLine(const std::string& line) {
    if (atEnd_) fail("readLine delivered a line after endOfFile answered -1");
    if (line.find('\0') != std::string::npos) fail("a NUL byte reached a line");
    if (line.find(static_cast<char>(CtrlZ)) != std::string::npos)
      fail("a byte at or behind Ctrl-Z reached a line");
    out_.lineBytes += line.size();
    if (out_.lineBytes > script_.file.size()) fail("the lines hold more bytes than the file");
    out_.events.push_back("L" + line);
  }

  void recordInteger(int16_t value) {
    if (atEnd_) fail("readInteger delivered a value after endOfFile answered -1");
    out_.events.push_back("I" + std::to_string(value));
  }

  void recordEndOfFile(int16_t answer) {
    if (answer != -1 && answer != 0) fail("endOfFile answered neither -1 nor 0");
    if (atEnd_ && answer != -1) fail("endOfFile went back from -1 to 0");
    atEnd_ = answer == -1;
    out_.events.push_back(answer == -1 ? "E-1" : "E0");
  }

  bool recordFailure(Call call, uint8_t code) {
    out_.events.push_back("R" + std::to_string(code));
    if (code == ErrorCode::InputPastEndOfFile) {
      if (call == Call::ReadLine && lastAnswerWasMoreData())
        fail("readLine raised 62 although endOfFile had answered 0");
      if (table_.endOfFile(Channel) != -1) fail("endOfFile is not -1 after 62");
      return true;
    }
    if (call != Call::ReadInteger ||
        (code != ErrorCode::Overflow && code != ErrorCode::TypeMismatch))
      fail("a read failed with an unexpected error");
    return false;
  }

  bool lastAnswerWasMoreData() const {
    return out_.events.size() >= 2 && out_.events[out_.events.size() - 2] == "E0";
  }

  const Script& script_;
  Transcript& out_;
  ChannelTable table_;
  bool atEnd_ = false;
};

Transcript readWith(const Script& script, int16_t recordLength) {
  Transcript transcript;
  Reader(script, transcript).run(recordLength);
  return transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InScratchDirectory inScratch;
  const Script script = scriptOf(data, size);
  writeFile(script.file);
  const Transcript usual = readWith(script, -1);
  const Transcript tiny = readWith(script, script.smallBuffer);
  if (usual.events != tiny.events) fail("the buffer size changed what was read");
  return 0;
}

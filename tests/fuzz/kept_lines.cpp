// Reading lines into one kept string, which settles a line as long as the one before it from
// the words that cover it, against reading each line afresh through a buffer of one byte,
// which takes every line by the byte rules. Both must see the same lines and the same end, with
// the usual buffer and with a short one whose edge every line soon crosses. From every place in
// the file's bytes, the word-at-a-time line scans must also agree with their plain twins.
//
// Input: byte 0 gives the length of the text the kept string holds before the first read (low
// five bits) and the short buffer's size (high three bits, 9 to 16 bytes); the rest is the
// file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "services/channel_scans.h"
#include "services/channels.h"
#include "services/errors.h"

namespace {

using services::ChannelTable;
using services::FileMode;
using services::RuntimeError;

constexpr int16_t Channel = 1;
constexpr const char* FileName = "lines.txt";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kept_lines: %s\n", what);
  std::abort();
}

void writeFile(std::string_view bytes) {
  std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) fail("cannot write the data file");
}

// The lines up to the end of the data; a read past it must then fail with 62.
template <typename ReadLine>
std::vector<std::string> linesOf(ChannelTable& table, int16_t recordLength, ReadLine readLine) {
  table.openChannel(FileName, Channel, recordLength, FileMode::Input);
  std::vector<std::string> lines;
  while (table.endOfFile(Channel) == 0) lines.push_back(readLine());
  try {
    readLine();
    fail("a line was read after endOfFile answered -1");
  } catch (const RuntimeError& failure) {
    if (failure.code() != services::ErrorCode::InputPastEndOfFile)
      fail("the read past the end failed otherwise");
  }
  table.closeAllChannels();
  return lines;
}

void compareWithTwins(std::string_view bytes, std::size_t keptLength) {
  namespace scans = services::channel_scans;
  const auto* const first = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* const end = first + bytes.size();
  for (const uint8_t* at = first; at <= end; ++at) {
    if (scans::findLineStop(at, end) != scans::findLineStopOneByOne(at, end))
      fail("the word-at-a-time line stop differs from the plain one");
    std::string fast(keptLength, 'k');
    std::string plain = fast;
    const bool fastTaken = scans::takeLineOfKeptLength(at, end, fast);
    const bool plainTaken = scans::takeLineOfKeptLengthOneByOne(at, end, plain);
    if (fastTaken && (!plainTaken || fast != plain))
      fail("a line of the kept length taken otherwise than by the plain twin");
    // Lines under eight bytes are left to the byte rules by the fast path alone.
    if (!fastTaken && plainTaken && keptLength >= 8)
      fail("a line of the kept length left that the plain twin takes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_support::InScratchDirectory inScratch;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  writeFile(bytes);
  ChannelTable table;
  const auto byRules = linesOf(table, 1, [&] { return table.readLine(Channel); });
  const std::size_t keptLength = data[0] & 0x1f;
  compareWithTwins(bytes, keptLength);
  const auto shortBuffer = static_cast<int16_t>((data[0] >> 5) + 9);
  for (int16_t recordLength : {int16_t{-1}, shortBuffer}) {
    std::string kept(keptLength, 'k');
    const auto keptLines = linesOf(table, recordLength, [&] {
      table.readLine(Channel, kept);
      return kept;
    });
    if (keptLines != byRules) fail("lines read into a kept string differ from the byte rules");
  }
  return 0;
}

// Sequential file channels on real files: the byte rules of lines and numeric fields, the end of
// the data, the buffering of reads and writes, the cut of an output file and every refusal.
#include "services/channels.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/signals.h"
#include "support/error_code.h"
#include "support/running_program.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using namespace std::string_literals;
using services::ChannelTable;
using services::FileMode;
using services::RuntimeError;
using testing_support::ScopedWorkingDirectory;
using testing_support::TempDir;

using testing_support::errorCodeOf;

class ChannelTest : public ::testing::Test {
 protected:
  ~ChannelTest() override {
    try {
      table.closeAllChannels();
    } catch (const RuntimeError&) {
    }
  }

  void openInput(std::string_view bytes, int16_t channel = 1) {
    dir.write("data.txt", bytes);
    table.openChannel("data.txt", channel, -1, FileMode::Input);
  }

  std::vector<std::string> allLines(std::string_view bytes) {
    openInput(bytes);
    std::vector<std::string> lines;
    while (table.endOfFile(1) == 0) lines.push_back(table.readLine(1));
    EXPECT_EQ(errorCodeOf([&] { table.readLine(1); }), 62);
    table.closeChannel(1);
    return lines;
  }

  void writeText(int16_t channel, std::string_view bytes) {
    for (char c : bytes) table.writeByte(channel, static_cast<uint8_t>(c));
  }

  // Channels 1 and 2 hold the same file: 1 is read one readInteger per field, 2 one
  // readIntegers per record of `items` fields, until both fail. Every record, every failure and
  // the end of the file must be the same on both.
  testing::AssertionResult recordsReadAlike(std::size_t items) {
    for (int record = 1;; ++record) {
      std::vector<int16_t> single(items, 99);
      int singleCode = 0;
      for (auto& value : single) {
        singleCode = errorCodeOf([&] { value = table.readInteger(1); });
        if (singleCode) break;
      }
      std::vector<int16_t> together(items, 99);
      const int togetherCode = errorCodeOf([&] { table.readIntegers(2, together); });
      if (togetherCode != singleCode || together != single)
        return testing::AssertionFailure()
               << "record " << record << ": " << testing::PrintToString(together) << " (error "
               << togetherCode << ") against " << testing::PrintToString(single) << " (error "
               << singleCode << ")";
      if (singleCode) return testing::AssertionSuccess();
      if (table.endOfFile(2) != table.endOfFile(1))
        return testing::AssertionFailure() << "the end of the file after record " << record;
    }
  }

  TempDir dir{"channels"};
  ScopedWorkingDirectory cwd{dir.path()};
  ChannelTable table;
};

TEST_F(ChannelTest, ReadsLinesByTheirByteRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\r\nCD", {"AB", "CD"}},
      {"AB\rCD\r", {"AB", "CD"}},
      {"AB\r\n\r\nCD", {"AB", "", "CD"}},
      {"AB\r\r\nCD", {"AB", "", "CD"}},
      {"\r\n", {""}},
      {"AB\nCD\r\n", {"AB\nCD"}},
      {"A\nB\nC\n", {"A\nB\nC\n"}},
      {"AB\n\rCD\r\n", {"AB\n\rCD"}},
      {"AB\n\n\rCD\r", {"AB\n\n\rCD"}},
      {"AB\n\r\rCD", {"AB\n\r", "CD"}},
      {"AB\n\0\rCD"s, {"AB\n", "CD"}},
      {"A\0B\r\n\0"s, {"AB", ""}},
      {"A\tB \r\n", {"A\tB "}},
      {"AB\x1a"
       "CD",
       {"AB"}},
      {"AB\r\x1a\n", {"AB"}},
      {"\x1a", {}},
      {"", {}},
      {"1 2,3\r\n\r\n4 5,6\r\n", {"1 2,3", "", "4 5,6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(allLines(c.bytes), c.lines);
  }
}

TEST_F(ChannelTest, AnswersTheEndOfTheDataAndRefusesToReadPastIt) {
  openInput("AB\r\nCD\r\n");
  EXPECT_EQ(table.endOfFile(1), 0);
  EXPECT_EQ(table.readLine(1), "AB");
  EXPECT_EQ(table.readLine(1), "CD");
  EXPECT_EQ(table.endOfFile(1), -1);
  EXPECT_EQ(errorCodeOf([&] { table.readLine(1); }), 62);
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(1); }), 62);
  EXPECT_EQ(table.endOfFile(1), -1);
  table.closeChannel(1);

  openInput("");
  EXPECT_EQ(table.endOfFile(1), -1);
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(1); }), 62);
  table.closeChannel(1);

  // A line end or blanks alone are still data.
  openInput("\r\n");
  EXPECT_EQ(table.endOfFile(1), 0);
  table.closeChannel(1);
  openInput("  ");
  EXPECT_EQ(table.endOfFile(1), 0);
  EXPECT_EQ(errorCodeOf([&] { table.readField(1); }), 62);
}

TEST_F(ChannelTest, CollectsNumericFieldsByTheirByteRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> fields;  // then 62 at the next read
  };
  const Case cases[] = {
      {"1 2,3\r\n4,\r\n5", {"1", "2", "3", "4", "", "5"}},
      {"1\t2", {"1\t2"}},
      {"3\n4", {"3\n4"}},
      {"3\n\r4\r\n", {"3\n4"}},
      {"3\n\r\r4", {"3\n", "4"}},
      {"3\n\n5", {"3\n\n5"}},
      {"12AB", {"12AB"}},
      {"AB", {"AB"}},
      {"\"5\",6", {"\"5\"", "6"}},
      {"\r\n7", {"", "7"}},
      {"   \r\n7", {"", "7"}},
      {"\r8", {"", "8"}},
      {"7  ,8", {"7", "8"}},
      {"7  \r\n8", {"7", "8"}},
      {"7  \r8", {"7", "8"}},
      {"7  8", {"7", "8"}},
      {"7 \n8", {"7", "\n8"}},
      {"7  ,,8", {"7", "", "8"}},
      {"1,,2", {"1", "", "2"}},
      {"1\0002"s, {"12"}},
      {"5\x1a"
       "6",
       {"5"}},
      {"5 \x1a"
       "6",
       {"5"}},
      {"\t9", {"\t9"}},
      {"1 2 3\r\n4 5 6\r\n", {"1", "2", "3", "4", "5", "6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    openInput(c.bytes);
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < c.fields.size(); ++i) fields.push_back(table.readField(1));
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(errorCodeOf([&] { table.readField(1); }), 62);
    table.closeChannel(1);
  }
}

TEST_F(ChannelTest, EndOfFileAfterAFieldFollowedByBlanks) {
  openInput("7  ");
  EXPECT_EQ(table.readField(1), "7");
  EXPECT_EQ(table.endOfFile(1), -1);
  table.closeChannel(1);

  openInput("7\r\n  ");
  EXPECT_EQ(table.readField(1), "7");
  EXPECT_EQ(table.endOfFile(1), 0);
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(1); }), 62);
}

TEST_F(ChannelTest, ConvertsFieldsToIntegers) {
  openInput("1 2,3\r\n4,\r\n5\r\n1\t2 3\n4 12AB AB -7\r\n\r\n");
  std::vector<int16_t> values;
  values.reserve(12);
  for (int i = 0; i < 12; ++i) values.push_back(table.readInteger(1));
  EXPECT_EQ(values, (std::vector<int16_t>{1, 2, 3, 4, 0, 5, 12, 34, 12, 0, -7, 0}));
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(1); }), 62);
}

// A buffer of one byte never holds a whole field, so it reads every field by the general rules;
// the usual buffer takes short numbers straight from its bytes. Both must read alike, up to what
// a line read finds behind the numbers.
TEST_F(ChannelTest, ShortNumbersReadAlikeWithAnyBuffer) {
  // Literals that keep their length: several hold NUL bytes.
  const std::string inputs[] = {"1 2,3\r\n4"s,
                                "-5  ,6 ,, 7"s,
                                "12345 7"s,
                                "7 \0328"s,
                                "1 \r9\r\n"s,
                                "-,5 - 6"s,
                                "0012 -0 -1234"s,
                                "3\n4 5"s,
                                "9 \0 1 \0"s,
                                "1\r\r\n2 \r\r3"s,
                                "4\t5 6.5 7e1 8%"s,
                                "1 2 \n3"s,
                                "  \r\n  5 , "s,
                                "32767 -32768"s,
                                "\0"s,
                                "5\0"s,
                                "\0 5"s};
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    dir.write("data.txt", bytes);
    std::vector<std::string> reads[2];
    for (int pass = 0; pass < 2; ++pass) {
      table.openChannel("data.txt", 1, pass == 0 ? 1 : -1, FileMode::Input);
      for (int i = 0; i < 8; ++i) {
        int code =
            errorCodeOf([&] { reads[pass].push_back(std::to_string(table.readInteger(1))); });
        if (code) reads[pass].push_back("error " + std::to_string(code));
        if (code) break;
      }
      if (table.endOfFile(1) == 0) reads[pass].push_back("rest " + table.readLine(1));
      table.closeChannel(1);
    }
    EXPECT_EQ(reads[0], reads[1]);
  }
}

// A buffer of one byte reads every line by the byte rules; the usual buffer takes a line that
// lies whole in it in one piece, scanning eight bytes at a time. Both must read the same lines
// from bytes of every kind: the stops, other bytes below a blank, bytes of 128 and over, line
// ends on every offset of the scan and across the buffer's edge.
TEST_F(ChannelTest, LinesReadAlikeWithAnyBuffer) {
  const std::string pieces[] = {"a",    " ",    "\t", "\x1f", "\x01", "\xff",  "\x80", "\xa0",
                                "\r\n", "\r\n", "\n", "\r",   "\0"s,  "12345", "\x19", "\x1b"};
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::string bytes;
    unsigned state = seed;
    while (bytes.size() < 3000) {
      state = state * 1103515245u + 12345u;
      bytes += pieces[(state >> 16) % std::size(pieces)];
    }
    if (seed % 2 == 0) bytes += "tail\x1a\r\nnever";
    dir.write("data.txt", bytes);
    std::vector<std::string> lines[2];
    for (int pass = 0; pass < 2; ++pass) {
      table.openChannel("data.txt", 1, pass == 0 ? 1 : -1, FileMode::Input);
      while (table.endOfFile(1) == 0) lines[pass].push_back(table.readLine(1));
      table.closeChannel(1);
    }
    EXPECT_GT(lines[1].size(), 100u);
    EXPECT_EQ(lines[0], lines[1]);
  }
}

// A record read in one call gives what one readInteger per field gives, also across buffer
// boundaries and where a field needs the general rules; a failure keeps the fields before it.
TEST_F(ChannelTest, ARecordReadsLikeOneReadIntegerPerField) {
  std::string bytes;
  for (int record = 0; record < 40; ++record)
    bytes += "1 2 -3 4567 , 8\t9 12345 0\r\n 7 6.5 &H1F 1\n2 5 ,, -0 3 1\r\n";
  dir.write("data.txt", bytes);
  for (int16_t recordLength : {int16_t{-1}, int16_t{1}, int16_t{5}, int16_t{13}}) {
    SCOPED_TRACE(recordLength);
    table.openChannel("data.txt", 1, recordLength, FileMode::Input);
    table.openChannel("data.txt", 2, recordLength, FileMode::Input);
    EXPECT_TRUE(recordsReadAlike(10));
    EXPECT_EQ(table.endOfFile(1), -1);
    EXPECT_EQ(table.endOfFile(2), -1);
    table.closeChannel(1);
    table.closeChannel(2);
  }
  // The channel is checked before any field is read.
  std::vector<int16_t> record(3);
  EXPECT_EQ(errorCodeOf([&] { table.readIntegers(1, record); }), 52);
}

// Runs of one-digit fields are read four at a time from the buffer: every near miss of that
// form (another blank or a comma or a line end behind a field, a byte just outside the digits,
// a byte of 128 or over) must read as one readInteger per field reads it.
TEST_F(ChannelTest, RunsOfOneDigitFieldsReadLikeOneFieldAtATime) {
  const std::string pieces[] = {"1 ",  "0 ",  "9 ",    "7 ",  "3 ",    "/ ",    ": ",
                                "5  ", "5,",  "5\r\n", "5\r", "\xb5 ", "\xb0 ", "7\t",
                                "12 ", "-3 ", "8",     ",",   "\r\n",  " "};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::string bytes;
    unsigned state = seed;
    while (bytes.size() < 40) {
      state = state * 1103515245u + 12345u;
      // Mostly the usual fields, so that long runs occur.
      const unsigned pick = (state >> 16) % 40;
      bytes += pieces[pick < std::size(pieces) ? pick : pick % 5];
    }
    dir.write("data.txt", bytes);
    table.openChannel("data.txt", 1, -1, FileMode::Input);
    table.openChannel("data.txt", 2, -1, FileMode::Input);
    ASSERT_TRUE(recordsReadAlike(9)) << testing::PrintToString(bytes);
    table.closeChannel(1);
    table.closeChannel(2);
  }
}

// Four one-digit fields are told apart from other bytes by lane arithmetic on one word: the
// bytes just beside a digit or a blank, in either place of a field, must read as one
// readInteger per field reads them.
TEST_F(ChannelTest, NearMissesOfFourOneDigitFieldsReadLikeOneFieldAtATime) {
  const std::string pieces[] = {
      "4 ",   "/ ", ": ", "? ",    "@ ", "\x19 ",    "\x10 ",    "\xb9 ",    "p ",   "y ",
      "5\0"s, "5!", "50", "5\xa0", "5`", "\xca\xdf", "\xcf\xdf", "\xff\xff", "0\x1f"};
  for (const std::string& miss : pieces) {
    for (std::size_t at = 0; at < 4; ++at) {
      SCOPED_TRACE(testing::PrintToString(miss) + " at " + std::to_string(at));
      std::string bytes;
      for (std::size_t field = 0; field < 8; ++field)
        bytes += field == at || field == at + 4 ? miss : std::to_string(field) + " ";
      bytes += "9\r\n1 2 3 4 5 6 7 8 9\r\n";
      dir.write("data.txt", bytes);
      table.openChannel("data.txt", 1, -1, FileMode::Input);
      table.openChannel("data.txt", 2, -1, FileMode::Input);
      EXPECT_TRUE(recordsReadAlike(9));
      table.closeChannel(1);
      table.closeChannel(2);
    }
  }
}

// Lines read into one kept string take a short cut when they are as long as the line before.
// Lines of the same length with one odd byte somewhere in them, near that length, and lying
// across the buffer's edge at every offset must read as the byte rules read them through a
// buffer of one byte.
TEST_F(ChannelTest, LinesOfTheKeptLengthReadLikeTheByteRules) {
  const std::string oddBytes[] = {"\0"s, "\n", "\r", "\x1a", "\t", "\x1f", " ", "\x80", "\xff"};
  std::string letters;
  while (letters.size() < 61) letters += static_cast<char>('a' + letters.size() % 26);
  auto keptLines = [&](int16_t recordLength) {
    table.openChannel("data.txt", 1, recordLength, FileMode::Input);
    std::vector<std::string> lines;
    std::string line;
    while (table.endOfFile(1) == 0) {
      table.readLine(1, line);
      lines.push_back(line);
    }
    table.closeChannel(1);
    return lines;
  };
  for (std::size_t length : {7u, 8u, 9u, 12u, 15u, 16u, 17u, 24u, 25u, 32u, 33u, 48u, 49u, 61u}) {
    const std::string plain = letters.substr(0, length);
    for (const std::string& odd : oddBytes) {
      SCOPED_TRACE(testing::PrintToString(std::to_string(length) + " " + odd));
      std::string bytes;
      auto add = [&](std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces) bytes += piece;
      };
      for (std::size_t at = 0; at < length; ++at) {
        std::string line = plain;
        line.replace(at, 1, odd);
        add({plain, "\r\n", plain, "\r\n", line, "\r\n"});
        // The line before decides the length tried first.
        add({line.substr(0, at), "\r\n", plain, "\r\n", plain, odd, "\r\n"});
      }
      add({plain, "\r", plain, "\r\n", plain});
      dir.write("data.txt", bytes);
      const std::vector<std::string> byRules = keptLines(1);
      EXPECT_FALSE(byRules.empty());
      for (int16_t recordLength : {int16_t{13}, int16_t{29}, int16_t{-1}}) {
        SCOPED_TRACE(recordLength);
        EXPECT_EQ(keptLines(recordLength), byRules);
      }
    }
  }
}

// Print items are copied into the buffer in words: items of every short length, with and
// without a line end, land as they stand, also where the buffer fills part way through one.
TEST_F(ChannelTest, PrintItemsOfEveryLengthLandAsTheyStand) {
  std::string expected;
  for (int16_t recordLength : {int16_t{7}, int16_t{-1}}) {
    SCOPED_TRACE(recordLength);
    table.openChannel("out.txt", 2, recordLength, FileMode::Output);
    expected.clear();
    for (int round = 0; round < 3; ++round) {
      for (std::size_t size = 0; size <= 20; ++size) {
        const std::string item = std::string("0123456789ABCDEFGHIJKL").substr(0, size);
        const bool lineEnd = (size + static_cast<std::size_t>(round)) % 2 == 0;
        table.printItem(2, item, lineEnd);
        expected += item + (lineEnd ? "\r\n" : "");
      }
    }
    table.closeChannel(2);
    EXPECT_EQ(dir.read("out.txt"), expected);
  }
}

TEST_F(ChannelTest, ReadsLinesIntoAKeptBuffer) {
  const std::string longLine(300, 'L');
  openInput(longLine + "\r\nab\r\n\r\nx\ny");
  std::string line = "old";
  table.readLine(1, line);
  EXPECT_EQ(line, longLine);
  const std::size_t capacity = line.capacity();
  table.readLine(1, line);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(line.capacity(), capacity);
  table.readLine(1, line);
  EXPECT_EQ(line, "");
  table.readLine(1, line);
  EXPECT_EQ(line, "x\ny");
  line = "kept";
  EXPECT_EQ(errorCodeOf([&] { table.readLine(1, line); }), 62);
  EXPECT_EQ(line, "kept");
}

TEST_F(ChannelTest, LinesAndFieldsMixOnOneChannel) {
  openInput("1 2\r\nrest of line\r\n3");
  EXPECT_EQ(table.readField(1), "1");
  EXPECT_EQ(table.readLine(1), "2");
  EXPECT_EQ(table.readLine(1), "rest of line");
  EXPECT_EQ(table.readField(1), "3");
}

TEST_F(ChannelTest, ReopeningReadsFromTheFirstByteAgain) {
  openInput("AB\r\nCD\r\n");
  EXPECT_EQ(table.readLine(1), "AB");
  table.closeChannel(1);
  table.openChannel("DATA.TXT", 1, -1, FileMode::Input);
  EXPECT_EQ(table.readLine(1), "AB");
  // Several channels may read the same file, each at its own position.
  table.openChannel(".\\data.txt", 2, -1, FileMode::Input);
  EXPECT_EQ(table.readLine(2), "AB");
  EXPECT_EQ(table.readLine(1), "CD");
}

TEST_F(ChannelTest, RefusesTextsLongerThanTheServicesHold) {
  openInput(std::string(40000, 'x'));
  EXPECT_EQ(errorCodeOf([&] { table.readLine(1); }), 14);
  table.closeChannel(1);
  openInput(std::string(40000, '9'));
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(1); }), 14);
  table.closeChannel(1);

  // The longest text is still taken whole, and dropped NULs do not count.
  std::string longest(services::MaxTextLength, 'y');
  openInput(longest + "\0\0\r\nz"s);
  EXPECT_EQ(table.readLine(1), longest);
  EXPECT_EQ(table.readLine(1), "z");
}

TEST_F(ChannelTest, ReadsOneBufferPerPlatformCall) {
  std::string bytes;
  for (int i = 0; i < 120; ++i) bytes += "123456789\n";  // 1,200 bytes, one line
  openInput(bytes);
  auto before = platform::fileCallCounts();
  EXPECT_EQ(table.readLine(1).size(), 1200u);
  EXPECT_EQ(table.endOfFile(1), -1);
  auto after = platform::fileCallCounts();
  EXPECT_EQ(after.reads - before.reads, 4u);  // 512, 512, 176 and the empty read at the end
  EXPECT_EQ(after.bytesRead - before.bytesRead, 1200u);
  table.closeChannel(1);

  table.openChannel("data.txt", 1, 100, FileMode::Input);
  before = platform::fileCallCounts();
  EXPECT_EQ(table.readLine(1).size(), 1200u);
  EXPECT_EQ(platform::fileCallCounts().reads - before.reads, 13u);
}

// The scratch file read back as the run's close left it goes into the result by blocks: the
// same bytes, reads and writes as its lines copied one by one with readLine and a print, the
// plain twin, at every place of the last line against the blocks' ends.
TEST_F(ChannelTest, TheScratchFileAsWrittenIsCopiedByBlocksLikeLineByLine) {
  for (std::size_t lines : {0u, 1u, 38u, 39u, 40u, 80u, 157u, 300u}) {
    SCOPED_TRACE(lines);
    table.openChannel("tempxx.001", 1, -1, FileMode::Output, services::FileUse::Scratch);
    for (std::size_t i = 0; i < lines; ++i)
      table.printItem(1, std::string(9 + i % 5, static_cast<char>('0' + i % 10)), true);
    table.closeChannel(1);
    struct Copy {
      std::string bytes;
      uint64_t reads = 0;
      uint64_t writes = 0;
      int16_t endOfFile = 0;
    };
    auto copy = [&](const char* name, bool byBlocks) {
      table.openChannel(name, 2, -1, FileMode::Output);
      table.printItem(2, " 3 ", true);
      table.openChannel("tempxx.001", 1, -1, FileMode::Input, services::FileUse::Scratch);
      const auto before = platform::fileCallCounts();
      if (byBlocks) {
        EXPECT_TRUE(table.copyScratchAsWritten(1, 2));
      } else {
        for (std::size_t i = 0; i < lines; ++i) table.printItem(2, table.readLine(1), true);
      }
      Copy made;
      made.endOfFile = table.endOfFile(1);
      table.closeChannel(2);
      const auto after = platform::fileCallCounts();
      table.closeChannel(1);
      made.bytes = dir.read(name);
      made.reads = after.reads - before.reads;
      made.writes = after.writes - before.writes;
      return made;
    };
    const Copy blocks = copy("blocks.txt", true);
    const Copy plain = copy("lines.txt", false);
    EXPECT_EQ(blocks.bytes, plain.bytes);
    EXPECT_EQ(blocks.reads, plain.reads);
    EXPECT_EQ(blocks.writes, plain.writes);
    EXPECT_EQ(blocks.endOfFile, plain.endOfFile);
  }
}

// A scratch file written, cut or replaced since the run closed it, or one that the run has
// begun to read, is left to the line by line copy, with nothing read or written.
TEST_F(ChannelTest, AScratchFileNotAsTheRunLeftItIsNotCopiedByBlocks) {
  const std::function<void()> changes[] = {
      [&] { std::ofstream(dir / "tempxx.001", std::ios::binary | std::ios::app) << "7"; },
      [&] { std::ofstream(dir / "tempxx.001", std::ios::binary | std::ios::trunc) << "12\r\n"; },
      [&] {
        // Past the clock tick that coarse file times are kept in, so that the change shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::filesystem::permissions(dir / "tempxx.001", std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::remove);
        std::filesystem::permissions(dir / "tempxx.001", std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::add);
      },
      [&] { table.readLine(1); },
  };
  for (const auto& change : changes) {
    table.openChannel("tempxx.001", 1, -1, FileMode::Output, services::FileUse::Scratch);
    table.printItem(1, " 1 2", true);
    table.printItem(1, " 3 4", true);
    table.closeChannel(1);
    table.openChannel("out.txt", 2, -1, FileMode::Output);
    const bool readFirst = &change == &changes[std::size(changes) - 1];
    if (!readFirst) change();
    table.openChannel("tempxx.001", 1, -1, FileMode::Input, services::FileUse::Scratch);
    if (readFirst) change();
    const auto before = platform::fileCallCounts();
    EXPECT_FALSE(table.copyScratchAsWritten(1, 2));
    const auto after = platform::fileCallCounts();
    EXPECT_EQ(after.reads, before.reads);
    EXPECT_EQ(after.writes, before.writes);
    table.closeChannel(1);
    table.closeChannel(2);
    EXPECT_EQ(dir.read("out.txt"), "");
  }
}

// An output file that is empty already is not touched by the cut: a channel that writes
// nothing to it leaves even its time as it was.
TEST_F(ChannelTest, LeavesAnEmptyFileAloneAtTheCut) {
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  dir.write("empty.txt", "");
  std::filesystem::last_write_time(dir / "empty.txt", longAgo);
  table.openChannel("empty.txt", 2, -1, FileMode::Output);
  table.closeChannel(2);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "empty.txt"), longAgo);
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.txt"), 0u);
}

TEST_F(ChannelTest, CutsAnExistingFileAtTheFirstWriteOutOnly) {
  dir.write("out.txt", std::string(1000, 'o'));
  table.openChannel("out.txt", 2, -1, FileMode::Output);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.txt"), 1000u);
  table.closeChannel(2);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.txt"), 0u);

  dir.write("out.txt", std::string(1000, 'o'));
  table.openChannel("out.txt", 2, -1, FileMode::Output);
  std::string written;
  for (int i = 0; i < 600; ++i) written += static_cast<char>('a' + i % 26);
  auto start = platform::fileCallCounts();
  writeText(2, written.substr(0, 512));
  EXPECT_EQ(platform::fileCallCounts().writes, start.writes);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.txt"), 1000u);

  table.writeByte(2, static_cast<uint8_t>(written[512]));
  auto afterFirst = platform::fileCallCounts();
  EXPECT_EQ(afterFirst.writes - start.writes, 1u);
  EXPECT_EQ(afterFirst.lastWriteSize, 512u);
  EXPECT_EQ(afterFirst.cuts - start.cuts, 1u);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.txt"), 512u);

  writeText(2, written.substr(513));
  EXPECT_EQ(platform::fileCallCounts().writes, afterFirst.writes);
  table.closeChannel(2);
  auto atClose = platform::fileCallCounts();
  EXPECT_EQ(atClose.writes - start.writes, 2u);
  EXPECT_EQ(atClose.lastWriteSize, 88u);
  EXPECT_EQ(atClose.cuts - start.cuts, 1u);
  EXPECT_EQ(dir.read("out.txt"), written);
}

TEST_F(ChannelTest, WritesTheRecordLengthPerPlatformCall) {
  table.openChannel("out.txt", 2, 100, FileMode::Output);
  auto start = platform::fileCallCounts();
  writeText(2, std::string(250, 'r'));
  table.writeLineEnd(2);
  table.closeChannel(2);
  auto end = platform::fileCallCounts();
  EXPECT_EQ(end.writes - start.writes, 3u);
  EXPECT_EQ(end.lastWriteSize, 52u);
  EXPECT_EQ(dir.read("out.txt"), std::string(250, 'r') + "\r\n");
}

TEST_F(ChannelTest, WritesEveryByteAsItStands) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  table.openChannel("bytes.bin", 3, -1, FileMode::Output);
  writeText(3, all);
  table.closeChannel(3);
  EXPECT_EQ(dir.read("bytes.bin"), all);
}

TEST_F(ChannelTest, KeepsReadsAndWritesToTheirOwnMode) {
  openInput("1\r\n");
  table.openChannel("out.txt", 2, -1, FileMode::Output);
  EXPECT_EQ(errorCodeOf([&] { table.endOfFile(2); }), 54);
  EXPECT_EQ(errorCodeOf([&] { table.readLine(2); }), 62);
  EXPECT_EQ(errorCodeOf([&] { table.readInteger(2); }), 62);
  EXPECT_EQ(errorCodeOf([&] { table.writeByte(1, 'x'); }), 54);
  EXPECT_EQ(errorCodeOf([&] { table.selectForOutput(1); }), 54);
  for (int16_t number : {int16_t{0}, int16_t{7}, int16_t{256}, int16_t{-1}}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(errorCodeOf([&] { table.endOfFile(number); }), 52);
    EXPECT_EQ(errorCodeOf([&] { table.readLine(number); }), 52);
    EXPECT_EQ(errorCodeOf([&] { table.readInteger(number); }), 52);
    EXPECT_EQ(errorCodeOf([&] { table.writeByte(number, 'x'); }), 52);
    EXPECT_EQ(errorCodeOf([&] { table.selectForOutput(number); }), 52);
  }
  EXPECT_EQ(table.readLine(1), "1");
}

TEST_F(ChannelTest, ClosingIsHarmlessTwiceAndClosesAllOnAnEmptyList) {
  openInput("x");
  table.closeChannel(1);
  table.closeChannel(1);
  table.closeChannel(200);
  table.closeChannel(0);
  EXPECT_FALSE(table.isOpen(1));

  table.openChannel("data.txt", 1, -1, FileMode::Input);
  table.openChannel("a.txt", 2, -1, FileMode::Output);
  table.openChannel("b.txt", 255, -1, FileMode::Output);
  writeText(2, "held");
  table.closeChannel(std::span<const int16_t>{});
  EXPECT_EQ(table.openCount(), 0u);
  EXPECT_EQ(dir.read("a.txt"), "held");
  EXPECT_EQ(dir.read("b.txt"), "");

  // The number is free again, for another file and mode.
  table.openChannel("a.txt", 2, -1, FileMode::Input);
  EXPECT_EQ(table.readLine(2), "held");
  const int16_t list[] = {2, 9};
  table.closeChannel(list);
  EXPECT_EQ(table.openCount(), 0u);
}

TEST_F(ChannelTest, RefusesToOpenAndLeavesTheTableAsItWas) {
  dir.write("data.txt", "1 2\r\n");
  std::filesystem::create_directory(dir / "adir");
  std::filesystem::create_symlink(dir / "data.txt", dir / "link.txt");
  std::filesystem::create_hard_link(dir / "data.txt", dir / "hard.txt");
  table.openChannel("data.txt", 1, -1, FileMode::Input);
  table.openChannel("busy.txt", 6, -1, FileMode::Output);

  struct Case {
    std::string name;
    int16_t channel;
    int16_t recordLength;
    FileMode mode;
    int code;
  };
  const Case cases[] = {
      {"missing.txt", 2, -1, FileMode::Input, 53},
      {"nodir\\x.txt", 2, -1, FileMode::Input, 76},
      {"nodir\\x.txt", 2, -1, FileMode::Output, 76},
      {"data.txt\\x.txt", 2, -1, FileMode::Input, 76},
      {"data.txt\\x.txt", 2, -1, FileMode::Output, 76},
      {"adir", 2, -1, FileMode::Input, 75},
      {"adir", 2, -1, FileMode::Output, 75},
      {"\\", 2, -1, FileMode::Input, 75},
      {"DATA.TXT", 2, -1, FileMode::Output, 55},
      {".\\Data.Txt", 2, -1, FileMode::Output, 55},
      {"link.txt", 2, -1, FileMode::Output, 55},
      {"hard.txt", 2, -1, FileMode::Output, 55},
      {"busy.txt", 2, -1, FileMode::Output, 55},
      {"busy.txt", 2, -1, FileMode::Input, 0},
      {"x:data.txt", 2, -1, FileMode::Input, 68},
      {"KYBD:", 2, -1, FileMode::Input, 68},
      {"scrn:", 2, -1, FileMode::Output, 68},
      {"Lpt1:", 2, -1, FileMode::Output, 68},
      {"pipe:", 2, -1, FileMode::Input, 68},
      {"", 2, -1, FileMode::Input, 52},
      {"a?.txt", 2, -1, FileMode::Input, 64},
      {"data.txt", 0, -1, FileMode::Input, 52},
      {"data.txt", 256, -1, FileMode::Input, 52},
      {"data.txt", -1, -1, FileMode::Input, 52},
      {"data.txt", 1, -1, FileMode::Input, 55},
      {"data.txt", 2, 0, FileMode::Input, 5},
      {"data.txt", 2, -2, FileMode::Input, 5},
      // The name is looked at before the number, the number before the device.
      {"", 0, -1, FileMode::Input, 52},
      {"a*b", 0, -1, FileMode::Input, 64},
      {"pipe:", 0, -1, FileMode::Input, 52},
      {"pipe:", 1, -1, FileMode::Input, 55},
      {"pipe:", 2, 0, FileMode::Input, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" on " + std::to_string(c.channel));
    EXPECT_EQ(errorCodeOf([&] { table.openChannel(c.name, c.channel, c.recordLength, c.mode); }),
              c.code);
    if (c.code == 0) table.closeChannel(c.channel);
    EXPECT_EQ(table.openCount(), 2u);
    EXPECT_FALSE(table.isOpen(2));
  }
  EXPECT_FALSE(dir.exists("nodir"));
  EXPECT_EQ(dir.read("data.txt"), "1 2\r\n");
  EXPECT_EQ(table.readLine(1), "1 2");
}

// The table is searched as far as its last open channel: files open on the highest numbers,
// with every channel below them free or freed again, are still found by name and by identity.
TEST_F(ChannelTest, FilesOnTheLastChannelsAreFoundWhateverIsFreeBelowThem) {
  dir.write("high.txt", "1\r\n");
  std::filesystem::create_hard_link(dir / "high.txt", dir / "twin.txt");
  table.openChannel("out.txt", 200, -1, FileMode::Output);
  table.openChannel("other.txt", 254, -1, FileMode::Output);
  table.openChannel("high.txt", 255, -1, FileMode::Input);
  table.closeChannel(200);
  for (const char* name : {"HIGH.TXT", "twin.txt", "other.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorCodeOf([&] { table.openChannel(name, 2, -1, FileMode::Output); }), 55);
    EXPECT_EQ(errorCodeOf([&] { table.checkFreeForOutput(name); }), 55);
  }
  table.openChannel("out.txt", 2, -1, FileMode::Output);
  table.closeChannel(254);
  EXPECT_EQ(errorCodeOf([&] { table.openChannel("twin.txt", 3, -1, FileMode::Output); }), 55);
  EXPECT_EQ(table.openCount(), 2u);
}

// A name checked free for output is opened where the check found it, when its open comes next;
// any other open or close in between makes the open look again. A case twin made after the
// check tells the two apart: a look again finds it and writes there.
TEST_F(ChannelTest, ANameCheckedForOutputIsOpenedWhereTheCheckFoundIt) {
  dir.write("data.txt", "1\r\n");
  struct Case {
    std::string what;
    std::function<void()> between;  // after the checks and the twins, before the opens
    bool twinsWritten;
  };
  const Case cases[] = {
      {"the opens right after the checks", [] {}, false},
      {"another file opened for input",
       [&] { table.openChannel("data.txt", 3, -1, FileMode::Input); }, true},
      {"a channel closed", [&] { table.closeChannel(9); }, true},
      {"another name opened for output",
       [&] { table.openChannel("other.txt", 3, -1, FileMode::Output); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"a.txt", "b.txt", "A.TXT", "B.TXT", "other.txt"})
      std::filesystem::remove(dir / name);
    table.checkFreeForOutput("a.txt");
    table.checkFreeForOutput("b.txt");
    dir.write("A.TXT", "twin");
    dir.write("B.TXT", "twin");
    c.between();
    table.openChannel("a.txt", 1, -1, FileMode::Output);
    table.openChannel("b.txt", 2, -1, FileMode::Output);
    table.printItem(1, "first", true);
    table.printItem(2, "second", true);
    table.closeAllChannels();
    const std::string twinA = c.twinsWritten ? "first\r\n" : "twin";
    const std::string twinB = c.twinsWritten ? "second\r\n" : "twin";
    EXPECT_EQ(dir.read("A.TXT"), twinA);
    EXPECT_EQ(dir.read("B.TXT"), twinB);
    EXPECT_EQ(dir.exists("a.txt"), !c.twinsWritten);
    EXPECT_EQ(dir.exists("b.txt"), !c.twinsWritten);
  }
}

// Checks that follow one another list the directory they share once, as if they had looked at
// the same moment; a change of working directory, or an open or close between them, makes the
// later check list afresh.
TEST_F(ChannelTest, ChecksThatFollowOneAnotherListTheirDirectoryOnce) {
  TempDir elsewhere{"elsewhere"};
  elsewhere.write("B.TXT", "twin");
  struct Case {
    std::string what;
    std::function<void()> between;  // after the first check, before the twin and the second
    std::filesystem::path written;  // where the second name's line goes
  };
  const Case cases[] = {
      {"one check after the other", [] {}, dir / "b.txt"},
      {"a channel closed", [&] { table.closeChannel(9); }, dir / "B.TXT"},
      {"another directory", [&] { std::filesystem::current_path(elsewhere.path()); },
       elsewhere / "B.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"a.txt", "b.txt", "B.TXT"}) std::filesystem::remove(dir / name);
    table.checkFreeForOutput("a.txt");
    c.between();
    dir.write("B.TXT", "twin");
    table.checkFreeForOutput("b.txt");
    table.openChannel("b.txt", 2, -1, FileMode::Output);
    table.printItem(2, "second", true);
    table.closeAllChannels();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(testing_support::readBytes(c.written), "second\r\n");
    elsewhere.write("B.TXT", "twin");
  }
}

// Where nothing changes in between, the open after a check finds the file the open alone finds:
// the entry spelt as asked for, else the case twin, else a new file.
TEST_F(ChannelTest, AnOpenAfterItsCheckWritesTheFileTheOpenAloneWrites) {
  struct Case {
    std::vector<std::string> present;
    std::string name;
    std::string written;
  };
  const Case cases[] = {
      {{}, "out.txt", "out.txt"},
      {{"OUT.TXT"}, "out.txt", "OUT.TXT"},
      {{"Out.Txt", "out.txt"}, "out.txt", "out.txt"},
      {{"sub"}, "sub\\out.txt", "sub/out.txt"},
  };
  for (bool checkedFirst : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (checkedFirst ? " checked first" : " opened alone"));
      TempDir here{"check"};
      ScopedWorkingDirectory inside{here.path()};
      for (const auto& entry : c.present) {
        if (entry == "sub")
          std::filesystem::create_directory(here / entry);
        else
          here.write(entry, "old");
      }
      if (checkedFirst) table.checkFreeForOutput(c.name);
      table.openChannel(c.name, 1, -1, FileMode::Output);
      table.printItem(1, "new", true);
      table.closeChannel(1);
      EXPECT_EQ(here.read(c.written), "new\r\n");
    }
  }
}

// Run as an unprivileged user that owns the directory, so that only the modes refuse, also
// when the tests run as root.
TEST_F(ChannelTest, RefusesAFileThatMayNotBeRead) {
  dir.write("secret.txt", "x");
  std::filesystem::permissions(dir / "secret.txt", std::filesystem::perms::none);
  std::filesystem::create_directory(dir / "locked");
  std::filesystem::permissions(
      dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  testing_support::giveToUnprivilegedUser(dir.path());
  struct Case {
    std::string name;
    int16_t channel;
    FileMode mode;
  };
  const Case cases[] = {{"secret.txt", 1, FileMode::Input},
                        {"secret.txt", 1, FileMode::Output},
                        {"locked\\new.txt", 2, FileMode::Output}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int code = testing_support::runUnprivileged(
        [&] { return errorCodeOf([&] { table.openChannel(c.name, c.channel, -1, c.mode); }); });
    EXPECT_EQ(code, 75);
  }
  EXPECT_FALSE(dir.exists("locked/NEW.TXT"));
  // Only the owner may read the file back, once the mode that refused the channel is lifted.
  std::filesystem::permissions(dir / "secret.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(dir.read("secret.txt"), "x");
}

// A program that is running may not be written: the refusal is 70, and the file stays whole.
TEST_F(ChannelTest, RefusesToWriteARunningProgram) {
  std::filesystem::copy_file("/bin/sleep", dir / "sleeper");
  std::string before = dir.read("sleeper");
  testing_support::RunningProgram sleeper({(dir / "sleeper").string(), "30"});
  EXPECT_EQ(errorCodeOf([&] { table.openChannel("sleeper", 2, -1, FileMode::Output); }), 70);
  EXPECT_EQ(table.openCount(), 0u);
  EXPECT_EQ(dir.read("sleeper"), before);
}

// Character devices take one byte at a time, are never cut, and drop Ctrl-Z on output.
TEST_F(ChannelTest, WritesToACharacterDeviceByteByByte) {
  if (!std::filesystem::is_character_file("/dev/null")) GTEST_SKIP() << "no /dev/null";
  table.openChannel("\\dev\\null", 4, -1, FileMode::Output);
  auto start = platform::fileCallCounts();
  writeText(4, "AB\x1a");
  EXPECT_EQ(platform::fileCallCounts().writes - start.writes, 1u);
  table.printItem(4, "", false);  // the end of a print operation writes out the held byte
  EXPECT_EQ(platform::fileCallCounts().writes - start.writes, 2u);
  table.printItem(4, "", false);
  table.closeChannel(4);
  auto end = platform::fileCallCounts();
  EXPECT_EQ(end.writes - start.writes, 2u);
  EXPECT_EQ(end.bytesWritten - start.bytesWritten, 2u);
  EXPECT_EQ(end.cuts, start.cuts);

  // The same device may be open on several channels.
  table.openChannel("\\dev\\null", 4, -1, FileMode::Output);
  table.openChannel("\\DEV\\NULL", 5, -1, FileMode::Output);
  table.openChannel("\\dev\\null", 6, -1, FileMode::Input);
  EXPECT_EQ(table.endOfFile(6), -1);
}

// A signal that comes while a run reads a disk file is acted on at the next refill of the
// buffer (one look at the watcher's flag until one has come); a write acts on none, so that
// nothing a print has put in a buffer is cut short.
TEST_F(ChannelTest, ASignalIsActedOnAtADiskFilesNextRefillAndNeverInAWrite) {
  platform::SignalWatcher watcher(platform::StopRule::KernelDefault);
  ASSERT_TRUE(watcher.installed());
  int checks = 0;
  table.setSignalCheck([&] {
    ++checks;
    if (int number = watcher.take().terminating) throw services::SignalReceived{number};
  });
  const std::string line(510, 'a');  // with its CR LF, one whole buffer
  openInput(line + "\r\n" + line + "\r\n");
  EXPECT_EQ(table.readLine(1), line);
  EXPECT_EQ(checks, 0) << "nothing had come";

  ASSERT_EQ(raise(SIGUSR1), 0);
  table.openChannel("out.txt", 2, -1, FileMode::Output);
  for (int i = 0; i < 3; ++i) table.printItem(2, line, true);
  table.closeChannel(2);
  EXPECT_EQ(checks, 0) << "a write acts on no signal";
  EXPECT_EQ(dir.read("out.txt"), line + "\r\n" + line + "\r\n" + line + "\r\n");

  try {
    table.readLine(1);
    ADD_FAILURE() << "the refill acted on no signal";
  } catch (const services::SignalReceived& received) {
    EXPECT_EQ(received.signalNumber, SIGUSR1);
  }
  EXPECT_EQ(checks, 1);
}

TEST_F(ChannelTest, ADiskThatIsFullReleasesTheChannel) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  table.openChannel("\\dev\\full", 4, -1, FileMode::Output);
  table.writeByte(4, 'A');
  EXPECT_EQ(errorCodeOf([&] { table.writeByte(4, 'B'); }), 61);
  EXPECT_FALSE(table.isOpen(4));

  table.openChannel("\\dev\\full", 4, -1, FileMode::Output);
  table.writeByte(4, 'A');
  EXPECT_EQ(errorCodeOf([&] { table.closeChannel(4); }), 61);
  EXPECT_FALSE(table.isOpen(4));
}

// Whatever the bytes, every read either gives a text or raises an error, each consumes at least
// one byte, and reading ends.
TEST_F(ChannelTest, SurvivesAnyByteSequence) {
  const std::string alphabet = "\r\n\0\x1a ,1-A\t\"9"s;
  std::mt19937 random(20240601);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    std::size_t length = random() % 1500;
    for (std::size_t i = 0; i < length; ++i) {
      bytes += random() % 8 == 0 ? static_cast<char>(random() % 256)
                                 : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(round);
    openInput(bytes);
    std::size_t reads = 0;
    while (reads <= length + 1) {
      int code = errorCodeOf([&] {
        if (random() % 2)
          table.readLine(1);
        else
          table.readField(1);
      });
      if (code == 62) break;
      ASSERT_EQ(code, 0);
      ++reads;
    }
    EXPECT_LE(reads, length);
    EXPECT_EQ(table.endOfFile(1), -1);
    table.closeChannel(1);
  }
}

// The state of a file just opened for input is the open's own look at it, which a fresh look
// finds again while nothing changes it; once the channel has read, or for a file opened to be
// read again, the state is looked at afresh, so a change made since the open shows.
TEST_F(ChannelTest, AFileStateRightAfterTheOpenIsTheOpensOwnLook) {
  auto append = [&](std::string_view bytes) {
    std::ofstream(dir / "data.txt", std::ios::binary | std::ios::app) << bytes;
  };
  openInput("1 2\r\n");
  const auto opened = table.fileState(1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size, 5u);
  EXPECT_EQ(table.readLine(1), "1 2");
  EXPECT_EQ(table.fileState(1), opened) << "a fresh look at the unchanged file";
  table.closeChannel(1);

  table.openChannel("data.txt", 1, -1, FileMode::Input);
  append("3 4\r\n");
  EXPECT_EQ(table.fileState(1), opened) << "nothing read since the open";
  EXPECT_EQ(table.readLine(1), "1 2");
  ASSERT_TRUE(table.fileState(1));
  EXPECT_EQ(table.fileState(1)->size, 10u) << "looked at afresh once read";

  table.openChannel("data.txt", 2, -1, FileMode::Input, services::FileUse::ReadAgain);
  append("5 6\r\n");
  ASSERT_TRUE(table.fileState(2));
  EXPECT_EQ(table.fileState(2)->size, 15u) << "a file read again is looked at afresh";

  // A file whose data has ended at once has met its end: looked at afresh too.
  dir.write("empty.txt", "");
  table.openChannel("empty.txt", 3, -1, FileMode::Input);
  EXPECT_EQ(table.endOfFile(3), -1);
  std::ofstream(dir / "empty.txt", std::ios::binary | std::ios::app) << "x";
  ASSERT_TRUE(table.fileState(3));
  EXPECT_EQ(table.fileState(3)->size, 1u);
}

}  // namespace

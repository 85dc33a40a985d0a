// The room of a large table filled in order: what is written stays written across the stretches
// handed over ahead of the writes, and a stretch is there before its first write while the pages
// beyond it are not taken.
#include "services/table_room.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

using services::TableRoom;

namespace {

// Each entry of a table of `count` written in order as the room asks, then all read back.
template <typename T>
void fillAndReadBack(std::size_t count, bool zeroed) {
  TableRoom<T> room;
  room.reset(count, zeroed);
  for (std::size_t at = 0; at < count; ++at) {
    room.fillUpTo(at + 1);
    ASSERT_GE(room.prepared(), at + 1);
    if (zeroed) {
      ASSERT_EQ(room[at], T{0}) << at;
    }
    room[at] = static_cast<T>(at * 7 + 1);
  }
  for (std::size_t at = 0; at < count; ++at) ASSERT_EQ(room[at], static_cast<T>(at * 7 + 1)) << at;
}

}  // namespace

TEST(TableRoom, EntriesWrittenInOrderStayAcrossTheStretches) {
  for (std::size_t count : {1u, 100u, 8191u, 8192u, 8193u, 300000u}) {
    SCOPED_TRACE(count);
    fillAndReadBack<int16_t>(count, false);
    fillAndReadBack<int32_t>(count, true);
  }
}

// Handing pages over leaves what they hold; a range of no whole page is left alone.
TEST(TableRoom, PreparingKeepsTheBytes) {
  std::vector<uint8_t> bytes(100000);
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<uint8_t>(at * 13);
  services::prepareForWriting(bytes.data() + 3, bytes.size() - 5);
  services::prepareForWriting(bytes.data() + 10, 100);
  for (std::size_t at = 0; at < bytes.size(); ++at)
    ASSERT_EQ(bytes[at], static_cast<uint8_t>(at * 13)) << at;
}

// Where the system hands pages over, a stretch asked for is there before its first write, and
// the pages beyond the room prepared are not taken.
TEST(TableRoom, APreparedStretchIsThereBeforeItsWrites) {
  std::vector<uint8_t> probe(1 << 16);
  if (!services::prepareForWriting(probe.data(), probe.size()))
    GTEST_SKIP() << "this system does not hand pages over ahead of their writes";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t Count = 1 << 20;  // 2 MiB of entries
  TableRoom<int16_t> room;
  room.reset(Count, false);
  const std::size_t wanted = Count / 4;
  room.fillUpTo(wanted);
  ASSERT_GE(room.prepared(), wanted);
  ASSERT_LT(room.prepared(), Count / 2);
  auto resident = [&](std::size_t entry) {
    auto* address = reinterpret_cast<char*>(room.get() + entry);
    address -= reinterpret_cast<std::uintptr_t>(address) % page;
    unsigned char in = 0;
    EXPECT_EQ(mincore(address, page, &in), 0);
    return (in & 1) != 0;
  };
  for (std::size_t entry = wanted / 2; entry < wanted - page; entry += page / 2)
    ASSERT_TRUE(resident(entry)) << entry;
  for (std::size_t entry = Count / 2; entry < Count; entry += page / 2)
    ASSERT_FALSE(resident(entry)) << entry;
}

#include "host/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tolmar::host {
namespace {

TEST(ReadAheadTest, GrowsFromTheFirstRequestAndStartsAgainAfterAMove) {
  ReadAhead ahead;
  std::vector<std::size_t> sizes;
  for (int refill = 0; refill < 12; ++refill) {
    const std::span<std::uint8_t> room = ahead.room(512);
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room.data()) % 4096, 0U);
    // The padding after the room is the borrower's to read and write.
    std::memset(room.data() + room.size(), 0xAA, kLendPadding);
    ahead.filled(room.size());
    EXPECT_EQ(ahead.take(room.size()).size(), room.size());
    sizes.push_back(room.size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144,
                                             ReadAhead::kLargest, ReadAhead::kLargest}));
  EXPECT_EQ(ahead.room(128).size(), ReadAhead::kLargest);
  ahead.filled(100);
  EXPECT_EQ(ahead.drop(), 100U);
  EXPECT_EQ(ahead.room(128).size(), 128U);
}

TEST(ReadAheadTest, AFirstReadAsksForNoMoreThanThePagesThatHoldTheFileAsOpened) {
  struct Case {
    std::uint64_t file_size;
    std::size_t first;   // the first read of a large request
    std::size_t second;  // the next, had the file grown to fill the first
  };
  const Case cases[] = {
      {0, 4096, 8192},
      {1040, 4096, 8192},
      {4096, 4096, 8192},
      {4097, 8192, 16384},
      {200'000, 200'704, ReadAhead::kLargest},
      {std::uint64_t{1} << 40, ReadAhead::kLargest, ReadAhead::kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_size);
    ReadAhead ahead;
    ahead.expect(c.file_size);
    EXPECT_EQ(ahead.room(ReadAhead::kLargest).size(), c.first);
    ahead.filled(c.first);
    EXPECT_EQ(ahead.take(c.first).size(), c.first);
    EXPECT_EQ(ahead.room(ReadAhead::kLargest).size(), c.second);
    // A request smaller than the file is still what it asks, and a move
    // starts again from the size of the file as opened.
    ahead.filled(10);
    EXPECT_EQ(ahead.drop(), 10U);
    EXPECT_EQ(ahead.room(128).size(), 128U);
    ahead.drop();
    EXPECT_EQ(ahead.room(ReadAhead::kLargest).size(), c.first);
  }
}

TEST(ReadAheadTest, AReadThatComesBackShortKeepsTheNextToItsSizeAndItsBuffer) {
  ReadAhead ahead;
  ahead.expect(1040);
  const std::span<std::uint8_t> first = ahead.room(ReadAhead::kLargest);
  ASSERT_EQ(first.size(), 4096U);
  ahead.filled(1040);  // the whole file, short of what was asked
  EXPECT_EQ(ahead.take(ReadAhead::kLargest).size(), 1040U);
  // The read that finds the end asks no more, into the same buffer.
  const std::span<std::uint8_t> second = ahead.room(ReadAhead::kLargest);
  EXPECT_EQ(second.size(), 4096U);
  EXPECT_EQ(second.data(), first.data());
  // A file that grew fills it; the read after that may grow again.
  ahead.filled(4096);
  EXPECT_EQ(ahead.take(ReadAhead::kLargest).size(), 4096U);
  EXPECT_EQ(ahead.room(ReadAhead::kLargest).size(), 8192U);
}

TEST(ReadAheadTest, PaddingOfALoanIsTheBorrowersAndTheBytesItCoversComeBack) {
  ReadAhead ahead;
  const std::span<std::uint8_t> room = ahead.room(200);
  for (std::size_t i = 0; i < room.size(); ++i) room[i] = static_cast<std::uint8_t>('A' + i % 26);
  ahead.filled(room.size());
  const std::span<std::uint8_t> lent = ahead.lend(100);
  ASSERT_EQ(lent.size(), 100U);
  std::memset(lent.data() + lent.size(), '!', kLendPadding);
  std::uint8_t rest[100];
  const std::span<std::uint8_t> taken = ahead.take(sizeof rest);
  ASSERT_EQ(taken.size(), 100U);
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], 'A' + (100 + i) % 26) << i;
}

TEST(ReadAheadTest, HandsOutTheBytesHeldInOrder) {
  ReadAhead ahead;
  const std::span<std::uint8_t> room = ahead.room(10);
  std::memcpy(room.data(), "ABCDEFGHIJ", 10);
  ahead.filled(10);
  EXPECT_EQ(ahead.take(3).size(), 3U);
  const std::span<std::uint8_t> rest = ahead.take(100);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "DEFGHIJ");
  EXPECT_EQ(ahead.held(), 0U);
}

}  // namespace
}  // namespace tolmar::host

#include "host/posix/handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/posix/system_calls.h"
#include "tests/support/posix_calls.h"
#include "tests/support/test_support.h"

namespace tolmar::host::posix {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using tolmar::testing::CallsPutBack;

TEST(ScreenTest, ACrGoesAsCrLfAndTheCountIsOfTheBytesGiven) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Screen screen(ends[1]);
  const Answer<std::size_t> wrote = screen.write(bytes_of("A\rB\r"));
  EXPECT_TRUE(wrote.ok());
  EXPECT_EQ(wrote.value, 4U);
  screen.close();
  char seen[16] = {};
  EXPECT_EQ(::read(ends[0], seen, sizeof seen), 6);
  EXPECT_EQ(std::string(seen, 6), "A\r\nB\r\n");
  ::close(ends[0]);
}

TEST(ScreenTest, AShortWriteCountsTheBytesGivenThatWentWhole) {
  const CallsPutBack put_back;
  // The terminal takes three bytes: "A", CR and LF, so A and CR went.
  system_calls().write = [](int, const void*, std::size_t count) -> ssize_t {
    static int calls = 0;
    if (++calls == 1) return static_cast<ssize_t>(std::min<std::size_t>(count, 3));
    errno = ENOSPC;
    return -1;
  };
  Screen screen(-1);
  EXPECT_EQ(screen.write(bytes_of("A\rB")).value, 2U);
}

TEST(RegularFileTest, ARefusedCloseOfAWrittenFileKeepsAHandleToPutItBack) {
  const CallsPutBack put_back;
  const testing::TemporaryDirectory directory;
  const std::string name = (directory.path() / "log.txt").string();
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  RegularFile file(fd, 0, FilePlace{});
  ASSERT_EQ(file.write(bytes_of("OURS")).value, 4U);
  // The first close is refused, as a full disk refuses it; Linux lets the
  // descriptor go all the same.
  system_calls().close = [](int closed) {
    static bool refused_once = false;
    const int result = real_system_calls().close(closed);
    if (refused_once || result != 0) return result;
    refused_once = true;
    errno = EIO;
    return -1;
  };
  const Closed first = file.close();
  EXPECT_FALSE(first.status.ok());
  ASSERT_TRUE(first.held);
  // The handle still reaches the file, so its bytes can be cut away.
  EXPECT_TRUE(file.seek(0, Origin::Start).ok());
  EXPECT_TRUE(file.cut().ok());
  EXPECT_FALSE(file.close().held);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

}  // namespace
}  // namespace tolmar::host::posix
